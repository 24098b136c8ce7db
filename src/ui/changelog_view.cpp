#include "ui/changelog_view.hpp"

#include "ui/panel_drawing.hpp"

#include <imgui_internal.h>

#include <algorithm>

namespace ui {
namespace {

constexpr float BLANK_LINE_SPACE = 10;
constexpr float BULLET_SIZE = 14;
constexpr float HEADING_SIZE = 16;
constexpr ImU32 BULLET_COLOUR = IM_COL32(0xfa, 0xf0, 0xe8, 0xff);
constexpr ImU32 HEADING_COLOUR = IM_COL32(0xbf, 0x92, 0xfa, 0xff);
constexpr std::string_view BULLET_PREFIX = "- ";
constexpr std::string_view BULLET_MARK = "\u2022  ";
// The keyboard's focus frame around the notes, and the space it leaves them.
constexpr float FOCUS_FRAME_WIDTH = 2;
constexpr float FOCUS_FRAME_GAP = 4;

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

// The step from one bullet line to the next.
float body_line_height(Fonts const& fonts)
{
    ScopedFont const body(fonts.regular(BULLET_SIZE));
    return ImGui::GetTextLineHeightWithSpacing();
}

// A frame of FOCUS_FRAME_WIDTH around the notes, FOCUS_FRAME_GAP clear of
// them, in the current window but not clipped to it.
void draw_focus_frame(ImRect const& notes, ImU32 colour)
{
    float const outside = FOCUS_FRAME_GAP + FOCUS_FRAME_WIDTH;
    ImVec2 const min(notes.Min.x - outside, notes.Min.y - outside);
    ImVec2 const max(notes.Max.x + outside, notes.Max.y + outside);
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    draw.PushClipRect(min, max);
    // The stroke runs along the middle of the frame, which AddRect puts half a
    // point inside the corners it is given.
    float const inset = FOCUS_FRAME_WIDTH / 2 - 0.5f;
    draw.AddRect(ImVec2(min.x + inset, min.y + inset), ImVec2(max.x - inset, max.y - inset), colour,
        ImGui::GetStyle().FrameRounding, ImDrawFlags_None, FOCUS_FRAME_WIDTH);
    draw.PopClipRect();
}

// 1 in a frame in which the key went down or, held, repeats; else 0. At
// most one step a frame: the window draws only on input, and over a pause
// between two frames Dear ImGui would count many repeats at once.
float presses(ImGuiKey key)
{
    return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key), true) ? 1.0f : 0.0f;
}

// While the notes hold the keyboard focus, the arrow keys scroll them by a
// line, Page Up and Page Down by what shows of them, and Home and End to
// their top and their end. Dear ImGui itself scrolls a child only once the
// keyboard has entered it, and would move the focus off the notes instead:
// their move requests of this frame are dropped.
void scroll_by_keys(ImGuiWindow& notes, float line)
{
    constexpr ImGuiKey KEYS[] = { ImGuiKey_UpArrow, ImGuiKey_DownArrow, ImGuiKey_PageUp, ImGuiKey_PageDown,
        ImGuiKey_Home, ImGuiKey_End };
    bool any_down = false;
    for (ImGuiKey const key : KEYS)
        any_down = any_down || ImGui::IsKeyDown(ImGui::GetKeyIndex(key));
    if (!any_down)
        return;
    ImGuiContext const& context = *ImGui::GetCurrentContext();
    if (context.NavMoveSubmitted && (context.NavMoveFlags & ImGuiNavMoveFlags_Tabbing) == 0)
        ImGui::NavMoveRequestCancel();

    float const page = notes.InnerRect.GetHeight();
    float target = notes.Scroll.y + line * (presses(ImGuiKey_DownArrow) - presses(ImGuiKey_UpArrow))
        + page * (presses(ImGuiKey_PageDown) - presses(ImGuiKey_PageUp));
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Home), false))
        target = 0;
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_End), false))
        target = notes.ScrollMax.y;
    if (target != notes.Scroll.y)
        ImGui::SetScrollY(&notes, std::clamp(target, 0.0f, notes.ScrollMax.y));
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
    ImGuiContext& context = *ImGui::GetCurrentContext();
    char const* const name = "release_notes";
    ImGuiID const id = ImGui::GetID(name);
    // Space or Return on the focused notes would take the keyboard into them,
    // where the focus frame goes away and Dear ImGui's own scrolling, which
    // moves by the frame rather than by the line, takes over.
    if (context.NavActivateId == id)
        context.NavActivateId = 0;
    ImU32 const focus_colour = ImGui::GetColorU32(ImGuiCol_NavHighlight);

    ImGui::PushStyleColor(ImGuiCol_ScrollbarBg, palette::INK);
    ImGui::PushStyleColor(ImGuiCol_ScrollbarGrab, palette::DUSK);
    ImGui::PushStyleColor(ImGuiCol_ScrollbarGrabHovered, mix_colours(palette::DUSK, palette::LAVENDER, 0.3f));
    ImGui::PushStyleColor(ImGuiCol_ScrollbarGrabActive, palette::LAVENDER);
    // Dear ImGui draws its focus frame 2 points off the notes, all but on
    // their lines, which run to the edges; draw_focus_frame draws it instead.
    ImGui::PushStyleColor(ImGuiCol_NavHighlight, IM_COL32(0, 0, 0, 0));
    // A size of zero takes the whole remaining region, however short the
    // notes. Without flags the child scrolls vertically only and shows its
    // scroll bar only when its content is taller than the child.
    ImGuiWindow* area = nullptr;
    if (ImGui::BeginChild(name, ImVec2(0, 0), false, ImGuiWindowFlags_None)) {
        area = ImGui::GetCurrentWindow();
        draw_release_notes(fonts, notes);
        scroll_by_dragging();
    }
    ImGui::EndChild();
    ImGui::PopStyleColor(5);

    // Dear ImGui makes the notes an item that can take the keyboard focus
    // while they scroll; the focus counts while its frame shows.
    if (area == nullptr || context.NavId != id || context.NavDisableHighlight)
        return;
    draw_focus_frame(area->Rect(), focus_colour);
    scroll_by_keys(*area, body_line_height(fonts));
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
