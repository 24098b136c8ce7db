/*
 * Tests the changelog view in a headless Dear ImGui context: how note lines are split and
 * classified, the height each kind of line takes, and the colours and faces they are drawn in. It
 * also tests how the scroll area answers pointer drags and keys. The fixture builds the fonts into
 * the atlas and maps each ImGui key to its own index. Its helpers then run frames and read results
 * back from the windows: cursor movement for heights, the view's single child window as the scroll
 * area, and vertex colours in that area's draw list for what was painted where.
 */
#include "ui/changelog_view.hpp"

#include "support/drawn_frame.hpp"
#include "support/headless_imgui.hpp"
#include "ui/keyboard_focus.hpp"
#include "ui/panel_drawing.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using ui::NoteLine;
using ui::NoteLineKind;

TEST(SplitNoteLines, SplitsAtLineFeedsAndDropsTheCarriageReturnBeforeOne)
{
    struct Case {
        std::string_view notes;
        std::vector<std::string_view> lines;
    };
    // A line feed ends a line without starting an empty one, so "a\n" gives one line. A carriage
    // return is dropped only directly before a line feed, so "a\r\r\n" keeps one and a lone "\r"
    // stays in the text.
    Case const cases[] = {
        { "", {} },
        { "\n", { "" } },
        { "a", { "a" } },
        { "a\n", { "a" } },
        { "a\nb", { "a", "b" } },
        { "a\n\n\nb\n", { "a", "", "", "b" } },
        { "a\r\n\r\nb\r\n", { "a", "", "b" } },
        { "a\rb\n", { "a\rb" } },
        { "a\r\r\n", { "a\r" } },
        { "a\r", { "a\r" } },
        { "\r\n", { "" } },
    };
    for (Case const& c : cases)
        EXPECT_EQ(ui::split_note_lines(c.notes), c.lines) << testing::PrintToString(std::string(c.notes));
}

TEST(ClassifyNoteLine, TellsBlankBulletAndHeadingApart)
{
    struct Case {
        std::string_view line;
        NoteLine expected;
    };
    // Only a line that starts with a dash and a space is a bullet, shown as • and two spaces in
    // place of that pair. Blank means empty, so spaces alone, or a dash followed by a tab or by
    // nothing, make a heading.
    Case const cases[] = {
        { "", { NoteLineKind::blank, "" } },
        { "- Faster downloads.", { NoteLineKind::bullet, "\u2022  Faster downloads." } },
        { "- ", { NoteLineKind::bullet, "\u2022  " } },
        { "-  two spaces", { NoteLineKind::bullet, "\u2022   two spaces" } },
        { "- a\rb", { NoteLineKind::bullet, "\u2022  a\rb" } },
        { "-", { NoteLineKind::heading, "-" } },
        { "-x", { NoteLineKind::heading, "-x" } },
        { "--", { NoteLineKind::heading, "--" } },
        { "-\t", { NoteLineKind::heading, "-\t" } },
        { " - indented", { NoteLineKind::heading, " - indented" } },
        { "   ", { NoteLineKind::heading, "   " } },
        { "x", { NoteLineKind::heading, "x" } },
        { "Launcher 0.1.196", { NoteLineKind::heading, "Launcher 0.1.196" } },
        { "March 14, 2026 | The Tide Update", { NoteLineKind::heading, "March 14, 2026 | The Tide Update" } },
    };
    for (Case const& c : cases)
        EXPECT_EQ(ui::classify_note_line(c.line), c.expected) << testing::PrintToString(std::string(c.line));
}

// These are compared for exact equality with vertex colours, so they must match the drawing code's
// colours byte for byte.
constexpr ImU32 BULLET_COLOUR = IM_COL32(0xfa, 0xf0, 0xe8, 0xff);
constexpr ImU32 HEADING_COLOUR = IM_COL32(0xbf, 0x92, 0xfa, 0xff);
// No decoration means no title bar, so content starts at the window's position. No saved settings
// keeps state from an ini file out of the runs.
constexpr ImGuiWindowFlags FIXED_WINDOW = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings
    | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoBackground;

class ChangelogView : public ::testing::Test {
protected:
    // Lays the notes out in a tall window and gives how far they moved the cursor.
    float notes_height(std::string_view notes)
    {
        float height = 0;
        gui.frame([&] {
            ImGui::SetNextWindowPos({ 0, 0 });
            // Tall enough that the notes measured here fit without scrolling.
            ImGui::SetNextWindowSize({ 600, 3000 });
            ImGui::Begin("notes", nullptr, FIXED_WINDOW);
            float const top = ImGui::GetCursorPosY();
            ui::draw_release_notes(fonts, notes);
            height = ImGui::GetCursorPosY() - top;
            ImGui::End();
        });
        return height;
    }

