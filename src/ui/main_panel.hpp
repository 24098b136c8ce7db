#pragma once

#include "shell/gui_context.hpp"

#include <imgui.h>

#include <string_view>

namespace ui {

struct LauncherApp;

// The central panel's drawing area in GUI points: min is the top-left corner
// (L, T), max the bottom-right one (R, B).
struct PanelRect {
    ImVec2 min;
    ImVec2 max;
};

inline constexpr std::string_view PLAY_LABEL = "\u25b6  Play";
inline constexpr std::string_view WORKING_LABEL = "Working\u2026";
inline constexpr std::string_view UPDATE_SUBTITLE = "Check for updates and play";
inline constexpr std::string_view LOCAL_GAME_SUBTITLE = "Launch local game";

// Draws everything the window shows inside the central panel, every piece at
// a fixed offset from the panel's edges: the header with the view toggle, and
// below it the release notes or the Play view. May change the view and the
// splash picture, choose a build and start the background task. With
// `focus_toggle` the keyboard focus moves to the view toggle.
void draw_main_panel(LauncherApp& app, shell::GuiContext const& gui, PanelRect const& area,
    bool focus_toggle = false);

}
