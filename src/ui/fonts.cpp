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

std::size_t nearest_size_index(float size)
{
    std::size_t nearest = 0;
    for (std::size_t index = 1; index < FONT_SIZES.size(); ++index)
        if (std::abs(FONT_SIZES[index] - size) < std::abs(FONT_SIZES[nearest] - size))
            nearest = index;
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
    std::size_t const first = nearest_size_index(DEFAULT_FONT_SIZE);
    fonts.m_regular[first] = add_font(atlas, FONT_SIZES[first], FontWeight::regular);
    for (std::size_t index = 0; index < FONT_SIZES.size(); ++index) {
        if (index != first)
            fonts.m_regular[index] = add_font(atlas, FONT_SIZES[index], FontWeight::regular);
        fonts.m_bold[index] = add_font(atlas, FONT_SIZES[index], FontWeight::bold);
    }
    return fonts;
}

Fonts Fonts::find_in(ImFontAtlas const& atlas)
{
    // The atlas's font configurations name their fonts both before and after
    // the atlas is built.
    Fonts fonts;
    for (ImFontConfig const& config : atlas.ConfigData) {
        for (std::size_t index = 0; index < FONT_SIZES.size(); ++index) {
            for (FontWeight weight : { FontWeight::regular, FontWeight::bold }) {
                char name[40];
                font_name(name, FONT_SIZES[index], weight);
                if (std::strcmp(config.Name, name) == 0)
                    (weight == FontWeight::bold ? fonts.m_bold : fonts.m_regular)[index] = config.DstFont;
            }
        }
    }
    return fonts;
}

ImFont* Fonts::get(float size, FontWeight weight) const
{
    std::size_t const index = nearest_size_index(size);
    return weight == FontWeight::bold ? m_bold[index] : m_regular[index];
}

bool Fonts::complete() const
{
    for (std::size_t index = 0; index < FONT_SIZES.size(); ++index)
        if (m_regular[index] == nullptr || m_bold[index] == nullptr)
            return false;
    return true;
}

}
