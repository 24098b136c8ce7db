#include "runtime/gzip_reader.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <string>
#include <zlib.h>

namespace runtime {

namespace {

constexpr size_t INPUT_BUFFER_BYTES = 64 * 1024;
// Added to the window size, it makes inflate expect a gzip header and trailer
// and nothing else.
constexpr int GZIP_ONLY = 16;

platform::ErrorChain decode_error(z_stream const& stream, int status)
{
    std::string const cause = stream.msg ? stream.msg : "zlib error " + std::to_string(status);
    return platform::ErrorChain(cause).add_context("The update archive's gzip data could not be decoded");
}

}

void GzipReader::InflateEnder::operator()(z_stream_s* stream) const
{
    inflateEnd(stream);
    delete stream;
}

GzipReader::GzipReader(platform::File file, Stream stream)
    : m_file(std::move(file))
    , m_stream(std::move(stream))
    , m_input(INPUT_BUFFER_BYTES)
{
}

platform::Result<GzipReader> GzipReader::open(platform::File file)
{
    Stream stream(new z_stream {});
    if (int const status = inflateInit2(stream.get(), GZIP_ONLY + MAX_WBITS); status != Z_OK)
        return platform::fail(decode_error(*stream, status));
    // The CRC-32 of the data took a sixth of the time of unpacking a game and
    // would find nothing: the download's SHA-256 digest has covered every
    // byte already. The trailer is still read, so a member cut short fails.
    if (int const status = inflateValidate(stream.get(), 0); status != Z_OK)
        return platform::fail(decode_error(*stream, status));
    return GzipReader(std::move(file), std::move(stream));
}

platform::Result<size_t> GzipReader::read(std::span<std::byte> buffer)
{
    auto decoded = decode(buffer);
    if (!decoded || *decoded > 0 || buffer.empty())
        return decoded;
    auto follows = bytes_follow_member();
    if (!follows)
        return platform::fail(std::move(follows.error()));
    if (*follows) {
        m_failure = platform::ErrorChain("The update archive goes on after its first gzip member");
        return platform::fail(*m_failure);
    }
    return 0;
}

platform::Result<bool> GzipReader::discard_rest_of_member(uint64_t at_most)
{
    std::array<std::byte, 8 * 1024> scratch;
    for (;;) {
        auto const count = decode(scratch);
        if (!count)
            return platform::fail(std::move(count.error()));
        if (*count == 0)
            return true;
        if (*count > at_most)
            return false;
        at_most -= *count;
    }
}

platform::Result<bool> GzipReader::bytes_follow_member()
{
    if (m_stream->avail_in > 0)
        return true;
    auto const count = m_file.read_some(m_input);
    if (!count)
        return platform::fail(std::move(count.error()));
    return *count > 0;
}

platform::Result<size_t> GzipReader::decode(std::span<std::byte> buffer)
{
    z_stream& stream = *m_stream;
    size_t const wanted = std::min<size_t>(buffer.size(), std::numeric_limits<uInt>::max());
    stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
    stream.avail_out = static_cast<uInt>(wanted);
    while (stream.avail_out > 0 && !m_ended && !m_failure) {
        if (stream.avail_in == 0) {
            auto count = m_file.read_some(m_input);
            if (!count) {
                m_failure = std::move(count.error());
                break;
            }
            if (*count == 0) {
                m_failure = platform::ErrorChain("The update archive's gzip data ends early");
                break;
            }
            stream.next_in = reinterpret_cast<Bytef*>(m_input.data());
            stream.avail_in = static_cast<uInt>(*count);
        }
        // With input and room for output, inflate always makes progress: any
        // status but these two is a fault of the data.
        int const status = inflate(&stream, Z_NO_FLUSH);
        if (status == Z_STREAM_END)
            m_ended = true;
        else if (status != Z_OK)
            m_failure = decode_error(stream, status);
    }
    size_t const decoded = wanted - stream.avail_out;
    stream.next_out = nullptr;
    stream.avail_out = 0;
    if (decoded == 0 && m_failure)
        return platform::fail(*m_failure);
    return decoded;
}

}
