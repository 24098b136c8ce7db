#include "ui/main_panel.hpp"

#include "ui/changelog_view.hpp"
#include "ui/fonts.hpp"
#include "ui/keyboard_focus.hpp"
#include "ui/launcher_app.hpp"
#include "ui/panel_drawing.hpp"
#include "ui/splash_crop.hpp"
#include "ui/version_picker.hpp"

#include <algorithm>
#include <cfloat>
#include <string>
#include <string_view>

namespace ui {

namespace {

// The header band's height and the bottom bar's, below the splash picture.
constexpr float HEADER_HEIGHT = 52;
constexpr float BOTTOM_BAR_HEIGHT = 144;
constexpr float GRADIENT_HEIGHT = 105;
// The least room between the subtitle and the installed version beside it.
constexpr float INSTALLED_TEXT_GAP = 16;

// The transparent end of the splash gradient. The gradient blends from
// nothing to INK with premultiplied alpha; Dear ImGui interpolates vertex
// colours unpremultiplied, which gives the same blend when the transparent
// end has the opaque end's colour at zero alpha.
constexpr ImU32 INK_TRANSPARENT = palette::INK & ~IM_COL32_A_MASK;

void draw_header(LauncherApp& app, Fonts const& fonts, ImDrawList& draw, PanelRect const& area,
    KeyboardFocus& focus, bool focus_toggle)
{
    float const left = area.min.x;
    float const top = area.min.y;
    float const right = area.max.x;

    draw.AddRectFilled(area.min, ImVec2(right, top + HEADER_HEIGHT), palette::CREAM);
    draw.AddRectFilled(ImVec2(left + 22, top + 15), ImVec2(left + 44, top + 37), palette::LAVENDER, 4);
    paint_text(draw, fonts.regular(27), ImVec2(left + 55, top + 26), TextAnchor::left_centre, palette::INK, "ZARVO 2");

    // The label follows the view as this frame found it; a press switches
    // the view below at once and the label in the next frame.
    ImGui::SetCursorScreenPos(ImVec2(right - 132, top + 9));
    char const* const label = app.show_changelog ? "Back to Play###view_toggle" : "Changelog###view_toggle";
    ButtonLook const look { fonts.regular(15), palette::INK, palette::CREAM, palette::LILAC, {} };
    bool const pressed = panel_button(label, ImVec2(110, 34), look);
    focus.add_last_item();
    if (focus_toggle)
        KeyboardFocus::focus_last_item();
    if (pressed)
        app.show_changelog = !app.show_changelog;
}

void draw_changelog_area(Fonts const& fonts, PanelRect const& area, KeyboardFocus& focus)
{
    // The area only places the notes: it is no stop of the keyboard's own,
    // and the notes within it are the next one after the toggle.
    ChildArea const notes("changelog_area", ImVec2(area.min.x + 25, area.min.y + HEADER_HEIGHT + 21),
        ImVec2(area.max.x - 25, area.max.y - 21), ImGuiWindowFlags_NavFlattened);
    if (!notes.visible())
        return;
    draw_changelog_view(fonts);
    focus.add_last_item();
}

void draw_splash(LauncherApp const& app, std::size_t shown, Fonts const& fonts, ImDrawList& draw,
    PanelRect const& area)
{
    ImVec2 const splash_min(area.min.x, area.min.y + HEADER_HEIGHT);
    ImVec2 const splash_max(area.max.x, area.max.y - BOTTOM_BAR_HEIGHT);
    draw.AddRectFilled(splash_min, splash_max, palette::INK);

    auto const& texture = app.splash_textures[shown];
    ImVec2 const splash_size(splash_max.x - splash_min.x, splash_max.y - splash_min.y);
    if (texture && splash_size.x > 0 && splash_size.y > 0) {
        UvRect const uv = cover_uv_rect(splash_size,
            ImVec2(static_cast<float>(texture->width()), static_cast<float>(texture->height())));
        draw.AddImage(texture->id(), splash_min, splash_max, uv.min, uv.max, IM_COL32_WHITE);
    }

    // Four vertices, two triangles (0, 1, 2) and (0, 2, 3), transparent at the
    // top and INK at the bottom.
    draw.AddRectFilledMultiColor(ImVec2(area.min.x, splash_max.y - GRADIENT_HEIGHT), splash_max, INK_TRANSPARENT,
        INK_TRANSPARENT, palette::INK, palette::INK);

    paint_text(draw, fonts.regular(23), ImVec2(area.min.x + 22, area.max.y - 168), TextAnchor::left_bottom,
        palette::CREAM, SPLASH_IMAGES[shown].title);
}

// True when pressed.
bool draw_arrow(char const* label, ImVec2 min, char const* hover, Fonts const& fonts, KeyboardFocus& focus)
{
    ImGui::SetCursorScreenPos(min);
    ButtonLook const look { fonts.regular(23), palette::CREAM, palette::PLUM, palette::LAVENDER, {} };
    bool const pressed = panel_button(label, ImVec2(38, 33), look);
    focus.add_last_item();
    hover_text(hover);
    return pressed;
}

// The Play button, filling its 140 × 45 area; true when pressed.
bool add_play_button(Fonts const& fonts, bool idle)
{
    std::string const label = std::string(idle ? PLAY_LABEL : WORKING_LABEL) + "###play";
    ImGui::BeginDisabled(!idle);
    bool const pressed = panel_button(label.c_str(), ImVec2(140, 45),
        ButtonLook { fonts.bold(20), palette::INK, palette::LAVENDER, std::nullopt, 6.0f });
    ImGui::EndDisabled();
    return pressed;
}

void draw_status_line(LauncherApp const& app, Fonts const& fonts, PanelRect const& area)
{
    ChildArea const status("status_area", ImVec2(area.min.x + 198, area.max.y - 106),
        ImVec2(area.max.x - 22, area.max.y - 71));
    if (!status.visible())
        return;
    {
        ScopedFont const font(fonts.regular(13));
        ImGui::PushStyleColor(ImGuiCol_Text, palette::MIST);
        // Only whole lines: a status longer than the area ends in "…" on its
        // last line, and the hover text shows more of it.
        ImVec2 const room = ImGui::GetContentRegionAvail();
        auto const lines = static_cast<std::size_t>(std::max(1.0f, room.y / ImGui::GetTextLineHeight()));
        std::string const shown = fit_wrapped_text(*ImGui::GetFont(), ImGui::GetFontSize(), app.status, room.x, lines);
        ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
        ImGui::PopStyleColor();
    }
    hover_text(app.status);
}

void draw_play_view(LauncherApp& app, shell::GuiContext const& gui, Fonts const& fonts, ImDrawList& draw,
    PanelRect const& area, KeyboardFocus& focus)
{
    float const left = area.min.x;
    float const right = area.max.x;
    float const bottom = area.max.y;

    // The picture and its title stay the ones this frame began with; an arrow
    // press shows the other picture from the next frame on.
    std::size_t const shown = app.splash_index;
    draw_splash(app, shown, fonts, draw, area);
    bool const previous = draw_arrow("\u2039##previous_splash", ImVec2(right - 106, bottom - 193),
        "Previous splash art", fonts, focus);
    bool const next
        = draw_arrow("\u203a##next_splash", ImVec2(right - 62, bottom - 193), "Next splash art", fonts, focus);
    if (previous || next)
        app.splash_index = app.splash_index == 0 ? 1 : 0;

    bool const idle = !app.worker;
    bool play_pressed = false;
    {
        ChildArea const play("play_area", ImVec2(left + 22, bottom - 127), ImVec2(left + 162, bottom - 82));
        if (play.visible()) {
            play_pressed = add_play_button(fonts, idle);
            focus.add_last_item();
        }
    }
    if (play_pressed)
        spawn_worker(app, gui, std::nullopt);

    draw.AddLine(ImVec2(left + 181, bottom - 126), ImVec2(left + 181, bottom - 84), palette::LAVENDER, 1.0f);
    std::string_view const subtitle = app.config.local_game ? LOCAL_GAME_SUBTITLE : UPDATE_SUBTITLE;
    ImFont* const subtitle_font = fonts.regular(16);
    paint_text(draw, subtitle_font, ImVec2(left + 198, bottom - 129), TextAnchor::left_top, palette::CREAM, subtitle);
    if (app.current_version) {
        // A version text from the record may be long; it never reaches the subtitle.
        ImFont const& font = subtitle_font != nullptr ? *subtitle_font : *ImGui::GetFont();
        float const subtitle_end = left + 198
            + font.CalcTextSizeA(font.FontSize, FLT_MAX, 0, subtitle.data(), subtitle.data() + subtitle.size()).x;
        paint_text(draw, fonts.regular(13), ImVec2(right - 24, bottom - 128), TextAnchor::right_top, palette::MIST,
            "Installed: " + *app.current_version, right - 24 - (subtitle_end + INSTALLED_TEXT_GAP));
    }
    draw_status_line(app, fonts, area);
    draw.AddLine(ImVec2(left, bottom - 66), ImVec2(right, bottom - 66), palette::DUSK, 1.0f);

    draw_installed_versions_row(app, gui, fonts, area, focus);
}

}

void draw_main_panel(LauncherApp& app, shell::GuiContext const& gui, PanelRect const& area, bool focus_toggle)
{
    Fonts const fonts = Fonts::find_in(*ImGui::GetIO().Fonts);
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    KeyboardFocus focus;
    draw_header(app, fonts, draw, area, focus, focus_toggle);
    if (app.show_changelog)
        draw_changelog_area(fonts, area, focus);
    else
        draw_play_view(app, gui, fonts, draw, area, focus);
    focus.finish();
}

}
