#include "ui/main_panel.hpp"

#include "ui/launcher_app.hpp"

namespace ui {

namespace {

ImU32 const STATUS_COLOR = IM_COL32(0xcb, 0xbb, 0xe0, 0xff);

}

void draw_main_panel(LauncherApp& app, shell::GuiContext const&, PanelRect const& area)
{
    // The status line for now, in its place above the bottom bar.
    ImGui::SetCursorScreenPos(ImVec2(area.min.x + 198, area.max.y - 106));
    ImGui::PushTextWrapPos(area.max.x - 22);
    ImGui::PushStyleColor(ImGuiCol_Text, STATUS_COLOR);
    ImGui::TextUnformatted(app.status.data(), app.status.data() + app.status.size());
    ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
}

}
