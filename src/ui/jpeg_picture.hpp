#pragma once

#include "platform/error_chain.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace ui {

// A decoded picture as 8-bit RGBA rows, top to bottom, alpha opaque.
struct RgbaPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

// Decodes a whole JPEG file; the error is the decoder's own text.
platform::Result<RgbaPicture> decode_jpeg(std::span<unsigned char const> jpeg);

}