    // Runs frames of the changelog view in a window of the given size at (40, 30)
    // and gives its scroll area as the last frame left it.
    ImGuiWindow* show_view(ImVec2 size, std::string_view notes)
    {
        ImGuiWindow* area = nullptr;
        // Dear ImGui decides on a scroll bar from the previous frame's content.
        for (int frame = 0; frame < 3; ++frame) {
            gui.frame([&] {
                ImGui::SetNextWindowPos({ 40, 30 });
                ImGui::SetNextWindowSize(size);
                ImGui::Begin("view", nullptr, FIXED_WINDOW);
                ui::draw_changelog_view(fonts, notes);
                ImGui::End();
            });
        }
        // The view is expected to hold exactly one child window, the notes' scroll area. Any other
        // count leaves null, which the tests assert against.
        auto const children = test_support::HeadlessImGui::children_of(ImGui::FindWindowByName("view"));
        if (children.Size == 1)
            area = children[0];
        return area;
    }

    // The corners of all vertices of the given colour in the window's draw list.
    static std::pair<ImVec2, ImVec2> extent_of_colour(ImGuiWindow const* window, ImU32 colour, int* count = nullptr)
    {
        // The starting bounds lie outside any real position, so the first matching vertex sets
        // both. With no match they come back unchanged, which is why callers check the count.
        ImVec2 low { 1e9f, 1e9f };
        ImVec2 high { -1e9f, -1e9f };
        int found = 0;
        for (ImDrawVert const& vertex : window->DrawList->VtxBuffer) {
            if (vertex.col != colour)
                continue;
            ++found;
            low = { std::min(low.x, vertex.pos.x), std::min(low.y, vertex.pos.y) };
            high = { std::max(high.x, vertex.pos.x), std::max(high.y, vertex.pos.y) };
        }
        if (count)
            *count = found;
        return { low, high };
    }

    // One frame of the view at (40, 30), 320 × 300, with the keys held down;
    // with `take_focus` the notes take the keyboard focus as Tab gives it.
    // Gives the notes' scroll area.
    ImGuiWindow* view_frame(std::string_view notes, std::vector<ImGuiKey> const& held = {}, bool take_focus = false)
    {
        ImGuiIO& io = ImGui::GetIO();
        // KeysDown keeps its state between frames, so every key is released first and only the
        // listed ones are down for this frame.
        for (bool& down : io.KeysDown)
            down = false;
        for (ImGuiKey const key : held)
            io.KeysDown[key] = true;
        gui.frame([&] {
            ImGui::SetNextWindowPos({ 40, 30 });
            ImGui::SetNextWindowSize({ 320, 300 });
            ImGui::Begin("view", nullptr, FIXED_WINDOW);
            ui::draw_changelog_view(fonts, notes);
            // Called right after the view is drawn, so the last item is the notes' area.
            if (take_focus)
                ui::KeyboardFocus::focus_last_item();
            ImGui::End();
        });
        auto const children = test_support::HeadlessImGui::children_of(ImGui::FindWindowByName("view"));
        return children.Size == 1 ? children[0] : nullptr;
    }

    ui::Fonts fonts;
    // fonts is declared before gui, so it already exists when this callback assigns it.
    test_support::HeadlessImGui gui { { 920, 584 }, [this](ImFontAtlas& atlas) {
        fonts = ui::Fonts::add_to(atlas);
        // As in the window: the keyboard moves the focus, and each named key is its own index.
        ImGuiIO& io = ImGui::GetIO();
        io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
        for (int key = 0; key < ImGuiKey_COUNT; ++key)
            io.KeyMap[key] = key;
    } };
};

// Sixty bullets, "Line 1" to "Line 60": far more than a 300-point view shows.
std::string long_notes()
{
    std::string notes;
    for (int line = 1; line <= 60; ++line)
        notes += "- Line " + std::to_string(line) + "\n";
    return notes;
}

