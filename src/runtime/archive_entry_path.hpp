#pragma once

#include "platform/error_chain.hpp"
#include "platform/paths.hpp"

#include <string_view>

namespace runtime {

// The place below the unpack folder that an archive entry's name stands for:
// its plain names joined with this system's separator, empty when there are
// none. Names are read by Windows path rules on every system ("/" and "\"
// both separate; drives, shares, devices and roots are prefixes), and any name
// that could leave the unpack folder or that Windows would read differently is
// refused with "Unsafe archive entry: {name}"; a name part that is not UTF-8
// gives "Invalid archive entry name".
platform::Result<platform::Path> safe_entry_path(std::string_view name);

}
