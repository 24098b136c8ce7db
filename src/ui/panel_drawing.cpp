/*
 * Fits text into a width, a line count and a character cap, and draws the panel's own widgets with
 * Dear ImGui. start_that_fits walks the UTF-8 text one character at a time, summing glyph
 * advances; with_ellipsis, fit_line and fit_wrapped_text cut text with it and end cut text in "…".
 * paint_text places one fitted line by its anchor, and hover_text shows fit_wrapped_text's result
 * in a tooltip. ChildArea pairs BeginChild in its constructor with EndChild in its destructor.
 */
#include "ui/panel_drawing.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <utility>
#include <vector>

namespace ui {

namespace {

constexpr float HOVER_TEXT_WIDTH = 420;
// Fractions of the way from a button's fill towards its text colour, while hovered and while held.
constexpr float HOVERED_SHADE = 0.12f;
constexpr float HELD_SHADE = 0.22f;
constexpr std::string_view ELLIPSIS = "\u2026";

bool is_blank(char character)
{
    return character == ' ' || character == '\t';
}

struct Character {
    unsigned int code_point = 0;
    // In bytes.
    std::size_t length = 0;
};

// The character that `text` begins with. An invalid byte counts as one
// character, as Dear ImGui reads it.
Character first_character(std::string_view text)
{
    Character character;
    int const length = ImTextCharFromUtf8(&character.code_point, text.data(), text.data() + text.size());
    // The clamp keeps each step between one byte and the bytes left, so loops that advance by it
    // always move and never pass the end; text must not be empty.
    character.length = std::clamp<std::size_t>(static_cast<std::size_t>(length), 1, text.size());
    return character;
}

// The longest start of `text` no wider than `width` and of at most
// `max_characters` characters, and whether that is all of it.
std::pair<std::string_view, bool> start_that_fits(ImFont const& font, float size, std::string_view text,
    float width, std::size_t max_characters)
{
    // Advances are stored at the font's own size; e.g. drawing at 13 with a 26-point font halves
    // each one.
    float const scale = size / font.FontSize;
    float used = 0;
    std::size_t end = 0;
    for (std::size_t characters = 0; end < text.size(); ++characters) {
        Character const character = first_character(text.substr(end));
        used += font.GetCharAdvance(static_cast<ImWchar>(character.code_point)) * scale;
        // Stops before the character that overflows: with width 10 and advances of 4, the third
        // brings used to 12, so two characters are kept. A max_characters of 0 gives an empty
        // start.
        if (used > width || characters == max_characters)
            return { text.substr(0, end), false };
        end += character.length;
    }
    return { text, true };
}

// `line` cut so that it and a closing "…" fit into `width` and hold at most
// MAX_DRAWN_CHARACTERS characters together.
std::string with_ellipsis(ImFont const& font, float size, std::string_view line, float width)
{
    float const ellipsis_width
        = font.CalcTextSizeA(size, FLT_MAX, 0, ELLIPSIS.data(), ELLIPSIS.data() + ELLIPSIS.size()).x;
    // The ellipsis takes its own width and one of the character slots, so the kept start plus "…"
    // stays within both limits.
    std::string_view kept
        = start_that_fits(font, size, line, width - ellipsis_width, MAX_DRAWN_CHARACTERS - 1).first;
    // Trailing blanks go so that the ellipsis sits right after the last word.
    while (!kept.empty() && is_blank(kept.back()))
        kept.remove_suffix(1);
    return std::string(kept).append(ELLIPSIS);
}

}

std::string fit_line(ImFont const& font, float size, std::string_view text, float width)
{
    auto const [start, whole] = start_that_fits(font, size, text, width, MAX_DRAWN_CHARACTERS);
    if (whole)
        return std::string(text);
    return with_ellipsis(font, size, start, width);
}

std::string fit_wrapped_text(ImFont const& font, float size, std::string_view text, float width,
    std::size_t max_lines)
{
    // Only so much of the text can show, with an ellipsis after it when there
    // is more; the rest is never measured.
    auto const [shown, whole] = start_that_fits(font, size, text, FLT_MAX, MAX_DRAWN_CHARACTERS);
    bool cut = !whole;
    // A text over the cap is taken one character shorter still, leaving a slot for the ellipsis
    // that with_ellipsis adds.
    text = whole ? shown : start_that_fits(font, size, text, FLT_MAX, MAX_DRAWN_CHARACTERS - 1).first;

    float const scale = size / font.FontSize;
    std::vector<std::string_view> lines;
    std::size_t position = 0;
    while (position < text.size()) {
        // Reaching max_lines with text left marks the result cut; with max_lines 0 a non-empty
        // text becomes a lone "…".
        if (lines.size() == max_lines) {
            cut = true;
            break;
        }
        // find gives npos when no line feed is left, and min turns that into the text's end.
        std::size_t const paragraph_end = std::min(text.find('\n', position), text.size());
        char const* const begin = text.data() + position;
        char const* const paragraph = text.data() + paragraph_end;
        std::size_t line_end = static_cast<std::size_t>(
            font.CalcWordWrapPositionA(scale, begin, paragraph, width) - text.data());
        // Too narrow for even one character: show one all the same, as Dear
        // ImGui does.
        if (line_end == position && position < paragraph_end)
            line_end = position + first_character(text.substr(position)).length;
        lines.push_back(text.substr(position, line_end - position));
        position = line_end;
        // A wrapped line drops the blanks after it, and with them a line
        // feed that follows.
        while (position < paragraph_end && is_blank(text[position]))
            ++position;
        // Consumes the line feed that ends a paragraph, so "a\n\nb" gives the lines "a", "" and
        // "b".
        if (position == paragraph_end && paragraph_end < text.size())
            ++position;
    }
    if (lines.empty())
        return cut ? std::string(ELLIPSIS) : std::string();

    std::string fitted;
    for (std::size_t index = 0; index + 1 < lines.size(); ++index)
        fitted.append(lines[index]).append("\n");
    // Only the last kept line carries the ellipsis, cut again so that it and "…" fit the width.
    if (cut)
        fitted += with_ellipsis(font, size, lines.back(), width);
    else
        fitted += lines.back();
    return fitted;
}

void paint_text(ImDrawList& list, ImFont* font, ImVec2 position, TextAnchor anchor, ImU32 colour,
    std::string_view text, float max_width)
{
    if (font == nullptr)
        font = ImGui::GetFont();
    std::string const shown = fit_line(*font, font->FontSize, text, max_width);
    char const* const begin = shown.data();
    char const* const end = shown.data() + shown.size();
    // Measured after fitting, so the anchoring uses the width actually drawn.
    ImVec2 const size = font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, begin, end);
    switch (anchor) {
    case TextAnchor::left_top:
        break;
    case TextAnchor::left_centre:
        // E.g. a 20-point-high line anchored at y 26 starts at y 16.
        position.y -= size.y * 0.5f;
        break;
    case TextAnchor::left_bottom:
        position.y -= size.y;
        break;
    case TextAnchor::right_top:
        position.x -= size.x;
        break;
    }
    list.AddText(font, font->FontSize, position, colour, begin, end);
}

