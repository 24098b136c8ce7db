#include "runtime/tar_unpacking.hpp"

#include "runtime/extract_archive.hpp"
#include "runtime/gzip_reader.hpp"
#include "runtime/tar_reader.hpp"

namespace runtime {

namespace {

constexpr char FOLDER = '5';
constexpr char REGULAR_FILE = '0';
// Writers older than ustar marked regular files with a NUL.
constexpr char OLD_REGULAR_FILE = '\0';

}

platform::Status unpack_tar_gzip(platform::File archive, EntryUnpacker& unpacker)
{
    auto stream = GzipReader::open(std::move(archive));
    if (!stream)
        return platform::fail(std::move(stream.error()));
    TarReader reader(std::move(*stream));

    size_t entry_count = 0;
    for (;;) {
        auto entry = reader.next_entry();
        if (entry && !*entry)
            break;
        // An entry that cannot be read still counts, so that the limit is
        // met at the same place whatever lies there.
        if (++entry_count > MAX_ARCHIVE_ENTRIES)
            return platform::fail("The update archive has too many files");
        if (!entry)
            return platform::fail(std::move(entry.error()));

        auto target = unpacker.target_of((*entry)->path);
        if (!target)
            return platform::fail(std::move(target.error()));

        switch ((*entry)->type_flag) {
        case FOLDER:
            if (auto created = unpacker.unpack_folder(*target); !created)
                return created;
            continue;
        case REGULAR_FILE:
        case OLD_REGULAR_FILE:
            break;
        default:
            // Links, devices, pipes, contiguous and sparse files, global
            // extended headers and every vendor's own types.
            return platform::fail("Unsupported TAR entry type");
        }

        // The mode is never applied; a mode field that is no number still
        // marks a header that was not written as a TAR header should be.
        if (!(*entry)->mode)
            return platform::fail(std::move((*entry)->mode.error()));

        auto unpacked = unpacker.unpack_file(*target, (*entry)->size,
            [&](std::span<std::byte> buffer) { return reader.read_data(buffer); });
        if (!unpacked)
            return unpacked;
    }
    return {};
}

}
