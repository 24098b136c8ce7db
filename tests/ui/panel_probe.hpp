#pragma once

// Points of the launcher window at its default size, 920 × 584, and checks of
// what the last frame drew there.

#include "support/drawn_frame.hpp"
#include "ui/panel_drawing.hpp"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace panel_probe {

using test_support::PaintedText;

// Middles of the controls at the default window size.
inline ImVec2 const TOGGLE { 843, 26 };
inline ImVec2 const PREVIOUS_ARROW { 833, 407.5f };
inline ImVec2 const NEXT_ARROW { 877, 407.5f };
inline ImVec2 const PLAY { 92, 479.5f };
inline ImVec2 const STATUS_LINE { 230, 484 };
inline ImVec2 const PICKER { 254, 551 };
inline ImVec2 const PLAY_SELECTED { 829, 551 };

inline bool dimmed(ImU32 colour)
{
    return (colour >> IM_COL32_A_SHIFT) < 0xff;
}

// Every text of the last frame whose glyphs are `text`.
inline std::vector<PaintedText> texts_reading(std::string_view text)
{
    std::vector<PaintedText> found;
    for (PaintedText const& painted : test_support::painted_texts())
        if (painted.glyphs == test_support::without_spaces(text))
            found.push_back(painted);
    return found;
}

inline std::optional<PaintedText> text_reading(std::string_view text)
{
    auto const found = texts_reading(text);
    if (found.empty())
        return std::nullopt;
    return found.front();
}

// The text drawn once, in the colour and size, inside the rectangle.
inline void expect_text_inside(std::string_view text, ImU32 colour, float size, ImRect const& area)
{
    SCOPED_TRACE(text);
    auto const found = texts_reading(text);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].colour, colour);
    EXPECT_EQ(found[0].size(), size);
    EXPECT_TRUE(area.Contains(found[0].box)) << found[0].box.Min.x << "," << found[0].box.Min.y << " "
                                             << found[0].box.Max.x << "," << found[0].box.Max.y;
}

// The text drawn once, in the colour and size, as one line whose box, by the
// font's own measure, has its `anchor` point at `point`.
inline void expect_text_at(std::string_view text, ImU32 colour, float size, ImVec2 point, ui::TextAnchor anchor)
{
    SCOPED_TRACE(text);
    auto const found = texts_reading(text);
    ASSERT_EQ(found.size(), 1u);
    PaintedText const& painted = found[0];
    EXPECT_EQ(painted.colour, colour);
    ASSERT_EQ(painted.size(), size);
    ImVec2 const extent = painted.font->CalcTextSizeA(size, FLT_MAX, 0, text.data(), text.data() + text.size());
    ImVec2 top_left = point;
    if (anchor == ui::TextAnchor::left_centre)
        top_left.y -= extent.y / 2;
    else if (anchor == ui::TextAnchor::left_bottom)
        top_left.y -= extent.y;
    else if (anchor == ui::TextAnchor::right_top)
        top_left.x -= extent.x;
    ImRect const line(top_left, ImVec2(top_left.x + extent.x, top_left.y + extent.y));
    // Glyphs sit inside their line, a little in from its ends.
    ImRect const box = painted.box;
    EXPECT_GE(box.Min.x, line.Min.x - 1);
    EXPECT_LE(box.Min.x, line.Min.x + 3);
    EXPECT_LE(box.Max.x, line.Max.x + 1);
    EXPECT_GE(box.Max.x, line.Max.x - 4);
    EXPECT_GE(box.Min.y, line.Min.y - 1);
    EXPECT_LE(box.Max.y, line.Max.y + 1);
}

// The colours of an axis-aligned quad from min to max drawn in the last
// frame, corners clockwise from the top left; nothing when there is none.
inline std::optional<std::array<ImU32, 4>> quad_colours(ImVec2 min, ImVec2 max)
{
    ImDrawData const* data = ImGui::GetDrawData();
    for (int list_index = 0; data != nullptr && list_index < data->CmdListsCount; ++list_index) {
        ImVector<ImDrawVert> const& vertices = data->CmdLists[list_index]->VtxBuffer;
        for (int index = 0; index + 3 < vertices.Size; ++index) {
            ImVec2 const corners[] = { min, ImVec2(max.x, min.y), max, ImVec2(min.x, max.y) };
            bool matches = true;
            for (int corner = 0; corner < 4 && matches; ++corner)
                matches = vertices[index + corner].pos.x == corners[corner].x
                    && vertices[index + corner].pos.y == corners[corner].y;
            if (matches)
                return std::array<ImU32, 4> { vertices[index].col, vertices[index + 1].col, vertices[index + 2].col,
                    vertices[index + 3].col };
        }
    }
    return std::nullopt;
}

// Whether a plain rectangle of the colour (four corners of one colour,
// clockwise from the top left) covers the point.
inline bool filled_at(ImU32 colour, ImVec2 point)
{
    ImDrawData const* data = ImGui::GetDrawData();
    for (int list_index = 0; data != nullptr && list_index < data->CmdListsCount; ++list_index) {
        ImVector<ImDrawVert> const& vertices = data->CmdLists[list_index]->VtxBuffer;
        for (int index = 0; index + 3 < vertices.Size; ++index) {
            ImDrawVert const* corner = &vertices[index];
            bool const one_colour = corner[0].col == colour && corner[1].col == colour && corner[2].col == colour
                && corner[3].col == colour;
            bool const rectangle = corner[1].pos.x == corner[2].pos.x && corner[1].pos.y == corner[0].pos.y
                && corner[3].pos.x == corner[0].pos.x && corner[3].pos.y == corner[2].pos.y;
            if (one_colour && rectangle && ImRect(corner[0].pos, corner[2].pos).Contains(point))
                return true;
        }
    }
    return false;
}

inline bool popup_open()
{
    return ImGui::GetCurrentContext()->OpenPopupStack.Size > 0;
}

}
