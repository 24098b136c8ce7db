/*
 * Builds the launcher's configuration: the data folder under the roaming application data folder,
 * an optional local game executable given as an argument, and a runtime found beside the launcher.
 * Only an unknown data folder or a bad local game path fails it; a runtime that cannot be found
 * just leaves that member empty.
 */
#include "runtime/config.hpp"

#include "runtime/launcher_version.hpp"

namespace runtime {

using platform::ErrorChain;
using platform::Path;

bool has_game_executable(std::string_view executable_name, Path const& folder)
{
    return platform::is_regular_file(platform::join_path(folder, executable_name));
}

std::optional<Build> find_side_by_side_runtime(Path const& launcher_executable, std::string_view game_executable)
{
    // A launcher in a root folder has no folder above its own, so no runtime is looked for there.
    if (!launcher_executable.has_relative_path())
        return std::nullopt;
    Path const launcher_folder = launcher_executable.parent_path();
    if (!launcher_folder.has_relative_path())
        return std::nullopt;
    Path const folder_above = launcher_folder.parent_path();
    if (folder_above.empty())
        return std::nullopt;
    Path runtime_folder = platform::join_path(folder_above, RUNTIME_FOLDER_NAME);
    if (!has_game_executable(game_executable, runtime_folder))
        return std::nullopt;
    // The side-by-side runtime is given the launcher's own version.
    return Build { std::string(LAUNCHER_VERSION), std::move(runtime_folder) };
}

platform::Result<LauncherConfig> load_config(std::optional<std::string> const& local_game_argument)
{
    auto folders = platform::known_folders();
    if (!folders)
        return platform::fail("Could not locate your application data folder");

    LauncherConfig config;
    config.data_folder = platform::join_path(folders->roaming_app_data, DATA_FOLDER_NAME);

    if (local_game_argument) {
        auto canonical = platform::canonical_path(*local_game_argument);
        if (!canonical)
            return platform::fail(std::move(canonical.error()).add_context("Could not open the local game executable"));
        if (!platform::is_regular_file(*canonical))
            return platform::fail("The local game path must point to an executable");
        config.local_game = std::move(*canonical);
    }

    // An unknown launcher path is no error here: the configuration goes on without a side-by-side
    // runtime.
    if (auto executable = platform::current_executable_path())
        config.side_by_side_runtime = find_side_by_side_runtime(*executable, config.game_executable);

    return config;
}

}
