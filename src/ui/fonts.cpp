#include "ui/fonts.hpp"

namespace ui {

void build_font_atlas(ImFontAtlas& atlas)
{
    atlas.Clear();
    atlas.AddFontDefault();
    atlas.Build();
}

}
