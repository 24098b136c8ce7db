#pragma once

// The shell's renderers: what draws Dear ImGui's output into a window.

#include "shell/gui_shared.hpp"
#include "shell/shell_app.hpp"

#include <array>
#include <string_view>

struct SDL_Window;

namespace shell {

class Renderer : public TextureStore {
public:
    // "vulkan" or "gl".
    [[nodiscard]] virtual std::string_view backend_name() const = 0;
    // With the GUI context current: starts Dear ImGui's platform and renderer
    // back ends for the window.
    virtual platform::Status start_gui() = 0;
    // Stops what start_gui() started; the GUI context is still current.
    virtual void stop_gui() = 0;
    // Uploads the font atlas. Called once the application exists, since it
    // may have added fonts.
    virtual platform::Status upload_fonts() = 0;
    virtual void new_frame() = 0;
    // Clears with `clear_color` (premultiplied) and draws the frame; a
    // texture still to be uploaded is uploaded first when the frame draws it.
    // A texture whose upload failed is refused and left out of the frame.
    virtual platform::Status render(ImDrawData* draw_data, std::array<float, 4> clear_color) = 0;
    // Uploads the textures still waiting for it, refusing those whose upload
    // fails. The loop calls it once a frame has been presented.
    virtual void store_deferred_textures() { }
    [[nodiscard]] virtual GlContext* gl_context() { return nullptr; }
};

}
