// Rasterises the launcher's font atlas once, at build time, and writes its
// image, which the launcher then copies at every start instead of
// rasterising the fonts again.
//
//   zarvo2-font-atlas-baker OUTPUT
#include "ui/font_atlas_image.hpp"
#include "ui/fonts.hpp"

#include <cstdio>
#include <fstream>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: zarvo2-font-atlas-baker OUTPUT\n");
        return 2;
    }
    ImFontAtlas atlas;
    ui::rasterise_font_atlas(atlas);
    if (!atlas.IsBuilt()) {
        std::fprintf(stderr, "zarvo2-font-atlas-baker: the font atlas did not build\n");
        return 1;
    }
    auto const image = ui::save_font_atlas(atlas);
    std::ofstream output(argv[1], std::ios::binary | std::ios::trunc);
    output.write(reinterpret_cast<char const*>(image.data()), static_cast<std::streamsize>(image.size()));
    output.close();
    if (!output) {
        std::fprintf(stderr, "zarvo2-font-atlas-baker: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
