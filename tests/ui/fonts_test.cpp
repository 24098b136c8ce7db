/*
 * Checks the launcher's font faces against Dear ImGui atlases. The fixture adds every face to an
 * empty atlas and builds it, and the tests then check four things: that each face is present, that
 * sizes and weights are looked up as the UI asks for them, that each face has every glyph the UI's
 * texts use, and that find_in recovers the same fonts from an atlas, built or not. The second half
 * checks the saved atlas image. Saving and loading it, or loading the image embedded at build
 * time, must give an atlas identical to rasterising the fonts, down to texture bytes and glyph
 * tables. A damaged or mismatched image must leave the atlas unbuilt.
 */
#include "ui/assets.hpp"
#include "ui/font_atlas_image.hpp"
#include "ui/fonts.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Decodes UTF-8 text into code points. ImTextCharFromUtf8 writes one point and returns how many
// bytes it read, so the cursor moves by one to four bytes per point. A two-byte accented letter
// becomes one entry.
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

// add_to runs before Build because Build only rasterises fonts already added. The ASSERT in SetUp
// stops the test at once if building fails.
class Fonts : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The atlas is empty here, so the launcher's faces are its only fonts, in the order add_to
        // adds them.
        fonts = ui::Fonts::add_to(atlas);
        ASSERT_TRUE(atlas.Build());
    }

    ImFontAtlas atlas;
    ui::Fonts fonts;
};

// Gathers every text the UI can draw: a handful of non-ASCII symbols and letters, all printable
// ASCII, the release notes and the splash titles. Each face must hold a real glyph for every code
// point in them.
TEST_F(Fonts, EveryFaceIsInTheAtlasWithEveryGlyphTheTextsUse)
{
    ASSERT_TRUE(fonts.complete());
    std::string texts = "\u2026\u25b6\u2039\u203a\u2022 \u00e9\u00fc\u00df\u0141\u20ac";
    // Runs from 0x20 to 0x7e. The test stops at 0x7f, so a signed char never has to go past its
    // maximum.
    for (char c = 0x20; c < 0x7f; ++c)
        texts += c;
    texts += ui::RELEASE_NOTES;
    for (auto const& image : ui::SPLASH_IMAGES)
        texts += image.title;

    for (ui::FontFace const& face : ui::FONT_FACES) {
        ImFont* font = fonts.get(face.size, face.weight);
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(font->FontSize, face.size);
        // Line breaks in the release notes start a new line rather than drawing a glyph, so
        // newline is skipped.
        for (unsigned int point : code_points(texts)) {
            if (point == '\n')
                continue;
            // FindGlyphNoFallback gives null for a missing point. FindGlyph would hide the gap by
            // returning the fallback glyph.
            EXPECT_NE(font->FindGlyphNoFallback(static_cast<ImWchar>(point)), nullptr)
                << "U+" << std::hex << point << " at " << face.size << " points";
        }
    }
    // Anything else is drawn as the replacement character, not as nothing.
    EXPECT_EQ(fonts.regular(16)->FallbackChar, 0xfffd);
    // A code point the faces do not hold comes back as the fallback glyph, whose Codepoint is
    // 0xfffd.
    EXPECT_EQ(fonts.regular(16)->FindGlyph(0x4e2d)->Codepoint, 0xfffd);
}

TEST_F(Fonts, BoldIsTheBoldFace)
{
    ImFont* regular = fonts.regular(16);
    ImFont* bold = fonts.bold(16);
    ASSERT_NE(regular, bold);
    EXPECT_EQ(bold->FontSize, regular->FontSize);
    // A max width of 1e9 and a wrap width of 0 let the word be measured on one line without
    // clipping. The bold face must be wider at the same size.
    EXPECT_GT(bold->CalcTextSizeA(16, 1e9f, 0, "Changelog").x, regular->CalcTextSizeA(16, 1e9f, 0, "Changelog").x);
}

// Sizes between the faces, and sizes that a weight lacks, pick the nearest
// face of that weight.
TEST_F(Fonts, OtherSizesPickTheNearestFaceOfTheirWeight)
{
    // 14.4 is 0.4 from the 14-point face, so it rounds to that face.
    EXPECT_EQ(fonts.regular(14.4f), fonts.regular(14));
    // Bold 18.5 lies 1.5 from the 20-point face, and the test requires that to beat any smaller
    // bold face.
    EXPECT_EQ(fonts.bold(18.5f), fonts.bold(20));
    // Sizes outside the range clamp: anything below the smallest regular face gets the 13-point
    // one, and anything above the largest gets the 27-point one.
    EXPECT_EQ(fonts.regular(1), fonts.regular(13));
    EXPECT_EQ(fonts.regular(200), fonts.regular(27));
    // There is no regular 20-point face, and the face picked for it is 23 points tall: the nearest
    // regular face, not the bold 20.
    EXPECT_EQ(fonts.regular(20)->FontSize, 23);
    // The bold weight has no 13- or 27-point face, so those sizes fall to the nearest bold faces,
    // 16 and 20.
    EXPECT_EQ(fonts.bold(13), fonts.bold(16));
    EXPECT_EQ(fonts.bold(27), fonts.bold(20));
}

