/*
 * Checks ui::fit_wrapped_text and ui::fit_line against Dear ImGui's default font in a headless GUI
 * context. It covers wrapping at spaces or inside long words, the line limit, the ellipsis that
 * ends a cut text, and the MAX_DRAWN_CHARACTERS cap.
 */
#include "ui/panel_drawing.hpp"

#include "support/headless_imgui.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// Dear ImGui's own font, in which every character is 7 points wide.
class FittedText : public testing::Test {
protected:
    [[nodiscard]] ImFont const& font() const { return *ImGui::GetIO().Fonts->Fonts[0]; }
    [[nodiscard]] float size() const { return font().FontSize; }
    // Ten of the font's 7-point characters: 10 × 7 = 70.
    static constexpr float TEN_CHARACTERS = 70;

    // The headless context has to exist before font() is called, because the font is read from the
    // current context's atlas.
    test_support::HeadlessImGui gui { { 920, 584 } };
};

TEST_F(FittedText, WrapsIntoWholeLinesAndEndsACutTextInAnEllipsis)
{
    struct Case {
        std::string_view text;
        std::size_t max_lines;
        std::string_view fitted;
    };
    // With room for ten characters per line, "abcdefghijklmnop" breaks after its tenth character.
    // On one line it keeps nine characters and adds the ellipsis. A trailing newline adds no empty
    // line, and the run of spaces at a wrap is dropped.
    Case const cases[] = {
        { "", 2, "" },
        { "short", 2, "short" },
        { "one two three four", 2, "one two\nthree four" },
        { "one two three four", 1, "one two\u2026" },
        { "abcdefghijklmnop", 3, "abcdefghij\nklmnop" },
        { "abcdefghijklmnop", 1, "abcdefghi\u2026" },
        { "a\n\nb", 3, "a\n\nb" },
        { "a\n\nb", 2, "a\n\u2026" },
        { "line\n", 1, "line" },
        { "one two     three", 2, "one two\nthree" },
    };
    for (Case const& c : cases)
        EXPECT_EQ(ui::fit_wrapped_text(font(), size(), c.text, TEN_CHARACTERS, c.max_lines), c.fitted)
            << testing::PrintToString(std::string(c.text)) << " in " << c.max_lines;
}

TEST_F(FittedText, NeverHoldsMoreThanTheDrawnCharacterLimit)
{
    // The text is three times the cap, and the width and line count are too large to matter, so
    // only the cap cuts it.
    std::string const text(ui::MAX_DRAWN_CHARACTERS * 3, 'x');
    std::string const wrapped = ui::fit_wrapped_text(font(), size(), text, 1e9f, 1000);
    EXPECT_EQ(wrapped, std::string(ui::MAX_DRAWN_CHARACTERS - 1, 'x') + "\u2026");
    std::string const line = ui::fit_line(font(), size(), text, 1e9f);
    EXPECT_EQ(line, wrapped);
}

TEST_F(FittedText, OneLineIsCutOnlyWhenWider)
{
    EXPECT_EQ(ui::fit_line(font(), size(), "ten chars!", TEN_CHARACTERS), "ten chars!");
    EXPECT_EQ(ui::fit_line(font(), size(), "eleven char", TEN_CHARACTERS), "eleven ch\u2026");
    EXPECT_EQ(ui::fit_line(font(), size(), "abc", 3), "\u2026") << "no room for any of it";
}

}
