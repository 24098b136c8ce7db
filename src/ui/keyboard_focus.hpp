#pragma once

#include <imgui.h>

#include <vector>

struct ImGuiWindow;

namespace ui {

// Keyboard use of the panel's controls: Tab moves the focus to the next
// control of the order in which they were added (Shift+Tab to the one
// before, both wrapping around), and Return presses the focused control as
// Space does. Dear ImGui 1.86 itself tabs only between text fields, enters
// only those with Return, and moves with the arrow keys only inside one
// window, while the panel's controls sit in child windows of their own.
class KeyboardFocus {
public:
    // Adds the item added last to the order, unless it is disabled. Call
    // right after the control, before anything else is added.
    void add_last_item();
    // Moves the focus to the item added last, shown as a Tab shows it.
    static void focus_last_item();
    // Acts on this frame's Tab or Return; call once after the last control.
    void finish() const;

private:
    struct Stop {
        ImGuiID id = 0;
        ImGuiWindow* window = nullptr;
        ImVec2 min;
        ImVec2 max;
    };

    static Stop last_item();
    static void focus(Stop const& stop);

    std::vector<Stop> m_stops;
};

}
