#pragma once

#include "platform/directory.hpp"
#include "platform/error_chain.hpp"
#include "runtime/build.hpp"
#include "runtime/config.hpp"

#include <cstddef>
#include <optional>
#include <vector>

namespace runtime {

// The longest current-build record that is parsed.
inline constexpr size_t MAX_RECORD_BYTES = 65'536;

// Every qualifying folder under the versions folder, newest first; equal
// versions keep the listing's order. Never fails: an unreadable folder is empty.
std::vector<Build> list_installed_builds(LauncherConfig const& config);

// A build for one entry of the versions folder's listing, when the entry is a
// real folder (not a link) named by a version and holding the game executable.
std::optional<Build> installed_build_from_entry(LauncherConfig const& config, platform::DirectoryEntry const& entry);

// The build the record names when it is usable, else the newest installed
// build; the side-by-side runtime takes over when it is newer or there is none.
std::optional<Build> find_current_build(LauncherConfig const& config);

// Replaces the current-build record in one step so that it names `build`.
// On failure the previous record stays as it was and nothing is left behind.
platform::Status write_current_build(LauncherConfig const& config, Build const& build);

}
