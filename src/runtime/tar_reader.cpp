#include "runtime/tar_reader.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <string_view>

namespace runtime {

namespace {

constexpr size_t BLOCK_BYTES = 512;
using Block = std::array<char, BLOCK_BYTES>;

// The most that the extended headers before one entry may take, their own
// blocks included. Real ones are a few hundred bytes. Long names and pax
// records are held whole, and none of it is charged to the expansion budget,
// so this bounds both the memory and the decoding that an entry's headers
// can cost.
constexpr uint64_t MAX_EXTENDED_HEADER_BYTES = 1024 * 1024;

// Writers pad an archive after its end to their record size: 10 KiB for GNU
// tar, bsdtar and Python's tarfile, a megabyte at the largest blocking
// factors in use. That padding is decoded only to reach the end of the gzip
// member, so more is refused rather than decoded uncharged.
constexpr uint64_t MAX_BYTES_AFTER_END = 1024 * 1024;

struct Field {
    size_t offset;
    size_t width;
};

constexpr Field NAME { 0, 100 };
constexpr Field MODE { 100, 8 };
constexpr Field SIZE { 124, 12 };
constexpr Field CHECKSUM { 148, 8 };
constexpr size_t TYPE_FLAG = 156;
constexpr Field MAGIC { 257, 6 };
constexpr Field PREFIX { 345, 155 };

// Ustar headers join their prefix to the name, whatever their two version
// bytes say, as GNU tar and Python's tarfile read them. The old GNU format's
// magic, "ustar  \0", fails this comparison: it keeps times, offsets and a
// sparse map in the prefix's bytes.
constexpr std::string_view USTAR_MAGIC { "ustar\0", 6 };

constexpr char GNU_LONG_NAME = 'L';
constexpr char GNU_LONG_LINK_NAME = 'K';
constexpr char PAX_EXTENDED_HEADER = 'x';

std::string_view field_of(Block const& block, Field field)
{
    return { block.data() + field.offset, field.width };
}

// A text field ends at its first NUL or fills the whole field.
std::string_view text_of(std::string_view field)
{
    return field.substr(0, field.find('\0'));
}

// Octal digits after optional spaces, ended by the field or by spaces and NULs.
std::optional<uint64_t> octal_number(std::string_view field)
{
    size_t position = field.find_first_not_of(' ');
    if (position == std::string_view::npos)
        return std::nullopt;
    size_t const first_digit = position;
    uint64_t value = 0;
    for (; position < field.size() && field[position] >= '0' && field[position] <= '7'; ++position) {
        if (value > std::numeric_limits<uint64_t>::max() >> 3)
            return std::nullopt;
        value = value << 3 | static_cast<uint64_t>(field[position] - '0');
    }
    if (position == first_digit)
        return std::nullopt;
    if (field.substr(position).find_first_not_of(std::string_view(" \0", 2)) != std::string_view::npos)
        return std::nullopt;
    return value;
}

// A number field in octal, or in base 256 for values octal cannot hold: the
// top bit of the first byte set, the next bit the sign, big-endian. Negative
// numbers mean nothing here.
std::optional<uint64_t> number_of(std::string_view field)
{
    auto const first = static_cast<unsigned char>(field.front());
    if ((first & 0x80) == 0)
        return octal_number(field);
    if ((first & 0x40) != 0)
        return std::nullopt;
    uint64_t value = first & 0x3F;
    for (char const byte : field.substr(1)) {
        if (value > std::numeric_limits<uint64_t>::max() >> 8)
            return std::nullopt;
        value = value << 8 | static_cast<unsigned char>(byte);
    }
    return value;
}

// POSIX stores no data after the header of a link, a device, a folder or a
// pipe, whatever its size says: a folder's size may give a space limit.
bool carries_data(char type_flag)
{
    return type_flag < '1' || type_flag > '6';
}

bool is_zero_block(Block const& block)
{
    return std::ranges::all_of(block, [](char byte) { return byte == '\0'; });
}

// The sum of the header's bytes with the checksum field counted as spaces.
// Old writers summed signed bytes, so that sum is accepted too.
bool checksum_matches(Block const& block)
{
    auto const recorded = octal_number(field_of(block, CHECKSUM));
    if (!recorded)
        return false;
    uint64_t unsigned_sum = 0;
    int64_t signed_sum = 0;
    for (size_t index = 0; index < block.size(); ++index) {
        bool const in_checksum = index >= CHECKSUM.offset && index < CHECKSUM.offset + CHECKSUM.width;
        char const byte = in_checksum ? ' ' : block[index];
        unsigned_sum += static_cast<unsigned char>(byte);
        signed_sum += static_cast<signed char>(byte);
    }
    return *recorded == unsigned_sum || (signed_sum >= 0 && *recorded == static_cast<uint64_t>(signed_sum));
}

std::string header_path(Block const& block)
{
    std::string_view const name = text_of(field_of(block, NAME));
    if (field_of(block, MAGIC) != USTAR_MAGIC)
        return std::string(name);
    std::string_view const prefix = text_of(field_of(block, PREFIX));
    if (prefix.empty())
        return std::string(name);
    std::string path;
    path.reserve(prefix.size() + 1 + name.size());
    path.append(prefix).append("/").append(name);
    return path;
}

std::optional<uint64_t> decimal_number(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    uint64_t value = 0;
    for (char const digit : text) {
        if (digit < '0' || digit > '9')
            return std::nullopt;
        uint64_t const tenfold = value * 10;
        if (value > std::numeric_limits<uint64_t>::max() / 10
            || tenfold > std::numeric_limits<uint64_t>::max() - static_cast<uint64_t>(digit - '0'))
            return std::nullopt;
        value = tenfold + static_cast<uint64_t>(digit - '0');
    }
    return value;
}

// What the headers before an entry say about it.
struct Overrides {
    std::optional<std::string> long_name;
    std::optional<std::string> pax_path;
    std::optional<uint64_t> pax_size;
    bool pending = false;
};

platform::ErrorChain malformed_extended_header()
{
    return platform::ErrorChain("A TAR extended header is malformed");
}

// Records of the form "LENGTH KEY=VALUE\n", LENGTH counting the whole record.
// An empty value takes back what an earlier record set.
platform::Status apply_pax_records(std::string_view records, Overrides& overrides)
{
    while (!records.empty()) {
        size_t const space = records.find(' ');
        if (space == std::string_view::npos)
            return platform::fail(malformed_extended_header());
        auto const length = decimal_number(records.substr(0, space));
        if (!length || *length <= space + 1 || *length > records.size())
            return platform::fail(malformed_extended_header());
        std::string_view record = records.substr(space + 1, *length - space - 1);
        records.remove_prefix(*length);
        if (!record.ends_with('\n'))
            return platform::fail(malformed_extended_header());
        record.remove_suffix(1);
        size_t const equals = record.find('=');
        if (equals == 0 || equals == std::string_view::npos)
            return platform::fail(malformed_extended_header());
        std::string_view const key = record.substr(0, equals);
        std::string_view const value = record.substr(equals + 1);
        if (key == "path") {
            overrides.pax_path.reset();
            if (!value.empty())
                overrides.pax_path = std::string(text_of(value));
        } else if (key == "size") {
            overrides.pax_size.reset();
            if (!value.empty()) {
                overrides.pax_size = decimal_number(value);
                if (!overrides.pax_size)
                    return platform::fail(malformed_extended_header());
            }
        }
    }
    return {};
}

platform::ErrorChain ends_inside_data()
{
    return platform::ErrorChain("The update archive ends inside an entry's data");
}

uint64_t padding_after(uint64_t size)
{
    return (BLOCK_BYTES - size % BLOCK_BYTES) % BLOCK_BYTES;
}

}

TarReader::TarReader(GzipReader stream)
    : m_stream(std::move(stream))
{
}

platform::Result<std::optional<TarEntry>> TarReader::next_entry()
{
    if (auto skipped = skip(m_data_left); !skipped)
        return platform::fail(std::move(skipped.error()));
    if (auto skipped = skip(m_padding_left); !skipped)
        return platform::fail(std::move(skipped.error()));
    m_data_left = 0;
    m_padding_left = 0;

    Overrides overrides;
    uint64_t extended_bytes_left = MAX_EXTENDED_HEADER_BYTES;
    for (;;) {
        Block block;
        auto count = read_fully(std::as_writable_bytes(std::span(block)));
        if (!count)
            return platform::fail(std::move(count.error()));
        if (*count == 0 || (*count == block.size() && is_zero_block(block))) {
            if (overrides.pending)
                return platform::fail("The update archive ends after a TAR extended header");
            if (auto finished = finish_member(); !finished)
                return platform::fail(std::move(finished.error()));
            return std::nullopt;
        }
        if (*count < block.size())
            return platform::fail("The update archive ends inside a TAR header");
        if (!checksum_matches(block))
            return platform::fail("The TAR header checksum does not match");
        auto const size = number_of(field_of(block, SIZE));
        if (!size)
            return platform::fail("The TAR header's size is not a number");

        char const type_flag = block[TYPE_FLAG];
        if (type_flag == GNU_LONG_NAME || type_flag == GNU_LONG_LINK_NAME || type_flag == PAX_EXTENDED_HEADER) {
            // Checked before the sum, which a size near 2^64 would wrap.
            if (*size > MAX_EXTENDED_HEADER_BYTES
                || BLOCK_BYTES + *size + padding_after(*size) > extended_bytes_left)
                return platform::fail("A TAR entry's extended headers are too large");
            extended_bytes_left -= BLOCK_BYTES + *size + padding_after(*size);
            overrides.pending = true;
            if (type_flag == GNU_LONG_LINK_NAME) {
                // Link targets play no part in unpacking: nothing of it is kept.
                if (auto skipped = skip(*size + padding_after(*size)); !skipped)
                    return platform::fail(std::move(skipped.error()));
                continue;
            }
            auto data = read_extended_data(*size);
            if (!data)
                return platform::fail(std::move(data.error()));
            if (type_flag == GNU_LONG_NAME) {
                overrides.long_name = std::string(text_of(*data));
            } else if (auto applied = apply_pax_records(*data, overrides); !applied) {
                return platform::fail(std::move(applied.error()));
            }
            continue;
        }

        TarEntry entry;
        // The pax path is the newer way to give a long name, so it wins where
        // an archive gives both.
        if (overrides.pax_path)
            entry.path = std::move(*overrides.pax_path);
        else if (overrides.long_name)
            entry.path = std::move(*overrides.long_name);
        else
            entry.path = header_path(block);
        entry.type_flag = type_flag;
        if (auto const mode = number_of(field_of(block, MODE)))
            entry.mode = *mode;
        else
            entry.mode = platform::fail("The TAR entry's mode is not a number");
        entry.size = carries_data(type_flag) ? overrides.pax_size.value_or(*size) : 0;
        m_data_left = entry.size;
        m_padding_left = padding_after(entry.size);
        return entry;
    }
}

platform::Result<size_t> TarReader::read_data(std::span<std::byte> buffer)
{
    if (m_data_left == 0 || buffer.empty())
        return 0;
    auto const count = m_stream.read(buffer.first(static_cast<size_t>(std::min<uint64_t>(buffer.size(), m_data_left))));
    if (!count)
        return platform::fail(std::move(count.error()));
    if (*count == 0)
        return platform::fail(ends_inside_data());
    m_data_left -= *count;
    return *count;
}

platform::Result<size_t> TarReader::read_fully(std::span<std::byte> buffer)
{
    size_t filled = 0;
    while (filled < buffer.size()) {
        auto const count = m_stream.read(buffer.subspan(filled));
        if (!count)
            return platform::fail(std::move(count.error()));
        if (*count == 0)
            break;
        filled += *count;
    }
    return filled;
}

platform::Status TarReader::skip(uint64_t count)
{
    std::array<std::byte, 8 * 1024> scratch;
    while (count > 0) {
        size_t const wanted = static_cast<size_t>(std::min<uint64_t>(scratch.size(), count));
        auto const read = read_fully(std::span(scratch).first(wanted));
        if (!read)
            return platform::fail(std::move(read.error()));
        if (*read < wanted)
            return platform::fail(ends_inside_data());
        count -= wanted;
    }
    return {};
}

platform::Status TarReader::finish_member()
{
    auto const ended = m_stream.discard_rest_of_member(MAX_BYTES_AFTER_END);
    if (!ended)
        return platform::fail(std::move(ended.error()));
    if (!*ended)
        return platform::fail("The update archive goes on after its end");
    return {};
}

platform::Result<std::string> TarReader::read_extended_data(uint64_t size)
{
    std::string data(static_cast<size_t>(size), '\0');
    auto const count = read_fully(std::as_writable_bytes(std::span(data)));
    if (!count)
        return platform::fail(std::move(count.error()));
    if (*count < data.size())
        return platform::fail(ends_inside_data());
    if (auto skipped = skip(padding_after(size)); !skipped)
        return platform::fail(std::move(skipped.error()));
    return data;
}

}
