#pragma once

#include <string_view>

namespace runtime {

// The launcher's own version; also the version of the side-by-side runtime.
inline constexpr std::string_view LAUNCHER_VERSION = "0.1.196";

}
