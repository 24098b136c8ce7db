/*
 * Builds test archives in two ways: ordinary ZIP files through libzip, and ZIP and tar bytes laid
 * out field by field so that tests can make archives with wrong sizes, checksums or fields.
 * raw_zip writes each local header and its data into one string while building the matching
 * central directory entry in another, then appends the central directory and an end record that
 * points at it. write_tar_gz joins header blocks, an optional pax header, data blocks and the end
 * blocks in memory, then gzips the whole string in one deflate call. The put_ helpers write
 * little-endian integers for both ZIP paths.
 */
#include "support/archive_builders.hpp"

#include "support/test_environment.hpp"

#include <memory>
#include <stdexcept>
#include <zip.h>
#include <zlib.h>

namespace test_support {

namespace {

// --- ZIP ---------------------------------------------------------------------

struct ZipCloser {
    // zip_discard frees the archive without writing it, so any throw before zip_close leaves no
    // partial archive; after a successful zip_close the pointer is released so this does not run.
    void operator()(zip_t* archive) const { zip_discard(archive); }
};

[[noreturn]] void zip_failure(zip_t* archive, std::string const& what)
{
    // zip_strerror gives the text of the archive's last libzip error.
    throw std::runtime_error(what + ": " + zip_strerror(archive));
}

// A 32-bit size field holding this value tells readers that the real size is in the ZIP64 extra
// field.
constexpr uint32_t ZIP64_MARKER = 0xFFFF'FFFF;

// Little-endian, low byte first: put_16(0x0800) appends 0x00 then 0x08; bits above the width are
// dropped.
void put_16(std::string& out, uint64_t value)
{
    for (int shift = 0; shift < 16; shift += 8)
        out += static_cast<char>((value >> shift) & 0xFF);
}

void put_32(std::string& out, uint64_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out += static_cast<char>((value >> shift) & 0xFF);
}

void put_64(std::string& out, uint64_t value)
{
    for (int shift = 0; shift < 64; shift += 8)
        out += static_cast<char>((value >> shift) & 0xFF);
}

struct EntryLayout {
    uint64_t declared_size;
    uint64_t stored_size;
    uint32_t crc;
    bool zip64;
};

// An entry needs ZIP64 when either size reaches the marker: 3 bytes of data declared as
// 0x1'0000'0000 bytes gives zip64 true, with the marker in both 32-bit size fields.
EntryLayout layout_of(RawZipEntry const& entry)
{
    EntryLayout layout {};
    layout.declared_size = entry.declared_size.value_or(entry.data.size());
    layout.stored_size = entry.data.size();
    layout.crc = entry.crc.value_or(crc32_of(entry.data));
    layout.zip64 = layout.declared_size >= ZIP64_MARKER || layout.stored_size >= ZIP64_MARKER;
    return layout;
}

// The fields that local and central headers share, from "version needed" to
// the name's length.
void put_common_fields(std::string& out, RawZipEntry const& entry, EntryLayout const& layout)
{
    // Version needed is 4.5 when ZIP64 fields are present, 2.0 otherwise.
    put_16(out, layout.zip64 ? 45 : 20);
    put_16(out, entry.utf8_name ? 0x0800 : 0);
    put_16(out, 0); // Stored
    put_16(out, 0); // time
    put_16(out, 0x21); // 1980-01-01
    put_32(out, layout.crc);
    // Compressed size first; since entries are Stored, it is the data's real length, while the
    // uncompressed size is the declared one.
    put_32(out, layout.zip64 ? ZIP64_MARKER : layout.stored_size);
    put_32(out, layout.zip64 ? ZIP64_MARKER : layout.declared_size);
    put_16(out, entry.name.size());
}

// Returns an empty string without ZIP64, so the extra-length field is 0; otherwise a ZIP64 field
// (id 1, 16 bytes) holding both sizes, uncompressed first, even if only one overflows.
std::string zip64_sizes(EntryLayout const& layout)
{
    std::string extra;
    if (!layout.zip64)
        return extra;
    put_16(extra, 0x0001);
    put_16(extra, 16);
    put_64(extra, layout.declared_size);
    put_64(extra, layout.stored_size);
    return extra;
}

// --- TAR -----------------------------------------------------------------------

constexpr size_t TAR_BLOCK = 512;
constexpr size_t TAR_NAME_BYTES = 100;

// Writes only the text's bytes, so the rest of the field keeps its NUL fill; text wider than the
// field throws rather than spilling into the next field.
void put_field(std::string& block, size_t offset, size_t width, std::string_view text)
{
    if (text.size() > width)
        throw std::runtime_error("tar field too long: " + std::string(text));
    block.replace(offset, text.size(), text);
}

// Fixed width, zero-padded, most significant digit first: octal(420, 7) gives "0000644"; bits
// beyond the digit count are dropped silently.
std::string octal(uint64_t value, size_t digits)
{
    std::string text(digits, '0');
    for (size_t index = digits; index-- > 0; value >>= 3)
        text[index] = static_cast<char>('0' + (value & 7));
    return text;
}

}

void write_zip(platform::Path const& path, std::vector<ZipItem> const& items)
{
    // libzip writes no file at all for an archive without entries.
    if (items.empty()) {
        // raw_zip with no entries yields just the end-of-central-directory record, a valid empty
        // archive.
        write_file(path, raw_zip({}));
        return;
    }
    int error = 0;
    // ZIP_TRUNCATE replaces any file already at the path.
    std::unique_ptr<zip_t, ZipCloser> archive(zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error));
    if (!archive)
        throw std::runtime_error("zip_open failed with libzip error " + std::to_string(error));