// Dear ImGui draws with Fonts[0] when no default font is set. The regular face at
// DEFAULT_FONT_SIZE must therefore be added first, and the atlas holds exactly one font per face.
TEST_F(Fonts, TheRegularDefaultSizeIsTheFirstFontOfAnEmptyAtlas)
{
    ASSERT_FALSE(atlas.Fonts.empty());
    EXPECT_EQ(atlas.Fonts[0], fonts.regular(ui::DEFAULT_FONT_SIZE));
    EXPECT_EQ(atlas.Fonts.Size, static_cast<int>(ui::FONT_FACES.size()));
}

TEST_F(Fonts, AreFoundAgainInTheAtlas)
{
    // find_in on the built fixture atlas must return the very ImFont pointers that add_to
    // returned.
    ui::Fonts const found = ui::Fonts::find_in(atlas);
    ASSERT_TRUE(found.complete());
    for (ui::FontFace const& face : ui::FONT_FACES)
        EXPECT_EQ(found.get(face.size, face.weight), fonts.get(face.size, face.weight));

    // Also before the atlas is built, and next to fonts of others.
    ImFontAtlas other;
    // AddFontDefault puts Dear ImGui's own 13-pixel font first. Choosing a font by size alone
    // would therefore pick it for regular(13), which is what the last check rules out.
    ImFont* proggy = other.AddFontDefault();
    ui::Fonts const added = ui::Fonts::add_to(other);
    // The other atlas is never built, so the lookup cannot rely on anything Build fills in.
    ui::Fonts const unbuilt = ui::Fonts::find_in(other);
    ASSERT_TRUE(unbuilt.complete());
    EXPECT_EQ(unbuilt.bold(20), added.bold(20));
    EXPECT_NE(unbuilt.regular(13), proggy);
}

// In an atlas that only holds Dear ImGui's default font, find_in reports an incomplete set and
// gives null for every lookup.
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

namespace font_atlas_files {
// Declared extern, the image's bytes are linked in from elsewhere in the program.
extern std::span<unsigned char const> const launcher_font_atlas;
}

namespace {

// Compares everything a loaded atlas must reproduce. The ASSERTs on sizes come before each memcmp
// so that the comparisons never read past the shorter buffer. ASSERT failing here returns from
// this helper only, and the calling test goes on.
void expect_same_atlas(ImFontAtlas const& expected, ImFontAtlas const& actual)
{
    ASSERT_TRUE(actual.IsBuilt());
    ASSERT_EQ(actual.TexWidth, expected.TexWidth);
    ASSERT_EQ(actual.TexHeight, expected.TexHeight);
    EXPECT_EQ(actual.TexUvScale.x, expected.TexUvScale.x);
    EXPECT_EQ(actual.TexUvScale.y, expected.TexUvScale.y);
    EXPECT_EQ(actual.TexUvWhitePixel.x, expected.TexUvWhitePixel.x);
    EXPECT_EQ(actual.TexUvWhitePixel.y, expected.TexUvWhitePixel.y);
    // TexUvLines is a fixed-size array, so sizeof covers all of its entries.
    EXPECT_EQ(std::memcmp(actual.TexUvLines, expected.TexUvLines, sizeof expected.TexUvLines), 0);
    ASSERT_NE(actual.TexPixelsAlpha8, nullptr);
    // The Alpha8 texture has one byte per pixel, so it is width times height bytes. Both sides are
    // widened to size_t before the multiply.
    EXPECT_EQ(std::memcmp(actual.TexPixelsAlpha8, expected.TexPixelsAlpha8,
                  static_cast<size_t>(expected.TexWidth) * static_cast<size_t>(expected.TexHeight)),
        0)
        << "the texture differs";
    // Only the placement of the custom rectangles is compared, not their sizes.
    ASSERT_EQ(actual.CustomRects.Size, expected.CustomRects.Size);
    for (int index = 0; index < expected.CustomRects.Size; ++index) {
        EXPECT_EQ(actual.CustomRects[index].X, expected.CustomRects[index].X);
        EXPECT_EQ(actual.CustomRects[index].Y, expected.CustomRects[index].Y);
    }
    ASSERT_EQ(actual.Fonts.Size, expected.Fonts.Size);
    for (int index = 0; index < expected.Fonts.Size; ++index) {
        ImFont const& want = *expected.Fonts[index];
        ImFont const& got = *actual.Fonts[index];
        // Names the font in every failure below, since the fonts are otherwise told apart only by
        // index.
        SCOPED_TRACE(want.GetDebugName());
        EXPECT_STREQ(got.GetDebugName(), want.GetDebugName());
        EXPECT_EQ(got.FontSize, want.FontSize);
        EXPECT_EQ(got.Ascent, want.Ascent);
        EXPECT_EQ(got.Descent, want.Descent);
        EXPECT_EQ(got.FallbackChar, want.FallbackChar);
        EXPECT_EQ(got.EllipsisChar, want.EllipsisChar);
        EXPECT_EQ(got.FallbackAdvanceX, want.FallbackAdvanceX);
        EXPECT_EQ(got.MetricsTotalSurface, want.MetricsTotalSurface);
        ASSERT_EQ(got.Glyphs.Size, want.Glyphs.Size);
        // A byte-for-byte comparison of the whole glyph arrays, made after the Size assertion
        // above has shown they have the same length.
        EXPECT_EQ(std::memcmp(got.Glyphs.Data, want.Glyphs.Data, sizeof(ImFontGlyph) * static_cast<size_t>(want.Glyphs.Size)), 0)
            << "the glyphs differ";
        ASSERT_EQ(got.IndexAdvanceX.Size, want.IndexAdvanceX.Size);
        EXPECT_EQ(std::memcmp(got.IndexAdvanceX.Data, want.IndexAdvanceX.Data, sizeof(float) * static_cast<size_t>(want.IndexAdvanceX.Size)), 0);
        ASSERT_EQ(got.IndexLookup.Size, want.IndexLookup.Size);
        EXPECT_EQ(std::memcmp(got.IndexLookup.Data, want.IndexLookup.Data, sizeof(ImWchar) * static_cast<size_t>(want.IndexLookup.Size)), 0);
    }
}

// Gives the embedded bytes as a span of std::uint8_t, the element type the other images in these
// tests use.
std::span<std::uint8_t const> built_image()
{
    return { font_atlas_files::launcher_font_atlas.data(), font_atlas_files::launcher_font_atlas.size() };
}

}

