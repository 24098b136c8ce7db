#include "ui/assets.hpp"
#include "ui/fonts.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

std::vector<unsigned int> code_points(std::string_view text)
{
    std::vector<unsigned int> points;
    char const* cursor = text.data();
    char const* const end = text.data() + text.size();
    while (cursor < end) {
        unsigned int point = 0;
        cursor += ImTextCharFromUtf8(&point, cursor, end);
        points.push_back(point);
    }
    return points;
}

class Fonts : public ::testing::Test {
protected:
    void SetUp() override
    {
        fonts = ui::Fonts::add_to(atlas);
        ASSERT_TRUE(atlas.Build());
    }

    ImFontAtlas atlas;
    ui::Fonts fonts;
};

TEST_F(Fonts, EveryFaceIsInTheAtlasWithEveryGlyphTheTextsUse)
{
    ASSERT_TRUE(fonts.complete());
    std::string texts = "\u2026\u25b6\u2039\u203a\u2022 \u00e9\u00fc\u00df\u0141\u20ac";
    for (char c = 0x20; c < 0x7f; ++c)
        texts += c;
    texts += ui::RELEASE_NOTES;
    for (auto const& image : ui::SPLASH_IMAGES)
        texts += image.title;

    for (ui::FontFace const& face : ui::FONT_FACES) {
        ImFont* font = fonts.get(face.size, face.weight);
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(font->FontSize, face.size);
        for (unsigned int point : code_points(texts)) {
            if (point == '\n')
                continue;
            EXPECT_NE(font->FindGlyphNoFallback(static_cast<ImWchar>(point)), nullptr)
                << "U+" << std::hex << point << " at " << face.size << " points";
        }
    }
    // Anything else is drawn as the replacement character, not as nothing.
    EXPECT_EQ(fonts.regular(16)->FallbackChar, 0xfffd);
    EXPECT_EQ(fonts.regular(16)->FindGlyph(0x4e2d)->Codepoint, 0xfffd);
}

TEST_F(Fonts, BoldIsTheBoldFace)
{
    ImFont* regular = fonts.regular(16);
    ImFont* bold = fonts.bold(16);
    ASSERT_NE(regular, bold);
    EXPECT_EQ(bold->FontSize, regular->FontSize);
    EXPECT_GT(bold->CalcTextSizeA(16, 1e9f, 0, "Changelog").x, regular->CalcTextSizeA(16, 1e9f, 0, "Changelog").x);
}

// Sizes between the faces, and sizes that a weight lacks, pick the nearest
// face of that weight.
TEST_F(Fonts, OtherSizesPickTheNearestFaceOfTheirWeight)
{
    EXPECT_EQ(fonts.regular(14.4f), fonts.regular(14));
    EXPECT_EQ(fonts.bold(18.5f), fonts.bold(20));
    EXPECT_EQ(fonts.regular(1), fonts.regular(13));
    EXPECT_EQ(fonts.regular(200), fonts.regular(27));
    EXPECT_EQ(fonts.regular(20)->FontSize, 23);
    EXPECT_EQ(fonts.bold(13), fonts.bold(16));
    EXPECT_EQ(fonts.bold(27), fonts.bold(20));
}

TEST_F(Fonts, TheRegularDefaultSizeIsTheFirstFontOfAnEmptyAtlas)
{
    ASSERT_FALSE(atlas.Fonts.empty());
    EXPECT_EQ(atlas.Fonts[0], fonts.regular(ui::DEFAULT_FONT_SIZE));
    EXPECT_EQ(atlas.Fonts.Size, static_cast<int>(ui::FONT_FACES.size()));
}

TEST_F(Fonts, AreFoundAgainInTheAtlas)
{
    ui::Fonts const found = ui::Fonts::find_in(atlas);
    ASSERT_TRUE(found.complete());
    for (ui::FontFace const& face : ui::FONT_FACES)
        EXPECT_EQ(found.get(face.size, face.weight), fonts.get(face.size, face.weight));

    // Also before the atlas is built, and next to fonts of others.
    ImFontAtlas other;
    ImFont* proggy = other.AddFontDefault();
    ui::Fonts const added = ui::Fonts::add_to(other);
    ui::Fonts const unbuilt = ui::Fonts::find_in(other);
    ASSERT_TRUE(unbuilt.complete());
    EXPECT_EQ(unbuilt.bold(20), added.bold(20));
    EXPECT_NE(unbuilt.regular(13), proggy);
}

TEST(FontsMissing, GiveNoFontSoImGuiUsesItsCurrentOne)
{
    ImFontAtlas atlas;
    atlas.AddFontDefault();
    ui::Fonts const fonts = ui::Fonts::find_in(atlas);
    EXPECT_FALSE(fonts.complete());
    EXPECT_EQ(fonts.regular(16), nullptr);
    EXPECT_EQ(fonts.bold(16), nullptr);
}

}
