#pragma once

#include "platform/error_chain.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

using Path = std::filesystem::path;

// Appends `right` as written, with one separator between the parts unless
// `left` already ends in one. A separator inside `right` stays as it is.
Path join_path(Path const& left, std::string_view right);

// The system reads a path as a C string, which a NUL byte would cut short so
// that it named another file. Every operation of this layer refuses such a
// path with this check's error instead.
Status check_system_path(Path const& path);

// The final path of an existing file or folder: absolute, links resolved.
Result<Path> canonical_path(Path const& path);

// How many symbolic links follow_links takes in a row before it gives up,
// as the system does (ELOOP).
inline constexpr int LINK_HOPS_LIMIT = 40;

// The path a chain of symbolic links at `path` finally leads to: while the
// path names a link, the link's target takes its place, a relative target
// taken from the link's own folder. The end need not exist. Links among the
// folders above are left to the system. Fails with ELOOP after
// LINK_HOPS_LIMIT links, and with the system's error when a link cannot be
// read.
Result<Path> follow_links(Path const& path);

// Whether two paths name the same location, compared component by component.
bool same_path(Path const& left, Path const& right);

// True for an existing regular file, links followed; every error gives false.
bool is_regular_file(Path const& path);
// True for an existing folder, links followed; every error gives false.
bool is_directory(Path const& path);
// True when anything, a broken link included, exists at the path; a link is
// not followed, also where the path ends in "/" or "/.".
bool path_exists_no_follow(Path const& path);

// The running executable as the system reports it, not canonicalised.
Result<Path> current_executable_path();

struct KnownFolders {
    Path roaming_app_data;
    Path profile;
    Path local_app_data;
};

// The per-user folders the launcher keeps its data in. Fails when any of them
// cannot be resolved.
Result<KnownFolders> known_folders();

// A path as error messages show it: in double quotes, with backslashes and
// quotes escaped by a backslash.
std::string quoted_path(Path const& path);

}
