#include "ui/changelog_view.hpp"

#include "ui/panel_drawing.hpp"

#include <imgui_internal.h>

namespace ui {
namespace {

constexpr float BLANK_LINE_SPACE = 10;
constexpr float BULLET_SIZE = 14;
constexpr float HEADING_SIZE = 16;
constexpr ImU32 BULLET_COLOUR = IM_COL32(0xfa, 0xf0, 0xe8, 0xff);
constexpr ImU32 HEADING_COLOUR = IM_COL32(0xbf, 0x92, 0xfa, 0xff);
constexpr std::string_view BULLET_PREFIX = "- ";
constexpr std::string_view BULLET_MARK = "\u2022  ";

void draw_label(std::string_view text, ImFont* font, ImU32 colour)
{
    ScopedFont const scoped_font(font);
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    // A wrap position of zero wraps at the right edge of the window's content,
    // which leaves out a scroll bar while one is shown.
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

// Dragging the notes with the primary button scrolls them, the pointer
// holding on to the line it took. Dear ImGui has no such scrolling of its
// own: the drag owns the pointer from the press in the notes (not on their
// scroll bar) to the release.
void scroll_by_dragging()
{
    ImGuiContext const& context = *ImGui::GetCurrentContext();
    ImGuiWindow* const window = ImGui::GetCurrentWindow();
    ImGuiID const id = window->GetID("##drag_to_scroll");
    if (context.ActiveId == 0 && context.HoveredId == 0 && ImGui::IsWindowHovered()
        && ImGui::IsMouseClicked(ImGuiMouseButton_Left))
        ImGui::SetActiveID(id, window);
    if (context.ActiveId != id)
        return;
    if (!ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
        ImGui::ClearActiveID();
        return;
    }
    ImGui::KeepAliveID(id);
    ImGui::SetScrollY(window, window->Scroll.y - context.IO.MouseDelta.y);
}

}

std::vector<std::string_view> split_note_lines(std::string_view notes)
{
    std::vector<std::string_view> lines;
    while (!notes.empty()) {
        std::size_t const end = notes.find('\n');
        std::string_view line = notes.substr(0, end);
        if (end != std::string_view::npos && line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back(line);
        notes.remove_prefix(end == std::string_view::npos ? notes.size() : end + 1);
    }
    return lines;
}

NoteLine classify_note_line(std::string_view line)
{
    if (line.empty())
        return {};
    if (line.starts_with(BULLET_PREFIX))
        return { NoteLineKind::bullet, std::string(BULLET_MARK).append(line.substr(BULLET_PREFIX.size())) };
    return { NoteLineKind::heading, std::string(line) };
}

void draw_changelog_view(Fonts const& fonts, std::string_view notes)
{
    ImGui::PushStyleColor(ImGuiCol_ScrollbarBg, palette::INK);
    ImGui::PushStyleColor(ImGuiCol_ScrollbarGrab, palette::DUSK);
    ImGui::PushStyleColor(ImGuiCol_ScrollbarGrabHovered, mix_colours(palette::DUSK, palette::LAVENDER, 0.3f));
    ImGui::PushStyleColor(ImGuiCol_ScrollbarGrabActive, palette::LAVENDER);
    // A size of zero takes the whole remaining region, however short the
    // notes. Without flags the child scrolls vertically only and shows its
    // scroll bar only when its content is taller than the child.
    if (ImGui::BeginChild("release_notes", ImVec2(0, 0), false, ImGuiWindowFlags_None)) {
        draw_release_notes(fonts, notes);
        scroll_by_dragging();
    }
    ImGui::EndChild();
    ImGui::PopStyleColor(4);
}

void draw_release_notes(Fonts const& fonts, std::string_view notes)
{
    for (std::string_view const line : split_note_lines(notes)) {
        NoteLine const item = classify_note_line(line);
        switch (item.kind) {
        case NoteLineKind::blank:
            // Moving the cursor adds the space on top of the usual item spacing.
            ImGui::SetCursorPosY(ImGui::GetCursorPosY() + BLANK_LINE_SPACE);
            break;
        case NoteLineKind::bullet:
            draw_label(item.label, fonts.regular(BULLET_SIZE), BULLET_COLOUR);
            break;
        case NoteLineKind::heading:
            draw_label(item.label, fonts.bold(HEADING_SIZE), HEADING_COLOUR);
            break;
        }
    }
}

}
