#pragma once

#include "runtime/build.hpp"
#include "shell/gui_context.hpp"
#include "ui/fonts.hpp"
#include "ui/keyboard_focus.hpp"
#include "ui/main_panel.hpp"

#include <cstddef>
#include <string_view>
#include <vector>

namespace ui {

struct LauncherApp;

inline constexpr std::string_view NO_SAVED_VERSIONS = "No saved versions";

// The version text of the build at `selected_index`, or "No saved versions"
// when there is none.
std::string_view selected_version_text(std::vector<runtime::Build> const& installed, std::size_t selected_index);

// The lowest band of the Play view: its label, the version picker and "Play
// selected", which starts the chosen build. Both controls are enabled only
// while builds are installed and no task runs, as read at this point of the
// frame.
// Both controls join the keyboard's order while enabled.
void draw_installed_versions_row(LauncherApp& app, shell::GuiContext const& gui, Fonts const& fonts,
    PanelRect const& area, KeyboardFocus& focus);

// The picker's scope, disabled unless `enabled`.
void draw_installed_row(LauncherApp& app, bool enabled, KeyboardFocus& focus);

// The combo box of installed builds showing the chosen one.
void draw_version_picker(LauncherApp& app, bool enabled, KeyboardFocus& focus);

// One entry per build in list order; pressing another than the chosen one
// chooses it. True when the choice changed.
bool draw_version_entries(std::vector<runtime::Build> const& installed, std::size_t& selected_index);

}
