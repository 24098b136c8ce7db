#include "shell/error_box.hpp"

#include <SDL.h>

#include <string>
#include <thread>

namespace shell {

namespace {

// Set during static initialisation, which runs on the main thread.
std::thread::id const main_thread = std::this_thread::get_id();

}

void show_error_box(std::string_view caption, std::string_view text)
{
    // SDL takes UTF-8 as it is and needs no initialisation for a message box.
    std::string const caption_text(caption);
    std::string const body_text(text);
    (void)SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption_text.c_str(), body_text.c_str(), nullptr);
    // SDL keeps per-thread data (its error text) for every thread that calls
    // it and frees it only for threads it started itself. A box is all that
    // any other thread of ours asks of SDL, so its data can go now. The main
    // thread keeps its own: the window's GL context lives there.
    if (std::this_thread::get_id() != main_thread)
        SDL_TLSCleanup();
}

}
