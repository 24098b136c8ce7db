#pragma once

#include "platform/error_chain.hpp"
#include "runtime/gzip_reader.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace runtime {

// One entry of a TAR archive, as its headers describe it.
struct TarEntry {
    // The ustar prefix and name, or instead a GNU long name or an extended
    // header's path.
    std::string path;
    // The header's type flag, as written.
    char type_flag = '0';
    // The mode field as a number; when the field is none, the error to give.
    platform::Result<uint64_t> mode = 0;
    // How many data bytes the entry holds: the size field, or an extended
    // header's size; 0 for the types that hold none (links, devices,
    // folders, pipes).
    uint64_t size = 0;
};

// Reads a TAR archive one entry at a time from a gzip stream. GNU long names
// ("L"), long link names ("K") and pax extended headers ("x") apply to the
// header after them and are no entries of their own; every other header is
// an entry, whatever its type.
class TarReader {
public:
    explicit TarReader(GzipReader stream);

    // The next entry, or nothing at the end of the archive: a block of zeros,
    // or the end of the stream where a header would begin. Whatever the
    // previous entry left of its data is skipped first. At the end, the rest
    // of the gzip member is decoded, so that a member cut short is an error.
    [[nodiscard]] platform::Result<std::optional<TarEntry>> next_entry();

    // Reads the current entry's data, at most what is left of it; 0 at its end.
    [[nodiscard]] platform::Result<size_t> read_data(std::span<std::byte> buffer);

private:
    platform::Result<size_t> read_fully(std::span<std::byte> buffer);
    platform::Status skip(uint64_t count);
    platform::Status finish_member();
    platform::Result<std::string> read_extended_data(uint64_t size);

    GzipReader m_stream;
    uint64_t m_data_left = 0;
    uint64_t m_padding_left = 0;
};

}
