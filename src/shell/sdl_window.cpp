/*
 * Starts SDL's video subsystem on a desktop windowing system and opens the launcher window on it.
 * SdlVideo::start either keeps a video driver the user already chose through SDL's hint, or tries
 * each desktop driver SDL offers in SDL's order and gathers every failure into one message. The
 * returned SdlVideo calls SDL_Quit when destroyed, and after a move only the object holding the
 * started flag does so. create_window turns WindowOptions into SDL flags, position, size limits,
 * window class and icon, and returns the window in a handle whose deleter destroys it.
 */
#include "shell/sdl_window.hpp"

#include "platform/environment.hpp"

#include <SDL.h>

#include <array>
#include <string_view>
#include <utility>

namespace shell {

namespace {

// SDL also offers drivers that draw nowhere a user could see (offscreen,
// dummy) or take over the console (KMSDRM); a launcher window belongs on the
// desktop.
constexpr std::array<std::string_view, 4> DESKTOP_DRIVERS { "x11", "wayland", "windows", "cocoa" };

// The match is exact and case-sensitive: "x11" passes, while "offscreen" or "X11" do not.
bool is_desktop_driver(std::string_view name)
{
    for (auto const desktop : DESKTOP_DRIVERS) {
        if (name == desktop)
            return true;
    }
    return false;
}

}

platform::Result<SdlVideo> SdlVideo::start()
{
    SdlVideo video;
    char const* chosen = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    // A hint that is set but empty counts as unset, so the loop below picks the driver instead; a
    // non-empty one is used as it stands, without the desktop filter.
    if (chosen && *chosen) {
        // The user picked the driver through SDL's own variable.
        if (SDL_Init(SDL_INIT_VIDEO) != 0)
            return platform::fail(std::string("Could not open a display: ") + SDL_GetError());
        video.m_started = true;
        return video;
    }

    std::string failures;
    for (int index = 0; index < SDL_GetNumVideoDrivers(); ++index) {
        std::string const driver = SDL_GetVideoDriver(index);
        if (!is_desktop_driver(driver))
            continue;
        // Without a Wayland display named in the environment there is none
        // to join, and asking libwayland anyway only makes it complain.
        if (driver == "wayland" && !platform::environment_variable("WAYLAND_DISPLAY"))
            continue;
        // The hint forces this one driver for SDL_Init. It is reset straight after, whether
        // SDL_Init succeeded or not, so a later start() does not mistake it for the user's own
        // choice.
        SDL_SetHint(SDL_HINT_VIDEODRIVER, driver.c_str());
        int const result = SDL_Init(SDL_INIT_VIDEO);
        SDL_ResetHint(SDL_HINT_VIDEODRIVER);
        if (result == 0) {
            video.m_started = true;
            return video;
        }
        // Failures are joined with "; ", so two failing drivers give "Could not open a display
        // (first error; second error)".
        if (!failures.empty())
            failures += "; ";
        failures += SDL_GetError();
    }
    // This is empty at least whenever every driver was skipped above, so nothing was tried.
    if (failures.empty())
        failures = "SDL supports no windowing system here";
    return platform::fail("Could not open a display (" + failures + ")");
}

// The source is left with m_started false, so only one object calls SDL_Quit.
SdlVideo::SdlVideo(SdlVideo&& other) noexcept
    : m_started(std::exchange(other.m_started, false))
{
}

SdlVideo::~SdlVideo()
{
    if (m_started)
        SDL_Quit();
}

void WindowDeleter::operator()(SDL_Window* window) const
{
    SDL_DestroyWindow(window);
}

platform::Result<WindowHandle> create_window(std::string const& title, WindowOptions const& options,
    std::uint32_t renderer_flags)
{
    // Without an inner size the window opens at DEFAULT_INNER_SIZE, 800x600.
    WindowSize const size = options.inner_size.value_or(DEFAULT_INNER_SIZE);
    // An explicit position overrides centring, and both coordinates then come from
    // options.position.
    int x = options.centered ? SDL_WINDOWPOS_CENTERED : SDL_WINDOWPOS_UNDEFINED;
    int y = x;
    if (options.position) {
        x = options.position->x;
        y = options.position->y;
    }
    // High-DPI drawing is always requested, on top of whatever flags the renderer needs.
    std::uint32_t flags = renderer_flags | SDL_WINDOW_ALLOW_HIGHDPI;
    if (options.resizable)
        flags |= SDL_WINDOW_RESIZABLE;

    WindowHandle window(SDL_CreateWindow(title.c_str(), x, y, size.width, size.height, flags));
    if (!window)
        return platform::fail(std::string("Could not create the window: ") + SDL_GetError());
    if (options.min_inner_size)
        SDL_SetWindowMinimumSize(window.get(), options.min_inner_size->width, options.min_inner_size->height);
    if (options.max_inner_size)
        SDL_SetWindowMaximumSize(window.get(), options.max_inner_size->width, options.max_inner_size->height);
    if (options.app_id)
        set_window_class(window.get(), *options.app_id);
    // The icon is used only when its buffer holds exactly width*height RGBA bytes; for example,
    // 16x16 needs 1024. A mismatched or empty icon is skipped without error, and the window still
    // opens.
    if (options.icon && options.icon->width > 0 && options.icon->height > 0
        && options.icon->pixels.size()
            == static_cast<size_t>(options.icon->width) * static_cast<size_t>(options.icon->height) * 4) {
        auto& icon = *options.icon;
        // The surface wraps the icon's own pixels with a pitch of width*4 bytes instead of copying
        // them, and it is freed straight after the icon is set.
        SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(icon.pixels.data()),
            icon.width, icon.height, 32, icon.width * 4, SDL_PIXELFORMAT_RGBA32);
        if (surface) {
            SDL_SetWindowIcon(window.get(), surface);
            SDL_FreeSurface(surface);
        }
    }
    return window;
}

}
