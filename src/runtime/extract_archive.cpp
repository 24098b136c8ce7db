/*
 * Unpacks an archive by its kind. Each extraction gets a new EntryUnpacker, so each starts with
 * the full expansion budget. load_unpacker tells in advance whether a kind's library loads; only
 * ZIP has one to check.
 */
#include "runtime/extract_archive.hpp"

#include "runtime/entry_unpacker.hpp"
#include "runtime/system_libraries.hpp"
#include "runtime/tar_unpacking.hpp"
#include "runtime/zip_unpacking.hpp"

namespace runtime {

platform::Status extract_archive(platform::File archive, platform::Path const& unpack_folder, ArchiveKind kind)
{
    EntryUnpacker unpacker(unpack_folder);
    switch (kind) {
    case ArchiveKind::zip:
        return unpack_zip(std::move(archive), unpacker);
    case ArchiveKind::tar_gzip:
        return unpack_tar_gzip(std::move(archive), unpacker);
    }
    // Reached only for a value outside the listed kinds.
    return platform::fail("Unknown archive kind");
}

platform::Status load_unpacker(ArchiveKind kind)
{
    auto failure = [](auto const& library) -> platform::Status {
        if (!library)
            return platform::fail(library.error());
        return {};
    };
    switch (kind) {
    case ArchiveKind::zip:
        return failure(zip_library());
    case ArchiveKind::tar_gzip:
        return {};
    }
    return platform::fail("Unknown archive kind");
}

}
