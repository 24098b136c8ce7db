#pragma once

#include "platform/error_chain.hpp"
#include "runtime/config.hpp"
#include "runtime/https.hpp"
#include "runtime/version.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace runtime {

// The release manifest: the game build the update endpoint offers for one
// platform. Its fields are also the element order of the manifest's array form.
struct Manifest {
    std::string version;
    std::string platform;
    std::string url;
    std::string sha256;
    std::string executable;

    friend bool operator==(Manifest const&, Manifest const&) = default;
};

// The largest manifest body accepted.
inline constexpr size_t MAX_MANIFEST_BYTES = 65'536;
// The manifest request as a whole, headers and body, may take this long: a
// server that drips it byte by byte would otherwise hold the launcher for
// days. The archive's download has no such limit, since slow links are real.
inline constexpr std::chrono::seconds MANIFEST_DEADLINE { 60 };

// The update endpoint's base URL, a build setting: "https://…/release".
extern std::string_view const DEFAULT_UPDATE_BASE;

// Replaces the manifest URL when set to valid Unicode.
inline constexpr char const* MANIFEST_URL_VARIABLE = "ZARVO2_UPDATE_MANIFEST";

// DEFAULT_UPDATE_BASE, "/", the platform and "-manifest.json".
std::string default_manifest_url(LauncherConfig const& config);

// The override's value exactly as set (even when empty) when it is valid
// Unicode, else the default manifest URL.
std::string manifest_url(LauncherConfig const& config);

// Requests the manifest through the agent and reads it, at most
// MAX_MANIFEST_BYTES of it.
platform::Result<Manifest> fetch_manifest(LauncherConfig const& config, UpdateAgent const& agent);

// Reads the manifest's JSON strictly: one object with the five string
// fields (other keys skipped) or an array of the five strings in field
// order. Every error names the reader's line and column.
platform::Result<Manifest> deserialize_manifest(std::string_view bytes);

// Checks the manifest against the configuration and gives its version.
platform::Result<VersionTriple> check_manifest(Manifest const& manifest, LauncherConfig const& config);

}
