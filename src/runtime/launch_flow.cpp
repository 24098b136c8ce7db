#include "runtime/launch_flow.hpp"

namespace runtime {

// Placeholder until the launch flow lands.
platform::Result<platform::Process> prepare_and_launch(LauncherConfig const&, std::optional<Build> const&,
    std::optional<std::string> const&, StatusSink const&)
{
    return platform::fail("The launch flow is not available yet");
}

}
