#pragma once

#include "platform/error_chain.hpp"
#include "platform/file.hpp"

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <vector>

struct z_stream_s;

namespace runtime {

// Decodes the first gzip member of a file, read from the file's position
// onwards. Whatever follows that member is never read.
class GzipReader {
public:
    static platform::Result<GzipReader> open(platform::File file);

    // Fills the buffer with decoded bytes: fewer than it holds only where the
    // member ends, and 0 once it has ended. Input that is no gzip data, that
    // cannot be decoded or that stops before the member's end is an error,
    // given once every byte decoded before the fault has been read. The
    // trailer's CRC-32 and length are not compared.
    [[nodiscard]] platform::Result<size_t> read(std::span<std::byte> buffer);

private:
    struct InflateEnder {
        void operator()(z_stream_s* stream) const;
    };
    using Stream = std::unique_ptr<z_stream_s, InflateEnder>;

    GzipReader(platform::File file, Stream stream);

    platform::File m_file;
    // zlib keeps a pointer back to the stream, so it never moves.
    Stream m_stream;
    std::vector<std::byte> m_input;
    std::optional<platform::ErrorChain> m_failure;
    bool m_ended = false;
};

}
