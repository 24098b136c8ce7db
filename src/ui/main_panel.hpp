#pragma once

#include "shell/gui_context.hpp"

#include <imgui.h>

namespace ui {

struct LauncherApp;

// The central panel's drawing area in GUI points: min is the top-left corner
// (L, T), max the bottom-right one (R, B).
struct PanelRect {
    ImVec2 min;
    ImVec2 max;
};

// Draws everything the window shows inside the central panel; may change
// the view, the splash picture and start the background task.
void draw_main_panel(LauncherApp& app, shell::GuiContext const& gui, PanelRect const& area);

}
