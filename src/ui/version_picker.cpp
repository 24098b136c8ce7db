/*
 * Draws the panel's bottom row: a label, a combo box of installed builds, and a "Play selected"
 * button that starts a worker. draw_installed_versions_row places the picker and the button in
 * child areas and reads their shared enabled state once. draw_installed_row and
 * draw_version_picker draw the combo box under PickerColours, and draw_version_entries writes
 * app.selected_index when another entry is picked. The button registers with KeyboardFocus
 * whenever its area is visible; the picker registers only while its list is closed.
 */
#include "ui/version_picker.hpp"

#include "ui/launcher_app.hpp"
#include "ui/panel_drawing.hpp"

#include <string>

namespace ui {

namespace {

constexpr float LABEL_SIZE = 15;
// The combo box's width in points, which is also the basis for the fitted widths of the shown text
// and the list entries.
constexpr float PICKER_WIDTH = 174;
// The combo box's frame, 24 points high, centred on the row like its label.
constexpr float PICKER_FRAME_PADDING_Y = 5;

// The combo box in the panel's colours; its text keeps the default style.
class PickerColours {
public:
    // Pushes nine colours and three style variables. The destructor pops exactly those counts, so
    // any push added here needs its count changed there too.
    PickerColours()
    {
        ImGui::PushStyleColor(ImGuiCol_FrameBg, mix_colours(palette::PLUM, palette::DUSK, 0.35f));
        ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, mix_colours(palette::PLUM, palette::DUSK, 0.6f));
        ImGui::PushStyleColor(ImGuiCol_Button, palette::DUSK);
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, mix_colours(palette::DUSK, palette::LAVENDER, 0.3f));
        ImGui::PushStyleColor(ImGuiCol_Border, palette::DUSK);
        ImGui::PushStyleColor(ImGuiCol_PopupBg, palette::INK);
        ImGui::PushStyleColor(ImGuiCol_Header, palette::DUSK);
        ImGui::PushStyleColor(ImGuiCol_HeaderHovered, mix_colours(palette::DUSK, palette::LAVENDER, 0.3f));
        ImGui::PushStyleColor(ImGuiCol_HeaderActive, mix_colours(palette::DUSK, palette::LAVENDER, 0.5f));
        ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
        ImGui::PushStyleVar(ImGuiStyleVar_PopupBorderSize, 1.0f);
        // Only the vertical padding changes; the horizontal padding is kept from the current
        // style.
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
            ImVec2(ImGui::GetStyle().FramePadding.x, PICKER_FRAME_PADDING_Y));
    }
    ~PickerColours()
    {
        ImGui::PopStyleVar(3);
        ImGui::PopStyleColor(9);
    }
    PickerColours(PickerColours const&) = delete;
    PickerColours& operator=(PickerColours const&) = delete;
};

}

std::string_view selected_version_text(std::vector<runtime::Build> const& installed, std::size_t selected_index)
{
    // Any index past the end, including every index into an empty list, gives the placeholder
    // instead of reading out of range.
    if (selected_index < installed.size())
        return installed[selected_index].version;
    return NO_SAVED_VERSIONS;
}

void draw_installed_versions_row(LauncherApp& app, shell::GuiContext const& gui, Fonts const& fonts,
    PanelRect const& area, KeyboardFocus& focus)
{
    float const left = area.min.x;
    float const right = area.max.x;
    float const bottom = area.max.y;

    paint_text(*ImGui::GetWindowDrawList(), fonts.regular(LABEL_SIZE), ImVec2(left + 22, bottom - 33),
        TextAnchor::left_centre, palette::CREAM, "Installed versions");

    // Read once before either control draws, so the picker and the button agree for the whole row
    // even if the button spawns a worker below.
    bool const enabled = !app.installed.empty() && !app.worker;
    {
        // The area runs 190 points wide (167 to 357) and 28 points high (bottom−45 to bottom−17),
        // and holds the 174-point picker.
        ChildArea const picker("picker_area", ImVec2(left + 167, bottom - 45), ImVec2(left + 357, bottom - 17));
        if (picker.visible())
            draw_installed_row(app, enabled, focus);
    }

    bool pressed = false;
    {
        ChildArea const button("play_selected_area", ImVec2(right - 159, bottom - 51), ImVec2(right - 23, bottom - 15));
        if (button.visible()) {
            ImGui::BeginDisabled(!enabled);
            // The button is 136 × 36, the exact size of its child area (right−159 to right−23,
            // bottom−51 to bottom−15).
            pressed = panel_button("Play selected", ImVec2(136, 36),
                ButtonLook { fonts.regular(LABEL_SIZE), palette::CREAM, palette::PLUM, palette::LAVENDER, {} });
            ImGui::EndDisabled();
            focus.add_last_item();
        }
    }
    if (!pressed)
        return;
    // The index is checked again; when it is out of range, spawn_worker is given no build.
    if (app.selected_index < app.installed.size())
        spawn_worker(app, gui, runtime::clone_build(app.installed[app.selected_index]));
    else
        spawn_worker(app, gui, std::nullopt);
}

void draw_installed_row(LauncherApp& app, bool enabled, KeyboardFocus& focus)
{
    ImGui::BeginGroup();
    draw_version_picker(app, enabled, focus);
    ImGui::EndGroup();
}

void draw_version_picker(LauncherApp& app, bool enabled, KeyboardFocus& focus)
{
    ImGui::BeginDisabled(!enabled);
    {
        PickerColours const colours;
        // The shown text leaves room for the arrow button beside it.
        ImGuiStyle const& style = ImGui::GetStyle();
        // The text fits the box width minus the arrow button, which is one frame height wide, and
        // minus the frame's horizontal padding on both sides.
        std::string const shown = fit_line(*ImGui::GetFont(), ImGui::GetFontSize(),
            selected_version_text(app.installed, app.selected_index),
            PICKER_WIDTH - ImGui::GetFrameHeight() - 2 * style.FramePadding.x);
        ImGui::SetNextItemWidth(PICKER_WIDTH);
        if (ImGui::BeginCombo("##installed_versions", shown.c_str())) {
            draw_version_entries(app.installed, app.selected_index);
            ImGui::EndCombo();
        } else {
            // An open list holds the keyboard itself.
            focus.add_last_item();
        }
    }
    ImGui::EndDisabled();
}

bool draw_version_entries(std::vector<runtime::Build> const& installed, std::size_t& selected_index)
{
    bool changed = false;
    // A version text from a folder name may be long: each entry keeps to
    // the list's width, that of the combo box, less the padding that the
    // list takes from the box's frame.
    float const entry_width = PICKER_WIDTH - 2 * ImGui::GetStyle().FramePadding.x;
    for (std::size_t index = 0; index < installed.size(); ++index) {
        bool const selected = index == selected_index;
        // The ID comes from the index, so two entries whose fitted labels read the same still get
        // distinct IDs.
        ImGui::PushID(static_cast<int>(index));
        std::string const label
            = fit_line(*ImGui::GetFont(), ImGui::GetFontSize(), installed[index].version, entry_width);
        // Pressing the entry that is already chosen changes nothing, so changed stays false.
        if (ImGui::Selectable(label.c_str(), selected) && !selected) {
            selected_index = index;
            changed = true;
        }
        // When the list opens, keyboard navigation starts at the current choice.
        if (selected)
            ImGui::SetItemDefaultFocus();
        ImGui::PopID();
    }
    return changed;
}

}
