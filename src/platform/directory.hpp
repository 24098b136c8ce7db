#pragma once

#include "platform/error_chain.hpp"
#include "platform/paths.hpp"

#include <string>
#include <vector>

namespace platform {

// What a folder listing says an entry is, taken without opening the entry.
// A symbolic link is always reported as a link, whatever it points at.
enum class EntryType {
    directory,
    regular_file,
    symbolic_link,
    other,
};

struct DirectoryEntry {
    std::string name;
    EntryType type;
    Path path;
};

// The entries of a folder in the order the system gives them, "." and ".."
// left out. An entry whose type could not be read is an error in its place.
Result<std::vector<Result<DirectoryEntry>>> list_directory(Path const& folder);

}
