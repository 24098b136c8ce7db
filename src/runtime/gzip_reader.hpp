#pragma once

#include "platform/error_chain.hpp"
#include "platform/file.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

struct z_stream_s;

namespace runtime {

// Decodes the first gzip member of a file, read from the file's position
// onwards. Its data ends with the member only where the file ends there too.
class GzipReader {
public:
    static platform::Result<GzipReader> open(platform::File file);

    // Fills the buffer with decoded bytes: fewer than it holds only where the
    // member ends, and 0 once it has ended and nothing follows it in the
    // file. Any byte after the member is an error, for it may be more of the
    // data (`cat a.gz b.gz` makes two members) that this reader does not
    // decode: an end given there would cut the data short unnoticed. Input
    // that is no gzip data, that cannot be decoded or that stops before the
    // member's end is an error too. Each error is given once every byte
    // decoded before the fault has been read. The trailer's CRC-32 and length
    // are not compared.
    [[nodiscard]] platform::Result<size_t> read(std::span<std::byte> buffer);

    // Decodes what is left of the member without giving it, and reads nothing
    // after the member: for a reader that has found the end of its own data
    // inside the member, and needs the member only to be whole. False when
    // more than `at_most` bytes are left, which are then not all decoded.
    [[nodiscard]] platform::Result<bool> discard_rest_of_member(uint64_t at_most);

private:
    struct InflateEnder {
        void operator()(z_stream_s* stream) const;
    };
    using Stream = std::unique_ptr<z_stream_s, InflateEnder>;

    GzipReader(platform::File file, Stream stream);

    // Decoded bytes up to the member's end, whatever follows it.
    platform::Result<size_t> decode(std::span<std::byte> buffer);
    platform::Result<bool> bytes_follow_member();

    platform::File m_file;
    // zlib keeps a pointer back to the stream, so it never moves.
    Stream m_stream;
    std::vector<std::byte> m_input;
    std::optional<platform::ErrorChain> m_failure;
    bool m_ended = false;
};

}
