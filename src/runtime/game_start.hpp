#pragma once

#include "platform/error_chain.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"

#include <chrono>
#include <optional>
#include <string>

namespace runtime {

// Time between starting the game and the one look at whether it still runs.
inline constexpr std::chrono::milliseconds GAME_START_WAIT { 750 };

// Starts the game executable from its own folder, with the invite link (when
// there is one) as its only argument, and gives it back when it is still
// running after GAME_START_WAIT. A game that has ended by then failed to
// start. Blocks the calling thread for the wait whenever the game started.
platform::Result<platform::Process> start_game(platform::Path const& executable,
    std::optional<std::string> const& invite_link);

// "ZARVO 2 closed during startup (exit code: …)".
platform::ErrorChain game_closed_error(platform::ExitStatus status);

// Wraps a failure to start the process in "Could not start <path>".
platform::ErrorChain game_start_context(platform::ErrorChain error, platform::Path const& canonical_executable);

}
