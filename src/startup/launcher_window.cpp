#include "startup/launcher_window.hpp"

namespace startup {

platform::Status open_launcher_window(std::optional<std::string>, std::optional<std::string>,
    std::optional<platform::Path>)
{
    return platform::fail("The launcher window is not available yet");
}

}
