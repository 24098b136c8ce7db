// Kept apart: the X11 headers define macros (Status, None, Bool) that clash
// with the rest of the code.
#include "shell/sdl_window.hpp"

#include <SDL.h>
#include <SDL_syswm.h>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xutil.h>
#endif

#include <string>

namespace shell {

void set_window_class(SDL_Window* window, std::string const& app_id)
{
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return;
    XClassHint* hint = XAllocClassHint();
    if (!hint)
        return;
    std::string name = app_id;
    std::string window_class = app_id;
    hint->res_name = name.data();
    hint->res_class = window_class.data();
    XSetClassHint(info.info.x11.display, info.info.x11.window, hint);
    XFree(hint);
#else
    (void)window;
    (void)app_id;
#endif
}

}
