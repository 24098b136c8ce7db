#pragma once

#include "canvas.hpp"

namespace splash_art {

inline constexpr int PICTURE_WIDTH = 1920;
inline constexpr int PICTURE_HEIGHT = 1080;

// Domed houses on a sunlit seabed, kelp, bubbles and rays from the surface.
Layer paint_underwater_village();
// A great glowing jellyfish drifting through deep blue water.
Layer paint_quenna_in_the_deep();

}