TEST_F(ChangelogView, BlankLinesAddTenPointsAndLabelsTheirFontSize)
{
    // Two headings give the base: a blank line between them adds 10, and two add 20.
    float const two_headings = notes_height("A\nB\n");
    EXPECT_FLOAT_EQ(notes_height("A\n\nB\n") - two_headings, 10);
    EXPECT_FLOAT_EQ(notes_height("A\n\n\nB\n") - two_headings, 20);
    // Bullets are 14-point, headings 16-point labels.
    EXPECT_FLOAT_EQ(notes_height("A\n- b\n") - two_headings, -2);
    // Spaces alone make a heading, not a blank line.
    EXPECT_FLOAT_EQ(notes_height("A\n   \n"), two_headings);
    EXPECT_FLOAT_EQ(notes_height(""), 0);
}

TEST_F(ChangelogView, CarriageReturnLineEndsLayOutLikeLineFeeds)
{
    std::string_view const plain = "Launcher 0.1.196\n\n- One\n- \n\nNote\n";
    // Once the carriage returns go, the lines are the same, including the empty bullet "- ".
    std::string_view const crlf = "Launcher 0.1.196\r\n\r\n- One\r\n- \r\n\r\nNote\r\n";
    EXPECT_FLOAT_EQ(notes_height(crlf), notes_height(plain));
}

TEST_F(ChangelogView, BulletsAndHeadingsInTheirColoursAndFaces)
{
    std::string_view const heading = "Heading";
    // A 600 × 400 view holds both lines without scrolling or wrapping.
    ImGuiWindow const* area = show_view({ 600, 400 }, std::string("- bullet\n").append(heading).append("\n"));
    ASSERT_NE(area, nullptr);
    int bullet_vertices = 0;
    int heading_vertices = 0;
    extent_of_colour(area, BULLET_COLOUR, &bullet_vertices);
    auto const [low, high] = extent_of_colour(area, HEADING_COLOUR, &heading_vertices);
    EXPECT_EQ(bullet_vertices, 4 * 7); // "•" and "bullet": a quad per visible glyph
    // "Heading" has seven letters, so it also gives seven quads.
    EXPECT_EQ(heading_vertices, 4 * 7);

    // The heading is as wide as in the bold face, not the regular one.
    float const drawn = high.x - low.x;
    float const bold = fonts.bold(16)->CalcTextSizeA(16, 1e9f, 0, heading.data(), heading.data() + heading.size()).x;
    float const regular = fonts.regular(16)->CalcTextSizeA(16, 1e9f, 0, heading.data(), heading.data() + heading.size()).x;
    // The drawn extent spans glyph quads rather than advances, so it is compared by closeness
    // instead of equality.
    EXPECT_LT(std::abs(drawn - bold), std::abs(drawn - regular));
}

TEST_F(ChangelogView, ShortNotesFillTheAreaWithoutAScrollBar)
{
    ImGuiWindow const* area = show_view({ 500, 300 }, "Launcher 0.1.196\n\n- One change.\n");
    ASSERT_NE(area, nullptr);
    ImGuiWindow const* view = ImGui::FindWindowByName("view");
    EXPECT_FLOAT_EQ(area->Size.x, view->WorkRect.GetWidth());
    EXPECT_FLOAT_EQ(area->Size.y, view->WorkRect.GetHeight());
    EXPECT_FALSE(area->ScrollbarY);
    EXPECT_FALSE(area->ScrollbarX);
}

TEST_F(ChangelogView, TallNotesScrollVerticallyAndWrapBesideTheScrollBar)
{
    // The full release notes overflow a 320 × 300 view, so a vertical bar appears, and wrapping
    // keeps the width inside the area.
    ImGuiWindow const* area = show_view({ 320, 300 }, ui::RELEASE_NOTES);
    ASSERT_NE(area, nullptr);
    ImGuiWindow const* view = ImGui::FindWindowByName("view");
    EXPECT_FLOAT_EQ(area->Size.x, view->WorkRect.GetWidth());
    EXPECT_FLOAT_EQ(area->Size.y, view->WorkRect.GetHeight());
    EXPECT_TRUE(area->ScrollbarY);
    EXPECT_FALSE(area->ScrollbarX);
    EXPECT_GT(area->ScrollMax.y, 0);
    EXPECT_EQ(area->ScrollMax.x, 0);

    // Every label wraps inside the area, left of its scroll bar.
    for (ImU32 colour : { BULLET_COLOUR, HEADING_COLOUR }) {
        int vertices = 0;
        auto const [low, high] = extent_of_colour(area, colour, &vertices);
        ASSERT_GT(vertices, 0);
        // One point of slack allows for glyph edges that round past the bound.
        EXPECT_LE(high.x, area->WorkRect.Max.x + 1);
        EXPECT_LT(high.x, area->Pos.x + area->Size.x - area->ScrollbarSizes.x + 1);
    }
}

