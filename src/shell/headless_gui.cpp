/*
 * Runs an application's frames in a Dear ImGui context of its own, with no window. Input set by
 * press_key, move_pointer and hold_primary_button is only queued and written into Dear ImGui's IO
 * at the start of run_frame. CountingTextures stands in for a renderer's store: it counts live
 * textures and can refuse new or existing ones. The GuiShared wake callback only increments a
 * counter, which tests read through repaint_requests().
 */
#include "shell/headless_gui.hpp"

#include "shell/gui_shared.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

namespace shell {

namespace {

// Reserved for the font atlas, so texture identifiers start above it.
constexpr std::uintptr_t FONT_ATLAS_ID = 1;

}

class HeadlessGui::CountingTextures final : public TextureStore {
public:
    platform::Result<ImTextureID> create_texture(RgbaView, TextureOptions) override
    {
        // A refused picture is neither counted nor given an identifier.
        if (refuse_new)
            return platform::fail("The picture is refused");
        ++m_live;
        // Identifiers grow from the atlas's: the first texture gets 2, the next 3, and none is
        // reused.
        return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(++m_last_id));
    }

    void destroy_texture(ImTextureID id) override
    {
        --m_live;
        // A destroyed texture also stops counting as refused.
        std::erase(m_refused, id);
    }

    [[nodiscard]] bool refused(ImTextureID id) const override
    {
        return std::ranges::find(m_refused, id) != m_refused.end();
    }

    void refuse(ImTextureID id) { m_refused.push_back(id); }

    [[nodiscard]] int live() const { return m_live; }

    bool refuse_new = false;

private:
    int m_live = 0;
    std::vector<ImTextureID> m_refused;
    // Identifier 1 is the font atlas's: textures stay apart from it in the
    // frame's draw commands.
    std::uintptr_t m_last_id = FONT_ATLAS_ID;
};

namespace {

// The headless key map: each named key is its own index.
void map_keys_to_themselves(ImGuiIO& io)
{
    // With this map, run_frame can set io.KeysDown at the index of the key itself.
    for (int key = 0; key < ImGuiKey_COUNT; ++key)
        io.KeyMap[key] = key;
}

}

// The counter is shared with the wake lambda so it stays valid wherever the lambda runs;
// m_textures and m_repaint_count are declared before m_shared, so both exist when it is made.
HeadlessGui::HeadlessGui(WindowSize display_size, ImFontAtlas* font_atlas)
    : m_context(ImGui::CreateContext(font_atlas))
    , m_textures(std::make_unique<CountingTextures>())
    , m_repaint_count(std::make_shared<int>(0))
    , m_shared(std::make_shared<detail::GuiShared>(
          [count = m_repaint_count] { std::atomic_ref<int>(*count).fetch_add(1); }, m_textures.get()))
    , m_gui(m_shared)
    , m_frame(RendererInfo { RendererKind::DirectGl, "none" }, "headless")
{
    ImGui::SetCurrentContext(m_context);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = ImVec2(static_cast<float>(display_size.width), static_cast<float>(display_size.height));
    // A fixed step of one sixtieth of a second per frame.
    io.DeltaTime = 1.0f / 60.0f;
    // As in a window.
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    map_keys_to_themselves(io);
}

HeadlessGui::~HeadlessGui()
{
    // Closed first, so later repaint requests do nothing and textures kept past this object find
    // no store when released.
    m_shared->close();
    ImGui::DestroyContext(m_context);
}

CreationContext HeadlessGui::creation_context() const
{
    // The creator works in the current GUI context.
    ImGui::SetCurrentContext(m_context);
    return CreationContext { m_gui, m_frame.renderer(), nullptr };
}

void HeadlessGui::press_key(ImGuiKey key, bool shift)
{
    m_pressed_keys.push_back(key);
    // Shift stays held for the frame if any press of it asked for it.
    m_shift = m_shift || shift;
}

void HeadlessGui::move_pointer(ImVec2 position)
{
    m_pointer = position;
}

void HeadlessGui::hold_primary_button(bool down)
{
    m_primary_down = down;
}

void HeadlessGui::run_frame(ShellApp& app)
{
    ImGui::SetCurrentContext(m_context);
    ImGuiIO& io = ImGui::GetIO();
    if (!io.Fonts->IsBuilt())
        io.Fonts->Build();
    // Nothing draws the atlas, but Dear ImGui wants an identifier for it.
    io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(FONT_ATLAS_ID));

    // All keys are released each frame, so a press lasts exactly one frame, while pointer position
    // and button state persist.
    for (bool& down : io.KeysDown)
        down = false;
    for (ImGuiKey key : m_pressed_keys)
        io.KeysDown[io.KeyMap[key]] = true;
    io.KeyShift = m_shift;
    m_pressed_keys.clear();
    m_shift = false;
    io.MousePos = m_pointer;
    for (bool& down : io.MouseDown)
        down = false;
    io.MouseDown[ImGuiMouseButton_Left] = m_primary_down;

    // Each frame states afresh when it wants the next one, as in a window.
    m_shared->repaint_deadline.reset();
    m_shared->repaint_delay.reset();
    // Raw input is seen before NewFrame, in the same order as the window loop.
    app.inspect_raw_input(m_gui, io);
    ImGui::NewFrame();
    app.update_frame(m_gui, m_frame);
    ImGui::Render();
    // Clears the pending flag, so the next request wakes again: two requests within one frame add
    // one to the counter, not two.
    m_shared->take_repaint_request();
}

int HeadlessGui::repaint_requests() const
{
    // Read through atomic_ref because the wake may increment it on another thread.
    return std::atomic_ref<int>(*m_repaint_count).load();
}

std::optional<std::chrono::milliseconds> HeadlessGui::requested_repaint_delay() const
{
    // Reset at the start of each run_frame, so this reflects the last frame only.
    return m_shared->repaint_delay;
}

int HeadlessGui::live_textures() const
{
    return m_textures->live();
}

void HeadlessGui::refuse_new_textures(bool refuse)
{
    m_textures->refuse_new = refuse;
}

void HeadlessGui::refuse_texture(ImTextureID id)
{
    m_textures->refuse(id);
}

}