    for (auto const& item : items) {
        zip_int64_t index = -1;
        if (item.name.ends_with('/')) {
            index = zip_dir_add(archive.get(), item.name.c_str(), ZIP_FL_ENC_UTF_8);
        } else {
            // With freep 0 libzip neither copies nor frees the buffer, so item.contents must stay
            // alive until zip_close, which it does since items outlives the archive.
            zip_source_t* source = zip_source_buffer(archive.get(), item.contents.data(), item.contents.size(), 0);
            if (!source)
                zip_failure(archive.get(), "zip_source_buffer");
            index = zip_file_add(archive.get(), item.name.c_str(), source, ZIP_FL_ENC_UTF_8);
            // Only a successful zip_file_add hands the source to the archive; on failure it is
            // still ours to free.
            if (index < 0)
                zip_source_free(source);
        }
        if (index < 0)
            zip_failure(archive.get(), "adding " + item.name);
        // The mode goes in the upper 16 bits with the Unix host: 0755 becomes 0x01ED0000.
        if (item.unix_mode
            && zip_file_set_external_attributes(archive.get(), static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                   *item.unix_mode << 16)
                != 0)
            zip_failure(archive.get(), "setting the mode of " + item.name);
    }
    // zip_close writes the file; if it fails the archive is still open, so zip_failure can read
    // its error and ZipCloser discards it.
    if (zip_close(archive.get()) != 0)
        zip_failure(archive.get(), "zip_close");
    archive.release();
}

std::string raw_zip(std::vector<RawZipEntry> const& entries)
{
    std::string bytes;
    std::string central;
    for (auto const& entry : entries) {
        EntryLayout const layout = layout_of(entry);
        std::string const extra = zip64_sizes(layout);
        // The local header's offset, taken before writing it, is what the central entry points at.
        uint64_t const offset = bytes.size();

        put_32(bytes, 0x04034b50);
        put_common_fields(bytes, entry, layout);
        put_16(bytes, extra.size());
        bytes += entry.name;
        bytes += extra;
        bytes += entry.data;

        put_32(central, 0x02014b50);
        // Version made by: host in the upper byte, 2.0 in the lower, so host 3 gives 0x0314.
        put_16(central, (uint32_t(entry.host_system) << 8) | 20);
        put_common_fields(central, entry, layout);
        put_16(central, extra.size());
        put_16(central, 0); // comment
        put_16(central, 0); // disk
        put_16(central, 0); // internal attributes
        put_32(central, entry.external_attributes);
        // No ZIP64 offset field or ZIP64 end record is written, so every local header must start
        // below the marker.
        if (offset >= ZIP64_MARKER)
            throw std::runtime_error("raw ZIP archives are kept below 4 GiB");
        put_32(central, offset);
        central += entry.name;
        central += extra;
    }
    // The end record stores entry counts in 16-bit fields.
    if (entries.size() > 0xFFFF)
        throw std::runtime_error("raw ZIP archives hold at most 65,535 entries");

    uint64_t const central_offset = bytes.size();
    bytes += central;
    // End record: disk numbers 0, entries on this disk and in total, central directory size and
    // offset, comment length 0.
    put_32(bytes, 0x06054b50);
    put_16(bytes, 0);
    put_16(bytes, 0);
    put_16(bytes, entries.size());
    put_16(bytes, entries.size());
    put_32(bytes, central.size());
    put_32(bytes, central_offset);
    put_16(bytes, 0);
    return bytes;
}

uint32_t crc32_of(std::string_view data)
{
    uLong crc = crc32(0L, Z_NULL, 0);
    // crc32_z takes a size_t length, so data longer than a uInt is summed whole.
    crc = crc32_z(crc, reinterpret_cast<Bytef const*>(data.data()), data.size());
    return static_cast<uint32_t>(crc);
}

