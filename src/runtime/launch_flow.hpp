#pragma once

#include "platform/error_chain.hpp"
#include "platform/process.hpp"
#include "runtime/build.hpp"
#include "runtime/config.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace runtime {

// Receives every status text the launch flow shows, in order.
using StatusSink = std::function<void(std::string_view)>;

// The whole work of one background task: start the chosen build, the local
// game, or the current build after bringing it up to date. Gives the running
// game, whose ownership passes to the caller.
platform::Result<platform::Process> prepare_and_launch(LauncherConfig const& config,
    std::optional<Build> const& selected_build, std::optional<std::string> const& invite_link,
    StatusSink const& status_sink);

}
