#pragma once

#include "runtime/launcher_version.hpp"

#include <array>
#include <span>
#include <string_view>

namespace ui {

using runtime::LAUNCHER_VERSION;

struct SplashImage {
    std::string_view title;
    std::span<unsigned char const> jpeg;
};

// The splash pictures in display order, compiled into the program.
extern std::array<SplashImage, 2> const SPLASH_IMAGES;

// The built-in release notes: blank lines, "- " bullets and heading lines.
extern std::string_view const RELEASE_NOTES;

}
