#pragma once

// SDL's video system and the window itself.

#include "shell/window_options.hpp"

#include "platform/error_chain.hpp"

#include <cstdint>
#include <memory>
#include <string>

struct SDL_Window;

namespace shell {

// SDL started for video on a display that shows windows, stopped when dropped.
class SdlVideo {
public:
    // Fails when no windowing system can be reached, naming what was tried.
    static platform::Result<SdlVideo> start();

    SdlVideo(SdlVideo&& other) noexcept;
    SdlVideo& operator=(SdlVideo&&) = delete;
    SdlVideo(SdlVideo const&) = delete;
    SdlVideo& operator=(SdlVideo const&) = delete;
    ~SdlVideo();

private:
    SdlVideo() = default;
    bool m_started = false;
};

struct WindowDeleter {
    void operator()(SDL_Window* window) const;
};

using WindowHandle = std::unique_ptr<SDL_Window, WindowDeleter>;

// The window size used when the options give none.
inline constexpr WindowSize DEFAULT_INNER_SIZE { 800, 600 };

// Opens the window the options describe; `renderer_flags` are the SDL window
// flags its renderer needs.
platform::Result<WindowHandle> create_window(std::string const& title, WindowOptions const& options,
    std::uint32_t renderer_flags);

// Sets the X11 window class (both its parts) to `app_id`. Other windowing
// systems take no identifier after the window exists; there nothing happens.
void set_window_class(SDL_Window* window, std::string const& app_id);

}
