/*
 * Picks the installed build the launcher should start and records that choice. A build comes from
 * the current-build record when that record parses, names a readable version and points at a
 * folder holding the game; otherwise it is the first build of the sorted scan of the versions
 * folder, where installed_build_from_entry checks each entry. The side-by-side runtime then wins
 * when it is newer or nothing else qualifies. write_current_build replaces the record through a
 * temporary file in the data folder.
 */
#include "runtime/installed_builds.hpp"

#include "platform/file.hpp"
#include "platform/temporary.hpp"
#include "platform/text.hpp"
#include "runtime/build_record.hpp"
#include "runtime/version.hpp"

#include <algorithm>
#include <array>

namespace runtime {

using platform::Path;

namespace {

Path versions_folder_of(LauncherConfig const& config)
{
    return platform::join_path(config.data_folder, config.versions_folder);
}

// The record's build when the record is readable, short enough, names a
// version and its folder holds the game.
std::optional<Build> build_from_record(LauncherConfig const& config)
{
    auto file = platform::File::open_for_reading(platform::join_path(config.data_folder, config.current_record_file));
    if (!file)
        return std::nullopt;
    // One byte more than the limit tells an over-long record apart.
    std::string bytes(MAX_RECORD_BYTES + 1, '\0');
    auto count = file->read_up_to(std::as_writable_bytes(std::span(bytes.data(), bytes.size())));
    // A failed read and a record of 65,537 bytes or more both give no build, so find_current_build
    // falls back to the folder scan.
    if (!count || *count > MAX_RECORD_BYTES)
        return std::nullopt;
    bytes.resize(*count);

    auto build = deserialize_build(bytes);
    // A record whose version text does not parse, or whose folder no longer holds the game
    // executable, is ignored in the same way.
    if (!build || !parse_version(build->version) || !has_game_executable(config.game_executable, build->path))
        return std::nullopt;
    return std::move(*build);
}

}

std::optional<Build> installed_build_from_entry(LauncherConfig const& config, platform::DirectoryEntry const& entry)
{
    if (!platform::is_valid_utf8(entry.name))
        return std::nullopt;
    if (!parse_version(entry.name))
        return std::nullopt;
    // The type comes from the listing's entry, so only an entry listed as a directory counts.
    if (entry.type != platform::EntryType::directory)
        return std::nullopt;
    Path folder = platform::join_path(versions_folder_of(config), entry.name);
    if (!has_game_executable(config.game_executable, folder))
        return std::nullopt;
    return Build { entry.name, std::move(folder) };
}

std::vector<Build> list_installed_builds(LauncherConfig const& config)
{
    std::vector<Build> builds;
    auto entries = platform::list_directory(versions_folder_of(config));
    if (!entries)
        return builds;
    for (auto const& entry : *entries) {
        // An entry that could not be read is skipped instead of ending the whole listing.
        if (!entry)
            continue;
        if (auto build = installed_build_from_entry(config, *entry))
            builds.push_back(std::move(*build));
    }
    // The sort is stable, so folders whose versions compare as equal, such as "1.2.3" and
    // "01.2.3", keep the order in which the listing gave them.
    std::stable_sort(builds.begin(), builds.end(), [](Build const& first, Build const& second) {
        return compare_build_versions(first.version, second.version);
    });
    return builds;
}

std::optional<Build> find_current_build(LauncherConfig const& config)
{
    std::optional<Build> candidate = build_from_record(config);
    if (!candidate) {
        auto builds = list_installed_builds(config);
        if (!builds.empty())
            candidate = std::move(builds.front());
    }

    auto const& runtime_build = config.side_by_side_runtime;
    if (!runtime_build)
        return candidate;
    // A tie between the runtime and the candidate keeps the candidate, since the strict comparison
    // returns false for equal versions.
    if (!candidate || compare_build_versions(runtime_build->version, candidate->version))
        return clone_build(*runtime_build);
    return candidate;
}

platform::Status write_current_build(LauncherConfig const& config, Build const& build)
{
    auto temporary = platform::TemporaryFile::create_in(config.data_folder);
    if (!temporary)
        return platform::fail(std::move(temporary.error()));

    auto written = serialize_build([&](std::string_view bytes) { return temporary->write_all(bytes); }, build);
    if (!written)
        return written;
    return temporary->persist(platform::join_path(config.data_folder, config.current_record_file));
}

}
