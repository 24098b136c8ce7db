#pragma once

#include "platform/error_chain.hpp"
#include "platform/paths.hpp"
#include "runtime/config.hpp"
#include "runtime/extract_archive.hpp"
#include "runtime/https.hpp"
#include "runtime/launch_flow.hpp"
#include "runtime/manifest.hpp"

#include <string_view>

namespace runtime {

// Which unpacker reads an update archive: every Windows build ships a ZIP;
// elsewhere the archive URL's path decides.
ArchiveKind update_archive_kind(std::string_view platform, std::string_view archive_url);

// Downloads, verifies and unpacks the manifest's build into `target_folder`.
// Nothing it names at random is left in the data folder when it returns.
platform::Status install_update(LauncherConfig const& config, UpdateAgent const& agent, Manifest const& manifest,
    platform::Path const& target_folder, StatusSink const& status_sink);

// Moves an unpacked build into place; a build that someone else published at
// the target in the meantime counts as published.
platform::Status publish_build(LauncherConfig const& config, platform::Path const& unpack_folder,
    platform::Path const& target_folder);

}
