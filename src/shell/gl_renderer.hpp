#pragma once

#include "shell/renderer.hpp"

#include <memory>

namespace shell {

// Sets the attributes of the OpenGL context; before the window is created,
// since they choose the window's visual.
void prepare_gl_window(WindowOptions const& options);

// Draws through an OpenGL 3.2 core context of a window made with SDL_WINDOW_OPENGL.
platform::Result<std::unique_ptr<Renderer>> create_gl_renderer(SDL_Window* window, WindowOptions const& options);

}
