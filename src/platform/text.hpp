#pragma once

#include <string>
#include <string_view>

namespace platform {

// File names, arguments and environment values are bytes on this platform;
// "valid Unicode" means well-formed UTF-8 (no overlongs, no surrogates).
bool is_valid_utf8(std::string_view text);

// Replaces every ill-formed sequence with U+FFFD, the way a lossy conversion
// from an operating-system string does.
std::string to_utf8_lossy(std::string_view text);

}
