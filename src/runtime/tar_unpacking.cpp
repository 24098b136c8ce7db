#include "runtime/tar_unpacking.hpp"

#include "runtime/extract_archive.hpp"
#include "runtime/system_libraries.hpp"

#include <memory>

namespace runtime {

namespace {

constexpr size_t READ_BLOCK_BYTES = 64 * 1024;

struct ReaderFreer {
    ArchiveLibrary const* libarchive;
    void operator()(archive* reader) const { libarchive->read_free(reader); }
};

platform::ErrorChain reader_error(ArchiveLibrary const& libarchive, archive* reader)
{
    char const* text = libarchive.error_string(reader);
    return platform::ErrorChain(text ? text : "The archive could not be read");
}

enum class EntryKind {
    folder,
    regular_file,
    other,
};

// Links (hard ones included, which the reader shows as regular files with a
// link target), devices, pipes, sockets and sparse files are all refused.
EntryKind kind_of(ArchiveLibrary const& libarchive, archive_entry* entry)
{
    if (libarchive.entry_hardlink(entry) || libarchive.entry_symlink(entry))
        return EntryKind::other;
    switch (libarchive.entry_filetype(entry)) {
    case AE_IFDIR:
        return EntryKind::folder;
    case AE_IFREG:
        return libarchive.entry_sparse_count(entry) == 0 ? EntryKind::regular_file : EntryKind::other;
    default:
        return EntryKind::other;
    }
}

}

platform::Status unpack_tar_gzip(platform::File archive, EntryUnpacker& unpacker)
{
    auto library = archive_library();
    if (!library)
        return platform::fail(std::move(library.error()));
    ArchiveLibrary const& libarchive = **library;
    // Declared after `archive`, so the reader is gone before the file closes.
    std::unique_ptr<::archive, ReaderFreer> const reader(libarchive.read_new(), ReaderFreer { &libarchive });
    if (!reader)
        return platform::fail("The archive reader could not be created");
    // The gzip filter is put in place rather than detected, so that anything
    // other than gzip fails to decode.
    if (libarchive.read_append_filter(reader.get(), ARCHIVE_FILTER_GZIP) != ARCHIVE_OK
        || libarchive.read_support_format_tar(reader.get()) != ARCHIVE_OK
        || libarchive.read_open_fd(reader.get(), archive.descriptor(), READ_BLOCK_BYTES) != ARCHIVE_OK)
        return platform::fail(reader_error(libarchive, reader.get()));

    size_t entry_count = 0;
    for (;;) {
        archive_entry* entry = nullptr;
        int const header = libarchive.read_next_header(reader.get(), &entry);
        if (header == ARCHIVE_EOF)
            break;
        if (++entry_count > MAX_ARCHIVE_ENTRIES)
            return platform::fail("The update archive has too many files");
        // A warning leaves the entry read in full: the reader warns when a name
        // cannot be converted to the process's locale, keeping the name's
        // bytes (which target_of checks), and when it skips a malformed
        // extended header. Everything worse ends unpacking.
        if (header != ARCHIVE_OK && header != ARCHIVE_WARN)
            return platform::fail(reader_error(libarchive, reader.get()));

        char const* path = libarchive.entry_pathname(entry);
        if (!path)
            return platform::fail(reader_error(libarchive, reader.get()));
        auto target = unpacker.target_of(path);
        if (!target)
            return platform::fail(std::move(target.error()));

        switch (kind_of(libarchive, entry)) {
        case EntryKind::folder:
            if (auto created = unpacker.unpack_folder(*target); !created)
                return created;
            continue;
        case EntryKind::regular_file:
            break;
        case EntryKind::other:
            return platform::fail("Unsupported TAR entry type");
        }

        la_int64_t const size = libarchive.entry_size(entry);
        if (size < 0)
            return platform::fail("The TAR entry has no size");
        auto unpacked = unpacker.unpack_file(*target, static_cast<uint64_t>(size),
            [&](std::span<std::byte> buffer) -> platform::Result<size_t> {
                la_ssize_t const count = libarchive.read_data(reader.get(), buffer.data(), buffer.size());
                if (count < 0)
                    return platform::fail(reader_error(libarchive, reader.get()));
                return static_cast<size_t>(count);
            });
        if (!unpacked)
            return unpacked;
    }
    return {};
}

}
