#pragma once

#include "platform/error_chain.hpp"
#include "platform/file.hpp"
#include "platform/paths.hpp"

#include <cstddef>
#include <cstdint>

namespace runtime {

// The most entries an update archive may hold.
inline constexpr size_t MAX_ARCHIVE_ENTRIES = 50'000;
// The most that the declared sizes of an archive's files may add up to.
inline constexpr uint64_t MAX_EXPANDED_BYTES = uint64_t(8) << 30;

enum class ArchiveKind {
    zip,
    tar_gzip,
};

// Unpacks `archive`, positioned at its start, into `unpack_folder`, which
// must exist. Only folders and regular files are made; every file is created
// new and must hold exactly the size the archive declares for it. Takes the
// archive file over and closes it before returning, whatever happens. Stops
// at the first error and removes nothing it made up to then.
platform::Status extract_archive(platform::File archive, platform::Path const& unpack_folder, ArchiveKind kind);

// Loads the library that unpacking an archive of this kind needs, if it is not
// loaded yet, failing as extract_archive would without it. An update asks
// before its download, so that a missing library costs no download. Only ZIP
// has one to load: zlib, which TAR over gzip needs, is linked.
platform::Status load_unpacker(ArchiveKind kind);

}
