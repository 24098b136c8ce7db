#pragma once

#include "platform/error_chain.hpp"
#include "platform/paths.hpp"
#include "runtime/build.hpp"

#include <optional>
#include <string_view>

namespace runtime {

inline constexpr std::string_view DATA_FOLDER_NAME = "Zarvo2/launcher";
inline constexpr std::string_view RUNTIME_FOLDER_NAME = "Resources/PlovRuntime";

struct LauncherConfig {
    platform::Path data_folder;
    std::optional<platform::Path> local_game;
    std::optional<Build> side_by_side_runtime;
    std::string_view platform = "windows-x86_64";
    std::string_view versions_folder = "versions";
    std::string_view current_record_file = "current-windows.json";
    std::string_view game_executable = "zarvo2.exe";
};

// Builds the configuration from the raw "--game" value, if any. Reads no
// file's contents and creates nothing.
platform::Result<LauncherConfig> load_config(std::optional<std::string> const& local_game_argument);

// The side-by-side runtime beside a launcher at `launcher_executable`: the
// folder above its folder joined with the runtime folder name, when that
// holds the game executable.
std::optional<Build> find_side_by_side_runtime(platform::Path const& launcher_executable, std::string_view game_executable);

// Whether `folder` holds the game executable as a regular file (links followed).
bool has_game_executable(std::string_view executable_name, platform::Path const& folder);

}
