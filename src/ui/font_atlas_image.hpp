#pragma once

#include <imgui.h>

#include <cstdint>
#include <span>
#include <vector>

namespace ui {

// A built font atlas kept as bytes: its texture, where its own rectangles
// (mouse cursors, lines) went, and every font's metrics and glyphs. The build
// makes one of the launcher's atlas, so that a start copies the atlas instead
// of rasterising it. Only the same version of Dear ImGui reads it back.
std::vector<std::uint8_t> save_font_atlas(ImFontAtlas const& atlas);

// Builds `atlas` from a saved image as Dear ImGui's own builder would have
// built it: its fonts must have been added as they were for the saved one
// (same names, sizes and order) and it must not be built yet. False, with the
// atlas left unbuilt, when the image does not fit.
bool load_font_atlas(ImFontAtlas& atlas, std::span<std::uint8_t const> image);

}