ImU32 mix_colours(ImU32 colour, ImU32 other, float amount)
{
    ImVec4 const from = ImGui::ColorConvertU32ToFloat4(colour);
    ImVec4 const to = ImGui::ColorConvertU32ToFloat4(other);
    // Linear in each channel, alpha included, on 0–1 floats: a 0.12 mix from 0 to 1 gives 0.12.
    auto mix = [amount](float a, float b) { return a + (b - a) * amount; };
    return ImGui::ColorConvertFloat4ToU32(
        ImVec4(mix(from.x, to.x), mix(from.y, to.y), mix(from.z, to.z), mix(from.w, to.w)));
}

bool panel_button(char const* label, ImVec2 size, ButtonLook const& look)
{
    ImGui::PushFont(look.font != nullptr ? look.font : ImGui::GetFont());
    ImGui::PushStyleColor(ImGuiCol_Text, look.text);
    ImGui::PushStyleColor(ImGuiCol_Button, look.fill);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, mix_colours(look.fill, look.text, HOVERED_SHADE));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, mix_colours(look.fill, look.text, HELD_SHADE));
    // With no stroke both the border colour and the border size are 0, so no outline is drawn.
    ImGui::PushStyleColor(ImGuiCol_Border, look.stroke.value_or(0));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, look.stroke ? 1.0f : 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, look.rounding.value_or(ImGui::GetStyle().FrameRounding));
    bool const pressed = ImGui::Button(label, size);
    // Dear ImGui's keyboard navigation reads Escape as cancelling the press
    // of the button held with the pointer. Here Escape only leaves the
    // changelog, and a press in the same frame still counts.
    if (ImGui::IsItemActive())
        ImGui::GetCurrentContext()->ActiveIdUsingNavInputMask |= 1u << ImGuiNavInput_Cancel;
    // These counts must match the two variables and five colours pushed above.
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(5);
    ImGui::PopFont();
    return pressed;
}

ChildArea::ChildArea(char const* id, ImVec2 min, ImVec2 max, ImGuiWindowFlags extra_flags)
{
    ImGui::SetCursorScreenPos(min);
    ImGuiWindowFlags const flags = ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse
        | ImGuiWindowFlags_NoBackground | extra_flags;
    // BeginChild's result only says whether to draw; EndChild must follow either way, which the
    // destructor does.
    m_visible = ImGui::BeginChild(id, ImVec2(max.x - min.x, max.y - min.y), false, flags);
}

ChildArea::~ChildArea()
{
    ImGui::EndChild();
}

void hover_text(std::string_view text)
{
    if (!ImGui::IsItemHovered())
        return;
    ImGui::PushStyleColor(ImGuiCol_PopupBg, palette::INK);
    ImGui::PushStyleColor(ImGuiCol_Border, palette::DUSK);
    ImGui::BeginTooltip();
    ImGuiStyle const& style = ImGui::GetStyle();
    // Display height less padding above and below: at 720 points with padding 8 and safe area 3,
    // 698 remain, which gives 41 lines at 17 points each.
    float const screen_room
        = ImGui::GetIO().DisplaySize.y - 2 * (style.WindowPadding.y + style.DisplaySafeAreaPadding.y);
    auto const lines = static_cast<std::size_t>(std::max(1.0f, screen_room / ImGui::GetTextLineHeight()));
    std::string const shown = fit_wrapped_text(*ImGui::GetFont(), ImGui::GetFontSize(), text, HOVER_TEXT_WIDTH, lines);
    ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
    ImGui::EndTooltip();
    ImGui::PopStyleColor(2);
}

}
