#pragma once

#include <optional>
#include <string>

namespace platform {

// The raw bytes of an environment variable, or nothing when it is unset.
std::optional<std::string> environment_variable(char const* name);

}
