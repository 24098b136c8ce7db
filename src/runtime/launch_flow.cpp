/*
 * Decides which game process to start and gets it running. prepare_and_launch tries three paths in
 * turn: an explicitly selected build, a configured local game, and otherwise an update check. The
 * check fetches and checks the manifest, installs the offered build when its folder lacks the
 * game, and records it as current. A failed check falls back to the build that was current before
 * it, and a failed fallback start carries the update error as text in its context. Status texts go
 * to the sink ahead of each step.
 */
#include "runtime/launch_flow.hpp"

#include "runtime/game_start.hpp"
#include "runtime/https.hpp"
#include "runtime/install_update.hpp"
#include "runtime/installed_builds.hpp"
#include "runtime/manifest.hpp"
#include "runtime/url_scheme.hpp"
#include "runtime/version.hpp"

namespace runtime {

namespace {

platform::Result<platform::Process> start_build(LauncherConfig const& config, Build const& build,
    std::optional<std::string> const& invite_link)
{
    return start_game(platform::join_path(build.path, config.game_executable), invite_link);
}

// A current build whose version cannot be read counts as older than any offer.
bool is_up_to_date(std::optional<Build> const& current_build, VersionTriple const& offered)
{
    if (!current_build)
        return false;
    auto const current = parse_version(current_build->version);
    // Up to date means the current version is not less than the offer: a current 1.2.3 against an
    // offered 1.2.3 downloads nothing.
    return current && !(*current < offered);
}

}

bool updates_apply(LauncherConfig const& config)
{
    return !config.local_game.has_value();
}

platform::Result<Build> run_update_check(LauncherConfig const& config, std::optional<Build> const& current_build,
    StatusSink const& status_sink)
{
    status_sink("Checking for game updates…");
    // One agent serves both the manifest fetch and the download, so the download can reuse the
    // connections it keeps.
    UpdateAgent agent = build_update_agent();
    auto manifest = fetch_manifest(config, agent);
    if (!manifest)
        return platform::fail(std::move(manifest.error()));
    auto offered = check_manifest(*manifest, config);
    if (!offered)
        return platform::fail(std::move(offered.error()));

    // is_up_to_date is true only when current_build holds a value, so dereferencing it here is
    // sound.
    if (is_up_to_date(current_build, *offered))
        return clone_build(*current_build);

    // The folder is named by the offered text as written, so "01.2.3" and
    // "1.2.3" are different folders although they are the same version.
    Build new_build { manifest->version,
        platform::join_path(platform::join_path(config.data_folder, config.versions_folder), manifest->version) };
    // A folder that already holds the game skips the download and is only recorded as current.
    if (!has_game_executable(config.game_executable, new_build.path)) {
        if (auto installed = install_update(config, agent, *manifest, new_build.path, status_sink); !installed)
            return platform::fail(std::move(installed.error()));
    }
    // A failed record write fails the whole check even after a successful install, so the caller
    // falls back to the previous build.
    if (auto recorded = write_current_build(config, new_build); !recorded)
        return platform::fail(std::move(recorded.error()));
    return new_build;
}

platform::Result<platform::Process> update_unavailable_context(platform::Result<platform::Process> started,
    platform::ErrorChain const& update_error)
{
    if (started)
        return started;
    return platform::fail(
        std::move(started.error()).add_context("The update was unavailable: " + update_error.chain_text()));
}

platform::Result<platform::Process> fall_back_to_installed(LauncherConfig const& config,
    std::optional<Build> const& current_build, platform::ErrorChain update_error,
    std::optional<std::string> const& invite_link, StatusSink const& status_sink)
{
    // Without a current build no start is attempted, and the update error alone is returned.
    if (!current_build)
        return platform::fail(std::move(update_error));
    status_sink("Update unavailable. Starting installed version…");
    return update_unavailable_context(start_build(config, *current_build, invite_link), update_error);
}

platform::Result<platform::Process> prepare_and_launch(LauncherConfig const& config,
    std::optional<Build> const& selected_build, std::optional<std::string> const& invite_link,
    StatusSink const& status_sink)
{
    if (selected_build) {
        status_sink("Starting installed version…");
        return start_build(config, *selected_build, invite_link);
    }
    if (!updates_apply(config)) {
        status_sink("Starting local build…");
        return start_game(*config.local_game, invite_link);
    }

    // Only the update path registers the URL scheme; selected and local starts skip it.
    register_url_scheme();
    // The current build is found before the check so that a failed check still has it to fall back
    // on.
    auto const current_build = find_current_build(config);
    auto build_to_start = run_update_check(config, current_build, status_sink);
    if (!build_to_start)
        return fall_back_to_installed(config, current_build, std::move(build_to_start.error()), invite_link,
            status_sink);
    status_sink("Starting ZARVO 2…");
    return start_build(config, *build_to_start, invite_link);
}

}