void write_tar_gz(platform::Path const& path, std::vector<TarItem> const& items)
{
    std::string blocks;
    for (auto const& item : items) {
        RawTarHeader header { .name = item.path, .link_name = item.link_target };
        // Only files get a size and data blocks; every other type keeps size 0 and the default
        // mode unless set here.
        switch (item.type) {
        case TarType::file:
            header.size = item.contents.size();
            break;
        case TarType::folder:
            header.type_flag = '5';
            header.mode = "0000755";
            break;
        case TarType::symbolic_link:
            header.type_flag = '2';
            break;
        case TarType::hard_link:
            header.type_flag = '1';
            break;
        case TarType::fifo:
            header.type_flag = '6';
            break;
        case TarType::character_device:
            header.type_flag = '3';
            break;
        }
        // A path over 100 bytes is given in full by a pax "path" record, and the ustar name keeps
        // only its first 100 bytes; the prefix field is never used.
        if (header.name.size() > TAR_NAME_BYTES) {
            blocks += raw_pax_header({ { "path", header.name } });
            header.name.resize(TAR_NAME_BYTES);
        }
        blocks += raw_tar_header(header);
        if (item.type == TarType::file)
            blocks += tar_data_blocks(item.contents);
    }
    write_file(path, gzip_bytes(blocks + tar_end()));
}

std::string raw_tar_header(RawTarHeader const& header)
{
    std::string block(TAR_BLOCK, '\0');
    put_field(block, 0, TAR_NAME_BYTES, header.name);
    put_field(block, 100, 8, header.mode);
    put_field(block, 108, 7, "0001750");
    put_field(block, 116, 7, "0001750");
    // Eleven octal digits hold at most 2^33 - 1, so a size of 2^33 or more switches to base-256.
    if (header.size < (uint64_t(1) << 33)) {
        put_field(block, 124, 11, octal(header.size, 11));
    } else {
        // Base-256: a leading byte with the top bit set, then big-endian.
        block[124] = static_cast<char>(0x80);
        // The eight size bytes land big-endian in offsets 128 to 135, leaving 125 to 127 zero
        // after the 0x80 marker.
        for (size_t index = 0; index < sizeof header.size; ++index)
            block[135 - index] = static_cast<char>((header.size >> (8 * index)) & 0xFF);
    }
    put_field(block, 136, 11, octal(0, 11));
    block[156] = header.type_flag;
    put_field(block, 157, 100, header.link_name);
    put_field(block, 257, 6, std::string_view("ustar\0", 6));
    put_field(block, 263, 2, "00");
    // Applied after the standard fields, so they can replace any of them, and before the checksum,
    // so it covers them.
    for (auto const& [offset, bytes] : header.overwrite)
        put_field(block, offset, TAR_BLOCK - offset, bytes);

    // The checksum counts its own field as eight spaces.
    block.replace(148, 8, 8, ' ');
    // With signed_checksum, bytes of 0x80 and above count negative, giving a different sum from
    // the unsigned one.
    int64_t sum = header.checksum_error;
    for (char byte : block)
        sum += header.signed_checksum ? static_cast<signed char>(byte) : static_cast<unsigned char>(byte);
    // Six octal digits, a NUL and a space fill the eight-byte checksum field.
    put_field(block, 148, 8, octal(static_cast<uint64_t>(sum), 6) + std::string("\0 ", 2));
    return block;
}

std::string tar_data_blocks(std::string_view data)
{
    std::string blocks(data);
    // Rounds up to whole blocks: 513 bytes become 1024, and empty data gives no block at all.
    blocks.resize((data.size() + TAR_BLOCK - 1) / TAR_BLOCK * TAR_BLOCK, '\0');
    return blocks;
}

std::string raw_tar_file(std::string const& name, std::string_view data)
{
    // Uses the header defaults: a regular file with mode 0644.
    return raw_tar_header({ .name = name, .size = data.size() }) + tar_data_blocks(data);
}

std::string raw_pax_header(std::vector<std::pair<std::string, std::string>> const& records)
{
    std::string data;
    for (auto const& [key, value] : records) {
        // Each record starts with its own length in decimal, that length included.
        std::string const body = " " + key + "=" + value + "\n";
        // The length counts its own digits, so it is searched upward: body " path=a\n" (8 bytes)
        // settles at 9, while a 98-byte body tries 99, then 100 (three digits, 101 needed), then
        // settles at 101.
        size_t length = body.size() + 1;
        while (std::to_string(length).size() + body.size() != length)
            ++length;
        data += std::to_string(length) + body;
    }
    return raw_tar_header({ .name = "PaxHeader", .type_flag = 'x', .size = data.size() }) + tar_data_blocks(data);
}

std::string tar_end()
{
    // 1024 zero bytes.
    return std::string(2 * TAR_BLOCK, '\0');
}

std::string gzip_bytes(std::string_view bytes)
{
    z_stream stream {};
    // 16 added to the window bits asks for a gzip wrapper.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    // deflateBound sizes the output so one Z_FINISH call can finish the stream.
    std::string output(deflateBound(&stream, bytes.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(output.data());
    stream.avail_out = static_cast<uInt>(output.size());
    int const status = deflate(&stream, Z_FINISH);
    // The stream is freed before the status check so neither path leaks it.
    deflateEnd(&stream);
    if (status != Z_STREAM_END)
        throw std::runtime_error("deflate did not finish");
    // Trims the output to the bytes deflate actually wrote.
    output.resize(stream.total_out);
    return output;
}

}