TEST_F(ChangelogView, DraggingTheNotesScrollsThemAndOnlyADragBegunInThem)
{
    ImGuiIO& io = ImGui::GetIO();
    auto frame_with_pointer = [&](ImVec2 position, bool down) {
        io.MousePos = position;
        io.MouseDown[ImGuiMouseButton_Left] = down;
        return show_view({ 320, 300 }, ui::RELEASE_NOTES);
    };
    // The view covers (40, 30) to (360, 330); its scroll bar runs down its right edge.
    ImGuiWindow const* area = frame_with_pointer({ 200, 250 }, false);
    ASSERT_NE(area, nullptr);
    // More than 120 points of room, so that the 100-point scroll below is not clamped.
    ASSERT_GT(area->ScrollMax.y, 120);
    EXPECT_EQ(area->Scroll.y, 0);

    // Each call runs three frames, so the press and each move are held for three frames.
    frame_with_pointer({ 200, 250 }, true);
    // The scroll follows the pointer's travel: 250 − 150 = 100, then moving back down to 190 gives
    // 100 − 40 = 60.
    frame_with_pointer({ 200, 150 }, true);
    EXPECT_FLOAT_EQ(area->Scroll.y, 100) << "the notes follow the pointer up";
    frame_with_pointer({ 210, 190 }, true);
    EXPECT_FLOAT_EQ(area->Scroll.y, 60) << "and down";
    frame_with_pointer({ 210, 190 }, false);
    // With the button up, the move from 190 to 100 must not scroll.
    frame_with_pointer({ 210, 100 }, false);
    EXPECT_FLOAT_EQ(area->Scroll.y, 60) << "the release ends the drag";

    // A press beside the view, then a drag across it, scrolls nothing.
    frame_with_pointer({ 10, 250 }, false);
    // x 10 lies left of the view's left edge at 40, so the press starts outside it.
    frame_with_pointer({ 10, 250 }, true);
    frame_with_pointer({ 200, 250 }, true);
    frame_with_pointer({ 200, 100 }, true);
    EXPECT_FLOAT_EQ(area->Scroll.y, 60);
    frame_with_pointer({ 200, 100 }, false);
}

TEST_F(ChangelogView, TheScrollBarTakesThePanelsColours)
{
    ImGuiWindow const* area = show_view({ 320, 300 }, ui::RELEASE_NOTES);
    ASSERT_NE(area, nullptr);
    ASSERT_TRUE(area->ScrollbarY);
    float const bar_left = area->Pos.x + area->Size.x - area->ScrollbarSizes.x;
    for (ImU32 colour : { ui::palette::INK, ui::palette::DUSK }) {
        int vertices = 0;
        auto const [low, high] = extent_of_colour(area, colour, &vertices);
        EXPECT_GT(vertices, 0) << std::hex << colour;
        // One point of slack for edge rounding; both colours must lie only in the strip of the
        // bar.
        EXPECT_GE(low.x, bar_left - 1) << std::hex << colour;
    }
}

TEST_F(ChangelogView, ALongLineWrapsAtTheAreaWidth)
{
    std::string const line = "Wide words wrap onto further lines in a narrow view\n";
    // The same line on a single row in the 600-wide window.
    float const one_line = notes_height(line);
    float wrapped = 0;
    gui.frame([&] {
        ImGui::SetNextWindowPos({ 0, 0 });
        // 160 points is narrow enough to break this line at least twice.
        ImGui::SetNextWindowSize({ 160, 500 });
        ImGui::Begin("narrow", nullptr, FIXED_WINDOW);
        float const top = ImGui::GetCursorPosY();
        ui::draw_release_notes(fonts, line);
        wrapped = ImGui::GetCursorPosY() - top;
        ImGui::End();
    });
    // At least three lines of 16 points where one sufficed before.
    EXPECT_GE(wrapped - one_line, 2 * 16);
}

