/*
 * Checks that runtime::TarReader, reading a gzip-compressed archive built in a scratch folder,
 * takes no data after entries whose type holds none, so the following header is read as the next
 * entry.
 */
#include "runtime/tar_reader.hpp"

#include "support/archive_builders.hpp"
#include "support/test_environment.hpp"

#include <array>
#include <gtest/gtest.h>
#include <string>

namespace {

using test_support::raw_tar_file;
using test_support::raw_tar_header;

// Writes the blocks and the end-of-archive marker, gzip-compressed, to path and opens them through
// GzipReader; any open failure throws with its error chain text, which ends the test.
runtime::TarReader reader_of(platform::Path const& path, std::string const& blocks)
{
    test_support::write_file(path, test_support::gzip_bytes(blocks + test_support::tar_end()));
    auto file = platform::File::open_for_reading(path);
    if (!file)
        throw std::runtime_error(file.error().chain_text());
    auto stream = runtime::GzipReader::open(std::move(*file));
    if (!stream)
        throw std::runtime_error(stream.error().chain_text());
    return runtime::TarReader(std::move(*stream));
}

}

// Hard and symbolic links, devices, folders and pipes hold no data whatever
// their size says: the header after theirs is the next entry. (Unpacking
// refuses all but the folder before it reads on, so only the reader shows it.)
TEST(TarReader, TakesNoDataAfterLinksDevicesFoldersAndPipes)
{
    test_support::ScratchFolder folder;
    for (char const type_flag : { '1', '2', '3', '4', '5', '6' }) {
        SCOPED_TRACE(std::string("type ") + type_flag);
        auto reader = reader_of(folder / "archive.tar.gz",
            raw_tar_header({ .name = "entry", .type_flag = type_flag, .size = 512 }) + raw_tar_file("next", "n"));

        auto first = reader.next_entry();
        ASSERT_TRUE(first && *first) << (first ? "the archive ended" : first.error().chain_text());
        EXPECT_EQ((*first)->type_flag, type_flag);
        // The header claims 512 bytes, yet the reader reports 0 and read_data gives nothing; had
        // it taken those bytes, the following "next" header would be swallowed as data.
        EXPECT_EQ((*first)->size, 0u);
        std::array<std::byte, 16> buffer;
        auto none = reader.read_data(buffer);
        ASSERT_TRUE(none);
        EXPECT_EQ(*none, 0u);

        auto second = reader.next_entry();
        ASSERT_TRUE(second && *second) << (second ? "the archive ended" : second.error().chain_text());
        EXPECT_EQ((*second)->path, "next");
        auto data = reader.read_data(buffer);
        ASSERT_TRUE(data);
        EXPECT_EQ(std::string(reinterpret_cast<char const*>(buffer.data()), *data), "n");

        // After the two entries the end marker gives an empty result rather than an error.
        auto end = reader.next_entry();
        ASSERT_TRUE(end) << end.error().chain_text();
        EXPECT_FALSE(*end);
    }
}
