#pragma once

#include "platform/paths.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace test_support {

// --- ZIP written by libzip, as an ordinary archiver makes it ---------------

struct ZipItem {
    // A name ending in "/" is added as a folder entry.
    std::string name;
    std::string contents = {};
    // A Unix mode stored in the external attributes (mode << 16), with the
    // Unix host; libzip's own defaults otherwise.
    std::optional<uint32_t> unix_mode = std::nullopt;
};

void write_zip(platform::Path const& path, std::vector<ZipItem> const& items);

// --- ZIP bytes laid out by hand, for archives no archiver would make --------

// Every entry is Stored: its data is written as it is, and the sizes, CRC-32
// and attributes are whatever the entry says, right or wrong. Sizes of
// 4 GiB - 1 and more are written in ZIP64 extra fields.
struct RawZipEntry {
    std::string name;
    std::string data = {};
    // The uncompressed size in the headers; the data's length when unset.
    std::optional<uint64_t> declared_size = std::nullopt;
    // The CRC-32 in the headers; the data's own when unset.
    std::optional<uint32_t> crc = std::nullopt;
    // The upper byte of "version made by": 0 DOS, 3 Unix.
    uint8_t host_system = 3;
    uint32_t external_attributes = 0;
    // General-purpose bit 11: the name is UTF-8.
    bool utf8_name = false;
};

std::string raw_zip(std::vector<RawZipEntry> const& entries);

uint32_t crc32_of(std::string_view data);

// --- TAR over gzip laid out as a pax writer lays it out ----------------------

enum class TarType {
    file,
    folder,
    symbolic_link,
    hard_link,
    fifo,
    character_device,
};

struct TarItem {
    std::string path;
    TarType type = TarType::file;
    std::string contents = {};
    std::string link_target = {};
};

// Ustar headers; a path longer than the name field goes into a pax extended
// header before its entry. Ends with the two zero blocks.
void write_tar_gz(platform::Path const& path, std::vector<TarItem> const& items);

// --- TAR blocks laid out by hand ---------------------------------------------

struct RawTarHeader {
    std::string name;
    char type_flag = '0';
    // Written in octal when it fits the field, else in base-256.
    uint64_t size = 0;
    // The mode field's bytes, written as they are.
    std::string mode = "0000644";
    std::string link_name = {};
    // Bytes written over the block at these offsets before its checksum is
    // taken: another magic, a field in another form, old GNU fields.
    std::vector<std::pair<size_t, std::string>> overwrite = {};
    // The checksum as old writers took it, summing signed bytes.
    bool signed_checksum = false;
    // Added to the checksum written, to make it wrong.
    int checksum_error = 0;
};

// One 512-byte ustar header block with its checksum.
std::string raw_tar_header(RawTarHeader const& header);
// Data padded with zeros to whole 512-byte blocks.
std::string tar_data_blocks(std::string_view data);
// A header followed by its data blocks.
std::string raw_tar_file(std::string const& name, std::string_view data);
// A pax extended header ('x') whose records apply to the entry after it.
std::string raw_pax_header(std::vector<std::pair<std::string, std::string>> const& records);
// The two zero blocks that end an archive.
std::string tar_end();

// One gzip member holding `bytes`.
std::string gzip_bytes(std::string_view bytes);

}