TEST_F(ChangelogView, KeysScrollTheFocusedNotesByALineAPageAndToEitherEnd)
{
    std::string const notes = long_notes();
    ImGuiWindow* area = nullptr;
    // Three frames let the area settle its content size and scroll bar, as show_view does.
    for (int frame = 0; frame < 3; ++frame)
        area = view_frame(notes);
    ASSERT_NE(area, nullptr);
    // A line is the step from one bullet to the next as drawn, a page what the view shows.
    auto const first = test_support::find_text(test_support::painted_texts(), "\u2022  Line 1");
    auto const second = test_support::find_text(test_support::painted_texts(), "\u2022  Line 2");
    ASSERT_TRUE(first && second);
    float const line = second->line_top - first->line_top;
    float const page = area->Size.y;
    float const end = area->ScrollMax.y;
    // More than two pages, so a page step from near either end stays clear of clamping.
    ASSERT_GT(end, 2 * page);

    view_frame(notes, { ImGuiKey_End });
    view_frame(notes);
    EXPECT_EQ(area->Scroll.y, 0) << "the keys do nothing while the notes do not hold the focus";
    // The focus is taken once, and every case below relies on it staying.
    view_frame(notes, {}, true);

    // A place in the notes: from their top or their end, plus lines and pages.
    struct Place {
        bool from_end;
        float lines;
        float pages;
    };
    struct Case {
        char const* name;
        Place start;
        ImGuiKey key;
        Place expected;
    };
    Case const cases[] = {
        { "Down scrolls a line", { false, 0, 0 }, ImGuiKey_DownArrow, { false, 1, 0 } },
        { "Up scrolls back a line", { false, 3, 0 }, ImGuiKey_UpArrow, { false, 2, 0 } },
        { "Page Down scrolls a page", { false, 1, 0 }, ImGuiKey_PageDown, { false, 1, 1 } },
        { "Page Up scrolls back a page", { true, 0, 0 }, ImGuiKey_PageUp, { true, 0, -1 } },
        { "End goes to the end", { false, 2, 0 }, ImGuiKey_End, { true, 0, 0 } },
        { "Home goes to the top", { true, -2, 0 }, ImGuiKey_Home, { false, 0, 0 } },
        { "Up stops at the top", { false, 0, 0 }, ImGuiKey_UpArrow, { false, 0, 0 } },
        { "Page Up stops at the top", { false, 2, 0 }, ImGuiKey_PageUp, { false, 0, 0 } },
        { "Down stops at the end", { true, 0, 0 }, ImGuiKey_DownArrow, { true, 0, 0 } },
        { "Page Down stops at the end", { true, -1, 0 }, ImGuiKey_PageDown, { true, 0, 0 } },
    };
    // For example, {true, -2, 0} is the end less two lines, and {false, 1, 1} is one line plus one
    // page.
    auto scroll_of = [&](Place const& place) { return (place.from_end ? end : 0) + place.lines * line + place.pages * page; };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // The frame after SetScrollY applies the start, and the assert confirms it before the key
        // is pressed.
        ImGui::SetScrollY(area, scroll_of(c.start));
        view_frame(notes);
        ASSERT_FLOAT_EQ(area->Scroll.y, scroll_of(c.start));
        // The key is down for one frame and up for the next, so it acts once and never repeats.
        view_frame(notes, { c.key });
        view_frame(notes);
        EXPECT_FLOAT_EQ(area->Scroll.y, scroll_of(c.expected));
        EXPECT_EQ(ImGui::GetCurrentContext()->NavId, area->ChildId) << "the notes keep the focus";
    }
}

TEST_F(ChangelogView, HoldingDownKeepsScrollingAfterTheUsualRepeatDelay)
{
    std::string const notes = long_notes();
    ImGuiWindow* area = nullptr;
    for (int frame = 0; frame < 3; ++frame)
        area = view_frame(notes);
    ASSERT_NE(area, nullptr);
    view_frame(notes, {}, true);

    // Frames of 1/60 s: the first scrolls a line, the key repeats after 0.25 s
    // and then every 0.05 s, each repeat a line.
    view_frame(notes, { ImGuiKey_DownArrow });
    // After two frames the first press has scrolled one line, and that distance is taken as the
    // line height.
    view_frame(notes, { ImGuiKey_DownArrow });
    float const line = area->Scroll.y;
    ASSERT_GT(line, 0);
    // Ten more frames bring the hold to 12 frames, 0.2 s, still short of the 0.25 s delay.
    for (int frame = 0; frame < 10; ++frame)
        view_frame(notes, { ImGuiKey_DownArrow });
    EXPECT_FLOAT_EQ(area->Scroll.y, line) << "no repeat before the delay";
    // 48 more frames make 60, a full second held. That leaves 0.75 s of repeats at 0.05 s each,
    // about fifteen lines, well over the ten asserted.
    for (int frame = 0; frame < 48; ++frame)
        view_frame(notes, { ImGuiKey_DownArrow });
    float const lines = area->Scroll.y / line;
    EXPECT_GE(lines, 10);
    // A whole number of lines means each repeat moved exactly one line.
    EXPECT_FLOAT_EQ(lines, std::round(lines)) << "whole lines";
}

}
