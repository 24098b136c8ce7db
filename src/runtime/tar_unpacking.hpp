#pragma once

#include "platform/error_chain.hpp"
#include "platform/file.hpp"
#include "runtime/entry_unpacker.hpp"

namespace runtime {

// Unpacks a gzip-compressed TAR archive entry by entry in archive order. The
// archive is read as a stream, so the entry limit is met only when the entry
// past it arrives.
platform::Status unpack_tar_gzip(platform::File archive, EntryUnpacker& unpacker);

}
