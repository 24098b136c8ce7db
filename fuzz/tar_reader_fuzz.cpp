// The TAR reader under the fuzzer without the gzip layer in the way: the
// input after its first byte is the TAR stream, which is compressed here
// before it is unpacked, with the same checks as extract_archive_fuzz.
//
// A mutated header almost never keeps a valid checksum, and the reader stops
// at the first one that does not match. When the first byte is odd, every
// 512-byte block that is not all zeros gets its checksum made right first,
// so that the fields behind that check are reached as well. Data blocks are
// changed by that too, which only changes their contents.

#include "unpack_checks.hpp"

#include <algorithm>
#include <cstdio>
#include <string>
#include <zlib.h>

namespace {

constexpr size_t BLOCK_BYTES = 512;
constexpr size_t CHECKSUM_OFFSET = 148;
constexpr size_t CHECKSUM_BYTES = 8;

void repair_checksums(std::string& tar)
{
    for (size_t start = 0; start + BLOCK_BYTES <= tar.size(); start += BLOCK_BYTES) {
        char* const block = tar.data() + start;
        if (std::all_of(block, block + BLOCK_BYTES, [](char byte) { return byte == '\0'; }))
            continue;
        std::fill(block + CHECKSUM_OFFSET, block + CHECKSUM_OFFSET + CHECKSUM_BYTES, ' ');
        unsigned sum = 0;
        for (size_t index = 0; index < BLOCK_BYTES; ++index)
            sum += static_cast<unsigned char>(block[index]);
        char field[CHECKSUM_BYTES + 1];
        std::snprintf(field, sizeof field, "%06o", sum);
        std::copy(field, field + 7, block + CHECKSUM_OFFSET);
    }
}

// One gzip member of stored blocks: quick to make and to decode.
void write_gzip_stored(std::filesystem::path const& path, std::string const& bytes)
{
    gzFile file = gzopen(path.c_str(), "wb0");
    fuzz_support::require(file != nullptr, "the archive file can be made");
    bool const written = bytes.empty() || gzwrite(file, bytes.data(), static_cast<unsigned>(bytes.size())) > 0;
    fuzz_support::require(gzclose(file) == Z_OK && written, "the archive file can be written");
}

}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    if (size == 0)
        return 0;
    std::string tar(reinterpret_cast<char const*>(data) + 1, size - 1);
    if ((data[0] & 1) != 0)
        repair_checksums(tar);
    fuzz_support::UnpackScratch const scratch;
    write_gzip_stored(scratch.archive_path(), tar);
    scratch.unpack_written(runtime::ArchiveKind::tar_gzip);
    return 0;
}
