#pragma once

#include "platform/paths.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Pieces of a path read from its text alone, the way the launcher's checks
// need them: repeated and trailing separators and "." components (other than
// a leading one) do not count.

// The path without its last component: nothing for a root or an empty path,
// the empty path for a bare name.
std::optional<Path> parent_folder(Path const& path);

// The last component when it is a name: nothing for a root, "." or "..".
std::optional<std::string> final_name(Path const& path);

// The path without the separators and "." components after its last name,
// naming that entry itself: after a final "/" or "/." the system follows a
// link there to the folder it points to. Nothing when no name ends the path
// (a root, ".", or ".." last).
std::optional<Path> entry_path(Path const& path);

// What follows the last dot of a name: nothing without a dot, for ".." or
// when the only dot begins the name; empty when the name ends in a dot.
std::optional<std::string> name_extension(std::string_view name);

}
