/*
 * Finds the centred texture rectangle that crops a picture to fill an area without distortion.
 */
#include "ui/splash_crop.hpp"

namespace ui {

UvRect cover_uv_rect(ImVec2 area_size, ImVec2 picture_size)
{
    float const area_aspect = area_size.x / area_size.y;
    float const picture_aspect = picture_size.x / picture_size.y;
    float half_width = 0.5f;
    float half_height = 0.5f;
    // For a 16:9 area and a 4:3 picture, half_height = 0.5 × 0.75 = 0.375, which keeps v from
    // 0.125 to 0.875.
    if (area_aspect > picture_aspect)
        half_height = 0.5f * picture_aspect / area_aspect;
    else
        half_width = 0.5f * area_aspect / picture_aspect;
    return { ImVec2(0.5f - half_width, 0.5f - half_height), ImVec2(0.5f + half_width, 0.5f + half_height) };
}

}
