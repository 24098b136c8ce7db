#include "ui/keyboard_focus.hpp"

#include <imgui_internal.h>

#include <cstddef>

namespace ui {

KeyboardFocus::Stop KeyboardFocus::last_item()
{
    ImGuiContext const& context = *ImGui::GetCurrentContext();
    return { context.LastItemData.ID, context.CurrentWindow, context.LastItemData.Rect.Min,
        context.LastItemData.Rect.Max };
}

void KeyboardFocus::focus(Stop const& stop)
{
    ImGuiContext& context = *ImGui::GetCurrentContext();
    ImGui::SetFocusID(stop.id, stop.window);
    stop.window->NavRectRel[ImGuiNavLayer_Main]
        = ImRect(ImVec2(stop.min.x - stop.window->Pos.x, stop.min.y - stop.window->Pos.y),
            ImVec2(stop.max.x - stop.window->Pos.x, stop.max.y - stop.window->Pos.y));
    // Show where the focus went, and let Space press it, until the pointer moves.
    context.NavDisableHighlight = false;
    context.NavDisableMouseHover = true;
}

void KeyboardFocus::add_last_item()
{
    ImGuiContext const& context = *ImGui::GetCurrentContext();
    if (context.LastItemData.ID == 0 || (context.LastItemData.InFlags & ImGuiItemFlags_Disabled) != 0)
        return;
    m_stops.push_back(last_item());
}

void KeyboardFocus::focus_last_item()
{
    if (ImGui::GetCurrentContext()->LastItemData.ID != 0)
        focus(last_item());
}

void KeyboardFocus::finish() const
{
    ImGuiContext& context = *ImGui::GetCurrentContext();
    ImGuiIO const& io = context.IO;
    bool const nav_shown = context.NavId != 0 && !context.NavDisableHighlight;
    bool const return_pressed = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false)
        || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false);
    if (nav_shown && context.ActiveId == 0 && return_pressed) {
        // Dear ImGui presses the item in the next frame as if Space had
        // pressed it.
        ImGui::ActivateItem(context.NavId);
        return;
    }

    bool const popup_open = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
    if (m_stops.empty() || popup_open || io.KeyCtrl || io.KeyAlt
        || !ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Tab)))
        return;
    // Dear ImGui puts an unseen focus on the first control of a new window;
    // only a focus that shows counts as the place to go on from.
    std::size_t const count = m_stops.size();
    std::size_t next = io.KeyShift ? count - 1 : 0;
    for (std::size_t index = 0; index < count && nav_shown; ++index) {
        if (m_stops[index].id == context.NavId)
            next = io.KeyShift ? (index + count - 1) % count : (index + 1) % count;
    }
    focus(m_stops[next]);
}

}
