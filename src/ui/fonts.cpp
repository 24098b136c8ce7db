#include "ui/fonts.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <span>

namespace font_files {
extern std::span<unsigned char const> const dejavu_sans_ttf;
extern std::span<unsigned char const> const dejavu_sans_bold_ttf;
}

namespace ui {
namespace {

std::span<unsigned char const> face_file(FontWeight weight)
{
    return weight == FontWeight::bold ? font_files::dejavu_sans_bold_ttf : font_files::dejavu_sans_ttf;
}

// The name under which a font is put into the atlas and found again.
void font_name(char (&name)[40], float size, FontWeight weight)
{
    std::snprintf(name, sizeof name, "DejaVu Sans%s, %gpt", weight == FontWeight::bold ? " Bold" : "",
        static_cast<double>(size));
}

ImFont* add_font(ImFontAtlas& atlas, float size, FontWeight weight)
{
    std::span<unsigned char const> const file = face_file(weight);
    ImFontConfig config;
    // The data is the program's own read-only copy: the atlas must neither free
    // nor change it (the font loader only reads it).
    config.FontDataOwnedByAtlas = false;
    // One rasterisation per size, snapped to whole pixels, keeps small text
    // crisp and the atlas texture small.
    config.OversampleH = 1;
    config.OversampleV = 1;
    config.PixelSnapH = true;
    font_name(config.Name, size, weight);
    return atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(file.data()), static_cast<int>(file.size()), size,
        &config, launcher_glyph_ranges());
}

// The face of `weight` whose size is nearest to `size`; FONT_FACES has at
// least one of each weight.
std::size_t nearest_face_index(float size, FontWeight weight)
{
    std::size_t nearest = FONT_FACES.size();
    for (std::size_t index = 0; index < FONT_FACES.size(); ++index) {
        FontFace const& face = FONT_FACES[index];
        if (face.weight != weight)
            continue;
        if (nearest == FONT_FACES.size()
            || std::abs(face.size - size) < std::abs(FONT_FACES[nearest].size - size))
            nearest = index;
    }
    return nearest;
}

}

ImWchar const* launcher_glyph_ranges()
{
    static ImWchar const ranges[] = {
        0x0020, 0x00ff, // Basic Latin and Latin-1
        0x0100, 0x017f, // Latin Extended-A
        0x2010, 0x2027, // dashes, quotation marks, bullet, ellipsis
        0x2030, 0x203a, // per mille, single angle quotation marks
        0x20ac, 0x20ac, // euro sign
        0x25b6, 0x25b6, // black right-pointing triangle
        0x25c0, 0x25c0, // black left-pointing triangle
        0xfffd, 0xfffd, // replacement character
        0,
    };
    return ranges;
}

Fonts Fonts::add_to(ImFontAtlas& atlas)
{
    Fonts fonts;
    std::size_t const first = nearest_face_index(DEFAULT_FONT_SIZE, FontWeight::regular);
    fonts.m_faces[first] = add_font(atlas, FONT_FACES[first].size, FONT_FACES[first].weight);
    for (std::size_t index = 0; index < FONT_FACES.size(); ++index) {
        if (index != first)
            fonts.m_faces[index] = add_font(atlas, FONT_FACES[index].size, FONT_FACES[index].weight);
    }
    return fonts;
}

Fonts add_launcher_fonts(ImFontAtlas& atlas)
{
    atlas.Clear();
    // The atlas is as tall as its glyphs need rather than the next power of
    // two: less to upload before the first frame.
    atlas.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
    return Fonts::add_to(atlas);
}

Fonts rasterise_font_atlas(ImFontAtlas& atlas)
{
    Fonts fonts = add_launcher_fonts(atlas);
    atlas.Build();
    return fonts;
}

Fonts Fonts::find_in(ImFontAtlas const& atlas)
{
    // The atlas's font configurations name their fonts both before and after
    // the atlas is built.
    Fonts fonts;
    for (ImFontConfig const& config : atlas.ConfigData) {
        for (std::size_t index = 0; index < FONT_FACES.size(); ++index) {
            char name[40];
            font_name(name, FONT_FACES[index].size, FONT_FACES[index].weight);
            if (std::strcmp(config.Name, name) == 0)
                fonts.m_faces[index] = config.DstFont;
        }
    }
    return fonts;
}

ImFont* Fonts::get(float size, FontWeight weight) const
{
    return m_faces[nearest_face_index(size, weight)];
}

bool Fonts::complete() const
{
    for (ImFont* font : m_faces)
        if (font == nullptr)
            return false;
    return true;
}

}
