#pragma once

#include "shell/renderer.hpp"

#include <memory>

namespace shell {

// The GPU layer's Vulkan back end, drawing to a window made with
// SDL_WINDOW_VULKAN.
platform::Result<std::unique_ptr<Renderer>> create_vulkan_renderer(SDL_Window* window, WindowOptions const& options);

}
