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

// True when the flow may update the game: no local game was given.
bool updates_apply(LauncherConfig const& config);

// Brings the game up to date: gives the build to start, or the first error of
// the check.
platform::Result<Build> run_update_check(LauncherConfig const& config, std::optional<Build> const& current_build,
    StatusSink const& status_sink);

// After a failed update: starts the current build, or gives the update error
// when there is none.
platform::Result<platform::Process> fall_back_to_installed(LauncherConfig const& config,
    std::optional<Build> const& current_build, platform::ErrorChain update_error,
    std::optional<std::string> const& invite_link, StatusSink const& status_sink);

// A failed fallback start keeps the update error as text in its context.
platform::Result<platform::Process> update_unavailable_context(platform::Result<platform::Process> started,
    platform::ErrorChain const& update_error);

}
