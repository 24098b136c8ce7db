#pragma once

#include <imgui.h>

namespace ui {

// A rectangle in texture coordinates, 0 to 1 on both axes.
struct UvRect {
    ImVec2 min;
    ImVec2 max;
};

// The centred part of a picture of `picture_size` (pixels) that covers an area
// of `area_size` (points) without distortion: the picture fills the area and
// is cut equally on both sides along the axis on which it is too long. Equal
// aspect ratios show the whole picture.
UvRect cover_uv_rect(ImVec2 area_size, ImVec2 picture_size);

}