// What a start copies from the image that the build made is the atlas that
// rasterising the fonts makes, to the last pixel and glyph.
TEST(FontAtlasImage, LoadsTheAtlasThatRasterisingMakes)
{
    ImFontAtlas rasterised;
    ui::rasterise_font_atlas(rasterised);
    ASSERT_TRUE(rasterised.IsBuilt());

    ImFontAtlas from_saved;
    // The fonts are added before loading, because load_font_atlas refuses an atlas whose fonts
    // differ from the saved ones (see RefusesAnImageThatDoesNotFit).
    ui::add_launcher_fonts(from_saved);
    ASSERT_TRUE(ui::load_font_atlas(from_saved, ui::save_font_atlas(rasterised)));
    expect_same_atlas(rasterised, from_saved);

    ImFontAtlas from_build;
    ui::add_launcher_fonts(from_build);
    // This fails when the embedded image no longer matches what rasterising the current fonts
    // produces.
    ASSERT_TRUE(ui::load_font_atlas(from_build, built_image())) << "the build's image does not fit";
    expect_same_atlas(rasterised, from_build);

    ImFontAtlas started;
    // The start-up path must give a complete set of fonts and the same atlas, whichever way it
    // filled the atlas.
    ui::Fonts const fonts = ui::build_font_atlas(started);
    EXPECT_TRUE(fonts.complete());
    expect_same_atlas(rasterised, started);
}

// An image that does not fit leaves the atlas unbuilt, and the start then
// rasterises the fonts.
TEST(FontAtlasImage, RefusesAnImageThatDoesNotFit)
{
    ImFontAtlas rasterised;
    ui::rasterise_font_atlas(rasterised);
    std::vector<std::uint8_t> const image = ui::save_font_atlas(rasterised);
    std::vector<std::uint8_t> other_magic = image;
    // The case names take byte 0 as part of the magic and byte 8 as part of the recorded Dear
    // ImGui version. Flipping their lowest bit changes each one.
    other_magic[0] ^= 1;
    std::vector<std::uint8_t> other_version = image;
    other_version[8] ^= 1;
    // Dropping the last byte and adding one more show that the image's length must match exactly.
    std::vector<std::uint8_t> truncated(image.begin(), image.end() - 1);
    std::vector<std::uint8_t> trailing = image;
    trailing.push_back(0);
    struct Case {
        char const* name;
        std::vector<std::uint8_t> image;
    };
    Case const cases[] = {
        { "empty", {} },
        { "another magic", other_magic },
        { "another Dear ImGui version", other_version },
        { "cut short", truncated },
        { "with a byte more", trailing },
    };
    for (auto const& entry : cases) {
        SCOPED_TRACE(entry.name);
        ImFontAtlas atlas;
        ui::add_launcher_fonts(atlas);
        EXPECT_FALSE(ui::load_font_atlas(atlas, entry.image));
        EXPECT_FALSE(atlas.IsBuilt());
    }

    ImFontAtlas other_fonts;
    other_fonts.AddFontDefault();
    EXPECT_FALSE(ui::load_font_atlas(other_fonts, image)) << "fonts other than the saved ones";
    // An atlas that is already built is refused even when it holds the same fonts and the image
    // came from it.
    EXPECT_FALSE(ui::load_font_atlas(rasterised, image)) << "an atlas built already";
}
