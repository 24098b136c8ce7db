#pragma once

// Header only, so that the shared support library needs no Dear ImGui; the
// window-side tests get it from the library they test.
#include <imgui.h>
#include <imgui_internal.h>

#include <functional>

namespace test_support {

// A Dear ImGui context with no window and no renderer: each frame is laid out
// and its draw lists are filled, but nothing is shown.
class HeadlessImGui {
public:
    // `add_fonts` fills the font atlas before it is built; without it the
    // atlas holds Dear ImGui's own default font.
    explicit HeadlessImGui(ImVec2 display_size, std::function<void(ImFontAtlas&)> const& add_fonts = {})
        : m_context(ImGui::CreateContext())
    {
        ImGui::SetCurrentContext(m_context);
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        io.DisplaySize = display_size;
        io.DeltaTime = 1.0f / 60;
        if (add_fonts)
            add_fonts(*io.Fonts);
        else
            io.Fonts->AddFontDefault();
        unsigned char* pixels = nullptr;
        int width = 0;
        int height = 0;
        io.Fonts->GetTexDataAsAlpha8(&pixels, &width, &height);
    }
    ~HeadlessImGui() { ImGui::DestroyContext(m_context); }
    HeadlessImGui(HeadlessImGui const&) = delete;
    HeadlessImGui& operator=(HeadlessImGui const&) = delete;

    // Runs one frame with `body` between NewFrame and Render.
    template<typename Body>
    void frame(Body&& body)
    {
        ImGui::SetCurrentContext(m_context);
        ImGui::NewFrame();
        body();
        ImGui::Render();
    }

    // The child windows opened directly inside `parent` in the last frame.
    static ImVector<ImGuiWindow*> children_of(ImGuiWindow const* parent)
    {
        ImVector<ImGuiWindow*> children;
        for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows)
            if (window->ParentWindow == parent && (window->Flags & ImGuiWindowFlags_ChildWindow) != 0 && window->Active)
                children.push_back(window);
        return children;
    }

private:
    ImGuiContext* m_context;
};

}
