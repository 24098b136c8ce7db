#pragma once

#include "platform/error_chain.hpp"
#include "ui/assets.hpp"

#include <span>
#include <string_view>

namespace startup {

// The smallest splash picture accepted, in pixels, bounds included.
inline constexpr int MIN_SPLASH_WIDTH = 1000;
inline constexpr int MIN_SPLASH_HEIGHT = 400;

// Checks without a window that the assets compiled into the program are
// usable: every splash picture decodes whole and is large enough, and the
// release notes mention the launcher's version.
platform::Status check_embedded_assets();
// The same checks on the given pictures and notes.
platform::Status check_embedded_assets(std::span<ui::SplashImage const> images, std::string_view release_notes);

}
