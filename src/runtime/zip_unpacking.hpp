#pragma once

#include "platform/error_chain.hpp"
#include "platform/file.hpp"
#include "runtime/entry_unpacker.hpp"

namespace runtime {

// Unpacks a ZIP archive entry by entry in central-directory order. The entry
// count is checked before anything is written.
platform::Status unpack_zip(platform::File archive, EntryUnpacker& unpacker);

}
