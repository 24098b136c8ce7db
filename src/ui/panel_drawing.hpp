#pragma once

// The building blocks of the hand-laid central panel: its palette, text
// painted at an anchor point, buttons in the panel's own look, and child
// areas placed at a fixed rectangle.

#include <imgui.h>

#include <cfloat>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ui {

namespace palette {
inline constexpr ImU32 CREAM = IM_COL32(0xfa, 0xf0, 0xe8, 0xff);
inline constexpr ImU32 LAVENDER = IM_COL32(0xbf, 0x92, 0xfa, 0xff);
inline constexpr ImU32 INK = IM_COL32(0x29, 0x14, 0x38, 0xff);
inline constexpr ImU32 PLUM = IM_COL32(0x2b, 0x17, 0x3d, 0xff);
inline constexpr ImU32 LILAC = IM_COL32(0xc2, 0xa0, 0xcc, 0xff);
inline constexpr ImU32 MIST = IM_COL32(0xcb, 0xbb, 0xe0, 0xff);
inline constexpr ImU32 DUSK = IM_COL32(0x69, 0x4a, 0x83, 0xff);
}

// The most characters one drawn text may hold. Dear ImGui gives every glyph
// four vertices, and a draw list with more than 65,536 of them aborts the
// program, so no text from outside reaches it whole.
inline constexpr std::size_t MAX_DRAWN_CHARACTERS = 8'000;

// `text` on one line of at most `width` points in `font` at `size`, cut and
// ended with "…" when it is wider or longer than MAX_DRAWN_CHARACTERS.
std::string fit_line(ImFont const& font, float size, std::string_view text, float width);

// The part of `text` that shows in at most `max_lines` lines of `width`
// points, wrapped the way Dear ImGui wraps labels: the whole lines that fit,
// joined by line feeds, the last one ending in "…" when anything was left
// out. Holds at most MAX_DRAWN_CHARACTERS characters of `text`.
std::string fit_wrapped_text(ImFont const& font, float size, std::string_view text, float width,
    std::size_t max_lines);

// Which point of a text's box lies on the given position.
enum class TextAnchor { left_top, left_centre, left_bottom, right_top };

// Draws one line of text into `list` with the font at its own size, cut to
// `max_width` points as fit_line cuts it. Painted text takes no input and
// keeps its colour in a disabled scope.
void paint_text(ImDrawList& list, ImFont* font, ImVec2 position, TextAnchor anchor, ImU32 colour,
    std::string_view text, float max_width = FLT_MAX);

// `colour` mixed with `other` by `amount` (0 keeps colour, 1 gives other).
ImU32 mix_colours(ImU32 colour, ImU32 other, float amount);

struct ButtonLook {
    ImFont* font = nullptr;
    ImU32 text = palette::CREAM;
    // Also drawn while hovered and held, shaded slightly towards the text.
    ImU32 fill = palette::PLUM;
    // No outline when absent.
    std::optional<ImU32> stroke;
    // Dear ImGui's own frame rounding when absent.
    std::optional<float> rounding;
};

// A button of exactly `size` at the layout cursor, its label centred. True in
// the frame in which it is clicked.
bool panel_button(char const* label, ImVec2 size, ButtonLook const& look);

// A child window covering min to max, laid out top-down from its top-left
// corner with no padding, no background and no scrolling; it clips what is
// drawn in it. Draw into it while the object lives and visible() holds.
// `extra_flags` adds to the child window's flags.
class ChildArea {
public:
    ChildArea(char const* id, ImVec2 min, ImVec2 max, ImGuiWindowFlags extra_flags = ImGuiWindowFlags_None);
    ~ChildArea();
    ChildArea(ChildArea const&) = delete;
    ChildArea& operator=(ChildArea const&) = delete;

    [[nodiscard]] bool visible() const { return m_visible; }

private:
    bool m_visible;
};

// Hover text for the last item, wrapped to a readable width and cut to the
// lines that fit on the screen.
void hover_text(std::string_view text);

}
