#pragma once

#include "platform/error_chain.hpp"
#include "platform/paths.hpp"
#include "startup/successor_handshake.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>

namespace startup {

// How long the staged launcher waits for the launcher that handed over.
inline constexpr std::chrono::milliseconds PREVIOUS_LAUNCHER_WAIT { 30'000 };

inline constexpr std::string_view UPGRADE_STAGING_PREFIX = ".zarvo2-upgrade-";
inline constexpr std::string_view LEGACY_STAGING_PREFIX = "launcher-update-";
inline constexpr std::string_view LEGACY_BACKUP_PREFIX = "launcher-backup-";
inline constexpr std::string_view SUCCESSOR_NAME = "successor.exe";
inline constexpr std::string_view PREVIOUS_NAME = "previous.exe";
inline constexpr std::string_view RECEIPT_NAME = "ready";

// Validates the receipt path handed to an updated launcher: the file "ready"
// in an upgrade staging folder lying directly beside the running executable.
// Gives the canonical staging folder joined with "ready"; the file itself is
// neither opened nor created.
platform::Result<platform::Path> check_upgrade_receipt(platform::Path const& receipt_path);
// The same against the given running executable's path (as the system
// reports it) instead of this process's own.
platform::Result<platform::Path> check_upgrade_receipt(
    platform::Path const& receipt_path, platform::Result<platform::Path> const& running_executable);

// Waits up to PREVIOUS_LAUNCHER_WAIT for a process to end. A process that no
// longer exists has ended.
platform::Status wait_for_previous_launcher(std::uint32_t process_id);

// Runs in the staged launcher: once the previous launcher has ended, puts a
// copy of this executable in place of the replacement target, starts it and
// waits for its receipt. On failure the previous launcher is put back and
// started again, or the error says where its only copy is. Nothing on disk
// changes before the previous launcher has ended.
platform::Status finish_launcher_update(std::uint32_t previous_process_id, platform::Path const& staged_launcher,
    platform::Path const& replacement_target, platform::Path const& backup_path);
// What moves the new launcher onto the target and waits for its receipt:
// launch_successor, unless a test looks at the moment before.
using SuccessorLaunch = std::function<platform::Status(LauncherSwap&)>;

// The same with the running executable's path and the successor's launch
// supplied by the caller.
platform::Status finish_launcher_update(platform::Result<platform::Path> const& running_executable,
    std::uint32_t previous_process_id, platform::Path const& staged_launcher,
    platform::Path const& replacement_target, platform::Path const& backup_path,
    SuccessorLaunch const& launch = launch_successor);

}
