/*
 * Reads one environment variable through getenv and copies its value into an owned string.
 */
#include "platform/environment.hpp"

#include <cstdlib>

namespace platform {

std::optional<std::string> environment_variable(char const* name)
{
    char const* value = std::getenv(name);
    if (!value)
        return std::nullopt;
    return std::string(value);
}

}
