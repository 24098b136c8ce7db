#include "shell/error_box.hpp"

#include <SDL.h>

#include <string>

namespace shell {

void show_error_box(std::string_view caption, std::string_view text)
{
    // SDL takes UTF-8 as it is and needs no initialisation for a message box.
    std::string const caption_text(caption);
    std::string const body_text(text);
    (void)SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption_text.c_str(), body_text.c_str(), nullptr);
}

}
