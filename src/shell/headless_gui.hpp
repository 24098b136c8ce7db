#pragma once

#include "shell/shell_app.hpp"

#include <imgui.h>

#include <cfloat>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace shell {

namespace detail {
struct GuiShared;
}

// Runs an application's frames without a window or renderer: Dear ImGui gets
// a display size and input from the caller, textures are only counted, and
// repaint requests are recorded instead of waking a loop.
class HeadlessGui {
public:
    // Shares `font_atlas` when given (it must outlive this object), else
    // makes an atlas of its own.
    explicit HeadlessGui(WindowSize display_size = { 920, 584 }, ImFontAtlas* font_atlas = nullptr);
    HeadlessGui(HeadlessGui const&) = delete;
    HeadlessGui& operator=(HeadlessGui const&) = delete;
    ~HeadlessGui();

    [[nodiscard]] GuiContext const& gui() const { return m_gui; }
    [[nodiscard]] CreationContext creation_context() const;
    [[nodiscard]] Frame& frame() { return m_frame; }

    // Presses a key, with Shift held when asked, for the next frame only.
    void press_key(ImGuiKey key, bool shift = false);
    // Puts the pointer at `position` (in points) from the next frame on.
    void move_pointer(ImVec2 position);
    // Holds the primary pointer button down, or lets it go, from the next
    // frame on. A click is a frame with it down followed by one with it up.
    void hold_primary_button(bool down);
    // Runs one whole frame of the application. Builds the font atlas first
    // when the application has not.
    void run_frame(ShellApp& app);

    // Requests for an immediate repaint, from any thread, so far.
    [[nodiscard]] int repaint_requests() const;
    // The delay of the earliest timed repaint asked for during the last frame.
    [[nodiscard]] std::optional<std::chrono::milliseconds> requested_repaint_delay() const;
    // Textures alive now.
    [[nodiscard]] int live_textures() const;
    // Refuses the pictures of the textures made from now on, as a renderer
    // does a picture larger than it can store, or takes them again.
    void refuse_new_textures(bool refuse);
    // Refuses the picture of a texture already made, as a renderer does
    // whose deferred upload failed.
    void refuse_texture(ImTextureID id);

private:
    class CountingTextures;

    ImGuiContext* m_context;
    std::unique_ptr<CountingTextures> m_textures;
    std::shared_ptr<int> m_repaint_count;
    std::shared_ptr<detail::GuiShared> m_shared;
    GuiContext m_gui;
    Frame m_frame;
    std::vector<ImGuiKey> m_pressed_keys;
    bool m_shift = false;
    // Dear ImGui's "no pointer" position until a test moves it.
    ImVec2 m_pointer { -FLT_MAX, -FLT_MAX };
    bool m_primary_down = false;
};

}
