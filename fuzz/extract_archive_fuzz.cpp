// Archives come from the network. Unpacking any input, as a ZIP and as TAR
// over gzip, into a fresh folder must never crash, write outside that folder
// or leave a link or any other special file behind.

#include "unpack_checks.hpp"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    fuzz_support::UnpackScratch const scratch;
    auto const archive = std::as_bytes(std::span(data, size));
    scratch.unpack(archive, runtime::ArchiveKind::zip);
    scratch.unpack(archive, runtime::ArchiveKind::tar_gzip);
    return 0;
}
