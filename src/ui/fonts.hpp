#pragma once

#include <imgui.h>

namespace ui {

// Fills and builds the font atlas that every text of the window uses.
void build_font_atlas(ImFontAtlas& atlas);

}
