#include "ui/font_atlas_image.hpp"
#include "ui/fonts.hpp"

#include <cstdint>
#include <span>

namespace font_atlas_files {
extern std::span<unsigned char const> const launcher_font_atlas;
}

namespace ui {

Fonts build_font_atlas(ImFontAtlas& atlas)
{
    // Rasterising the fonts is most of what the window's start asks of the
    // processor besides the window itself; the build did it once already.
    Fonts fonts = add_launcher_fonts(atlas);
    std::span<std::uint8_t const> const image(font_atlas_files::launcher_font_atlas.data(),
        font_atlas_files::launcher_font_atlas.size());
    if (!load_font_atlas(atlas, image))
        atlas.Build();
    return fonts;
}

}
