#pragma once

#include "platform/error_chain.hpp"
#include "platform/paths.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

namespace runtime {

// Writes the entries of one archive below the unpack folder, whichever reader
// they come from: folders, and files charged to the archive's expansion
// budget and checked against the length they declare.
class EntryUnpacker {
public:
    // Fills the buffer from the entry's data, at most its size; 0 at the end.
    using ReadData = std::function<platform::Result<size_t>(std::span<std::byte> buffer)>;

    explicit EntryUnpacker(platform::Path unpack_folder);

    // Where an entry lands: the unpack folder joined with the entry's safe
    // relative path (the unpack folder itself when that is empty).
    [[nodiscard]] platform::Result<platform::Path> target_of(std::string_view entry_name) const;

    // Creates the folder and any missing folders above it.
    [[nodiscard]] platform::Status unpack_folder(platform::Path const& target) const;

    // Charges the declared size to the budget, creates the parent folders and
    // the file itself new, and copies at most one byte more than declared, so
    // that the reader reaches (and checks) the end of the entry's data.
    [[nodiscard]] platform::Status unpack_file(platform::Path const& target, uint64_t declared_size,
        ReadData const& read);

private:
    platform::Path m_unpack_folder;
    uint64_t m_remaining_budget;
    std::vector<std::byte> m_buffer;
};

}
