#pragma once

#include "platform/error_chain.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "platform/temporary.hpp"

#include <chrono>
#include <string_view>

namespace startup {

// Longest wait for the updated launcher's receipt, from just after its start.
inline constexpr std::chrono::seconds SUCCESSOR_START_DEADLINE { 25 };
inline constexpr std::chrono::milliseconds SUCCESSOR_POLL_INTERVAL { 100 };
// First argument of the updated launcher; the receipt path follows it.
inline constexpr std::string_view LAUNCHER_UPDATE_READY_OPTION = "--launcher-update-ready";
// Where a rollback puts the updated launcher inside the staging folder.
inline constexpr std::string_view FAILED_LAUNCHER_NAME = "failed.exe";

// The paths of one launcher swap and how far it got.
struct LauncherSwap {
    // The launcher executable being replaced, canonical. It holds the
    // previous launcher until the new one is renamed over it (on a file
    // system without hard links: nothing from the moment the previous one is
    // moved aside until then).
    platform::Path target;
    // Its folder: the working folder of every launcher started for the swap.
    platform::Path target_folder;
    // The upgrade staging folder, removed with its contents when dropped
    // unless released.
    platform::TemporaryFolder staging_folder;
    platform::Path previous_exe;
    platform::Path successor_exe;
    // The file the updated launcher creates once its window is up.
    platform::Path receipt_path;
    // Set once the new launcher has been moved onto the target.
    bool target_replaced = false;
};

// Moves the new launcher onto the target (and makes that last through a
// power cut), starts it in a process group of its own and waits for its
// receipt. On success the updated launcher keeps running; on failure it has
// been killed with everything it started. The errors carry no context of
// their own.
platform::Status launch_successor(LauncherSwap& swap);

// Puts the previous launcher back at the target, keeping a started updated
// launcher as "failed.exe" first. Gives the first system error.
platform::Status rollback_launcher_swap(LauncherSwap const& swap);

// "The updated launcher closed during startup (exit code: …)".
platform::ErrorChain launcher_closed_error(platform::ExitStatus status);

}
