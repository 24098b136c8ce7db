/*
 * Checks extract_archive, which unpacks a ZIP or a gzip-compressed TAR from an open File into a
 * folder. Each test writes an archive with the test_support builders, hand-made headers or
 * prepared bytes, then calls extract, which also checks that the archive's descriptor was closed.
 * TearDown then checks that nothing appeared outside the unpack folder. The tests fix which names,
 * entry types and sizes are refused, the order of those checks, the entry count and expanded size
 * limits, and what stays on disk when unpacking stops part way: earlier entries remain and no
 * later one is written.
 */
#include "runtime/extract_archive.hpp"

#include "support/archive_builders.hpp"
#include "support/test_environment.hpp"

#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

using platform::Path;
using runtime::ArchiveKind;
using runtime::extract_archive;
using runtime::MAX_ARCHIVE_ENTRIES;
using runtime::MAX_EXPANDED_BYTES;
using test_support::RawTarHeader;
using test_support::RawZipEntry;
using test_support::TarItem;
using test_support::TarType;
using test_support::ZipItem;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

namespace {

// Host system values as kept in a ZIP entry's "made by" field. The tests below show the upper 16
// bits of the external attributes read as a Unix mode for UNIX_HOST, but not for DOS_HOST or host
// 10.
constexpr uint32_t UNIX_HOST = 3;
constexpr uint32_t DOS_HOST = 0;

// Counts this process's open descriptors through /proc. The iterator's own descriptor is included,
// but equally in both counts, so the counts can be compared.
size_t open_descriptor_count()
{
    auto const listing = std::filesystem::directory_iterator("/proc/self/fd");
    return static_cast<size_t>(std::distance(begin(listing), end(listing)));
}

mode_t current_umask()
{
    // The mask can only be read by setting a new one, so the old value is set back at once.
    mode_t const mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// Every path below `folder`, relative to it and sorted; folders end in "/".
std::vector<std::string> tree_of(Path const& folder, Path const& skip = {})
{
    std::vector<std::string> paths;
    for (auto it = std::filesystem::recursive_directory_iterator(folder);
         it != std::filesystem::recursive_directory_iterator(); ++it) {
        // The skipped folder itself is still listed; only its contents are left out.
        if (!skip.empty() && it->path() == skip)
            it.disable_recursion_pending();
        // A link to a folder gets no trailing "/", because is_directory follows the link while
        // is_symlink does not.
        bool const folder_entry = it->is_directory() && !it->is_symlink();
        paths.push_back(it->path().lexically_relative(folder).native() + (folder_entry ? "/" : ""));
    }
    // Sorted by byte value, so every expected list below is in that order, for example "data/"
    // before "empty/".
    std::sort(paths.begin(), paths.end());
    return paths;
}

std::string error_text(platform::Status const& status)
{
    // Turns success and failure into one string, so a single expectation can compare either.
    return status ? "success" : status.error().chain_text();
}

// The unpack folder sits three levels down so that a name that climbs out of
// it lands where the check after each test sees it.
class ExtractArchive : public testing::Test {
protected:
    test_support::ScratchFolder scratch;
    Path const archive = scratch / "archive";
    Path const unpack = scratch / "outer/inner/unpack";
    // Counted in SetUp once the folders exist, then compared after every extraction.
    size_t descriptors_before = 0;

    void SetUp() override
    {
        std::filesystem::create_directories(unpack);
        descriptors_before = open_descriptor_count();
    }

    void TearDown() override
    {
        // Exactly these four paths may exist under scratch. The unpack folder's contents are
        // skipped because each test checks them itself.
        EXPECT_THAT(tree_of(scratch.path(), unpack),
            ElementsAre("archive", "outer/", "outer/inner/", "outer/inner/unpack/"))
            << "something was written outside the unpack folder";
    }

    platform::Status extract(ArchiveKind kind)
    {
        // The archive is opened anew for every call, as extract_archive takes the File by move.
        auto file = platform::File::open_for_reading(archive);
        EXPECT_TRUE(file);
        auto status = extract_archive(std::move(*file), unpack, kind);
        // Checked whether extraction succeeded or failed, so extract_archive must close the file
        // it was given on every path.
        EXPECT_EQ(open_descriptor_count(), descriptors_before) << "the archive file was left open";
        return status;
    }

    platform::Status extract_zip(std::vector<ZipItem> const& items)
    {
        test_support::write_zip(archive, items);
        return extract(ArchiveKind::zip);
    }

    platform::Status extract_raw_zip(std::vector<RawZipEntry> const& entries)
    {
        // raw_zip lets a test set fields a ZIP writer would keep consistent, such as the declared
        // size, CRC-32, name flag and host.
        test_support::write_file(archive, test_support::raw_zip(entries));
        return extract(ArchiveKind::zip);
    }

    platform::Status extract_tar(std::vector<TarItem> const& items)
    {
        test_support::write_tar_gz(archive, items);
        return extract(ArchiveKind::tar_gzip);
    }

    // Raw TAR blocks, gzip-compressed; the end blocks are added here.
    platform::Status extract_raw_tar(std::string const& blocks)
    {
        // The end blocks are appended before compressing, so the callers' blocks form a complete
        // archive.
        test_support::write_file(archive, test_support::gzip_bytes(blocks + test_support::tar_end()));
        return extract(ArchiveKind::tar_gzip);
    }

    std::vector<std::string> unpacked() const { return tree_of(unpack); }
    std::vector<std::string> unpacked_with_contents() const
    {
        std::vector<std::string> paths = tree_of(unpack);
        for (auto& path : paths) {
            // Folders, marked by their trailing "/", have no contents to add.
            if (!path.ends_with('/'))
                path += " = " + contents(path);
        }
        return paths;
    }
    std::string contents(std::string const& relative) const { return test_support::read_file(unpack / relative); }

    // Files get every permission the umask leaves, whatever the archive says.
    void expect_default_mode(std::string const& relative) const
    {
        struct stat status {};
        ASSERT_EQ(::stat((unpack / relative).c_str(), &status), 0);
        // Compares the permission, setuid, setgid and sticky bits. With a umask of 022 the file
        // must be 0755, even when the archive gave 0600.
        EXPECT_EQ(status.st_mode & 07777, 0777 & ~current_umask()) << relative;
    }
};

// Builds count entries with files at both ends and "./" folder entries between them. With a count
// of one, the single entry ends up as "last".
std::vector<RawZipEntry> zip_with_entry_count(size_t count)
{
    // Folder entries for the unpack folder itself cost no disk work; the
    // files at both ends show whether the archive was unpacked at all.
    std::vector<RawZipEntry> entries(count, RawZipEntry { .name = "./" });
    entries.front() = { .name = "first", .data = "1" };
    entries.back() = { .name = "last", .data = "2" };
    return entries;
}

}

// --- ZIP -------------------------------------------------------------------------

TEST_F(ExtractArchive, UnpacksZipFilesAndFolders)
{
    // "private.txt" carries Unix mode 0100600, yet it must get the default mode checked below.
    auto const status = extract_zip({
        { .name = "zarvo2.exe", .contents = "MZ game" },
        { .name = "data/levels/1.bin", .contents = std::string("\0\1\2", 3) },
        { .name = "empty/" },
        { .name = "data/notes.txt", .contents = "" },
        { .name = "private.txt", .contents = "secret", .unix_mode = 0100600 },
    });
    ASSERT_TRUE(status) << error_text(status);
    EXPECT_THAT(unpacked(),
        ElementsAre("data/", "data/levels/", "data/levels/1.bin", "data/notes.txt", "empty/", "private.txt",
            "zarvo2.exe"));
    EXPECT_EQ(contents("zarvo2.exe"), "MZ game");
    EXPECT_EQ(contents("data/levels/1.bin"), std::string("\0\1\2", 3));
    EXPECT_EQ(contents("data/notes.txt"), "");
    expect_default_mode("zarvo2.exe");
    expect_default_mode("private.txt");
}

TEST_F(ExtractArchive, AnEmptyZipWritesNothing)
{
    EXPECT_TRUE(extract_zip({}));
    // Nothing is created for an archive without entries, not even a folder.
    EXPECT_THAT(unpacked(), IsEmpty());
}

TEST_F(ExtractArchive, ReadsZipNamesAsUtf8OnlyWhenFlagged)
{
    // Without the flag the bytes are code page 437: 0x81 is "ü", and the two
    // bytes of UTF-8 "é" are two box-drawing characters.
    auto const status = extract_raw_zip({
        { .name = "\x81", .data = "cp437" },
        { .name = "\xC3\xA9", .data = "cp437 too" },
        { .name = "\xC3\xA8", .data = "utf-8", .utf8_name = true },
    });
    ASSERT_TRUE(status) << error_text(status);
    // Both unflagged names are converted to UTF-8 before they are written; the flagged name is
    // written unchanged.
    EXPECT_THAT(unpacked(), ElementsAre("\xC3\xA8", "\xC3\xBC", "\xE2\x94\x9C\xE2\x8C\x90"));
}

TEST_F(ExtractArchive, TreatsZipFolderEntriesForTheUnpackFolderItselfAsDone)
{
    // "./" and "./c\\" name the unpack folder and a folder inside it. The unpack folder already
    // exists, and that counts as done, not as an error.
    auto const status = extract_raw_zip({ { .name = "./" }, { .name = "a//b/" }, { .name = "./c\\" } });
    ASSERT_TRUE(status) << error_text(status);
    EXPECT_THAT(unpacked(), ElementsAre("a/", "a/b/", "c/"));
}

TEST_F(ExtractArchive, AZipFileEntryWithoutANameFailsWhenItsFileIsCreated)
{
    // Both names reduce to an empty path, so the file to create is the unpack folder itself, and
    // creating it fails with EEXIST.
    for (std::string const name : { "", "." }) {
        auto const status = extract_raw_zip({ { .name = name, .data = "x" } });
        ASSERT_FALSE(status) << "name \"" << name << "\"";
        EXPECT_EQ(status.error().os_error_code(), EEXIST) << error_text(status);
        EXPECT_THAT(unpacked(), IsEmpty());
    }
}

TEST_F(ExtractArchive, RefusesUnsafeZipNamesAndKeepsWhatCameBefore)
{
    auto const status = extract_raw_zip({
        { .name = "kept", .data = "k" },
        { .name = "../../escaped", .data = "e" },
        { .name = "after", .data = "a" },
    });
    // Unpacking stops at the first refused entry: "kept" remains and "after" is never written.
    EXPECT_EQ(error_text(status), "Unsafe archive entry: ../../escaped");
    EXPECT_THAT(unpacked(), ElementsAre("kept"));

    EXPECT_EQ(error_text(extract_raw_zip({ { .name = "/etc/evil", .data = "e" } })),
        "Unsafe archive entry: /etc/evil");
    // A folder entry is judged by the same name rule, and its message keeps the backslashes as
    // given.
    EXPECT_EQ(error_text(extract_raw_zip({ { .name = "..\\..\\..\\escaped/", .data = "" } })),
        "Unsafe archive entry: ..\\..\\..\\escaped/");
}

TEST_F(ExtractArchive, AFileThenAFileBelowItFailsCreatingTheFolder)
{
    auto const status = extract_zip({ { .name = "a", .contents = "file" }, { .name = "a/b", .contents = "below" } });
    ASSERT_FALSE(status);
    // The file "a" stays. "a/b" fails with ENOTDIR when its parent folder cannot be made.
    EXPECT_EQ(status.error().os_error_code(), ENOTDIR) << error_text(status);
    EXPECT_THAT(unpacked(), ElementsAre("a"));
    EXPECT_EQ(contents("a"), "file");
}

TEST_F(ExtractArchive, NeverReplacesAFileThatIsAlreadyThere)
{
    // "./x" reduces to "x". A file is only created where none exists, so the second entry fails
    // with EEXIST and the first contents stay.
    auto const status = extract_raw_zip({ { .name = "x", .data = "first" }, { .name = "./x", .data = "second" } });
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().os_error_code(), EEXIST) << error_text(status);
    EXPECT_EQ(contents("x"), "first");
}

TEST_F(ExtractArchive, NamesThatDifferOnlyInCaseAreSeparateFilesHere)
{
    // Windows would refuse the second as already existing; this file system
    // tells letter cases apart.
    auto const status = extract_zip({ { .name = "readme.txt", .contents = "lower" },
        { .name = "README.TXT", .contents = "upper" } });
    ASSERT_TRUE(status) << error_text(status);
    EXPECT_EQ(contents("readme.txt"), "lower");
    EXPECT_EQ(contents("README.TXT"), "upper");
}

TEST_F(ExtractArchive, JudgesZipEntryTypesByTheUnixModeOfUnixEntries)
{
    struct Case {
        uint8_t host;
        uint32_t mode;
        bool accepted;
    };
    // The mode is shifted into the upper 16 bits of the external attributes. For the Unix host a
    // mode with no type bits, such as 0644, counts as a file, and any mode whose type is neither
    // file nor folder is refused. DOS and host 10 entries are files whatever those bits hold.
    for (auto const [host, mode, accepted] : {
             Case { UNIX_HOST, 0100644, true },
             Case { UNIX_HOST, 040755, true },
             Case { UNIX_HOST, 0644, true },
             Case { UNIX_HOST, 0120777, false }, // symbolic link
             Case { UNIX_HOST, 020644, false }, // character device
             Case { UNIX_HOST, 060644, false }, // block device
             Case { UNIX_HOST, 010644, false }, // pipe
             Case { UNIX_HOST, 0140755, false }, // socket
             Case { DOS_HOST, 0120777, true },
             Case { 10, 0120777, true },
         }) {
        // Each case starts from an empty unpack folder, so a refused case can be shown to write
        // nothing.
        std::filesystem::remove_all(unpack);
        std::filesystem::create_directory(unpack);
        auto const status = extract_raw_zip({ { .name = "entry",
            .data = "data",
            .host_system = host,
            .external_attributes = (mode << 16) | 0x20 } });
        std::ostringstream described;
        described << "host " << int(host) << ", mode 0" << std::oct << mode;
        if (accepted) {
            ASSERT_TRUE(status) << described.str() << ": " << error_text(status);
            EXPECT_EQ(contents("entry"), "data") << described.str();
        } else {
            EXPECT_EQ(error_text(status), "Unsupported ZIP entry type") << described.str();
            // The type is refused before the file is created.
            EXPECT_THAT(unpacked(), IsEmpty()) << described.str();
        }
    }
}

TEST_F(ExtractArchive, TheZipNameAloneDecidesBetweenFolderAndFile)
{
    // A folder mode on a name without a trailing separator still gives a file, and a file mode on
    // a name with one gives a folder.
    auto const status = extract_raw_zip({
        { .name = "looks-like-folder", .external_attributes = 040755u << 16 },
        { .name = "looks-like-file/", .external_attributes = 0100644u << 16 },
    });
    ASSERT_TRUE(status) << error_text(status);
    EXPECT_THAT(unpacked(), ElementsAre("looks-like-file/", "looks-like-folder"));
    // With no data, the folder-looking entry becomes an empty file.
    EXPECT_EQ(contents("looks-like-folder"), "");
}

TEST_F(ExtractArchive, RefusesAUnixSymbolicLinkMadeByAnArchiver)
{
    // write_zip records the link as an archiver does. "before" is kept, and the link is refused
    // without being written.
    auto const status = extract_zip({
        { .name = "before", .contents = "b" },
        { .name = "link", .contents = "/etc/passwd", .unix_mode = 0120777 },
    });
    EXPECT_EQ(error_text(status), "Unsupported ZIP entry type");
    EXPECT_THAT(unpacked(), ElementsAre("before"));

    // The type is checked before a trailing separator makes it a folder.
    auto const folder_name = extract_zip({ { .name = "folder-link/", .unix_mode = 0120777 } });
    EXPECT_EQ(error_text(folder_name), "Unsupported ZIP entry type");
    EXPECT_THAT(unpacked(), ElementsAre("before"));
}

TEST_F(ExtractArchive, ZipDataThatDiffersFromItsDeclaredLengthIsRefusedAfterTheCopy)
{
    // Data longer or shorter than declared is copied in full and compared only afterwards, so the
    // file keeps every byte that was read.
    auto const longer = extract_raw_zip({ { .name = "longer", .data = "12345", .declared_size = 4 } });
    EXPECT_EQ(error_text(longer), "Unexpected archive entry length");
    EXPECT_EQ(contents("longer"), "12345") << "the partial file stays as it was written";

    auto const shorter = extract_raw_zip({ { .name = "shorter", .data = "123", .declared_size = 4 } });
    EXPECT_EQ(error_text(shorter), "Unexpected archive entry length");
    EXPECT_EQ(contents("shorter"), "123");
}

TEST_F(ExtractArchive, AZipCrcMismatchIsAReadError)
{
    // The stored CRC-32 is that of "1235" while the data is "1234". The file is still written with
    // the data read before the check failed.
    auto const status = extract_raw_zip({ { .name = "bad", .data = "1234", .crc = test_support::crc32_of("1235") } });
    ASSERT_FALSE(status);
    EXPECT_THAT(error_text(status), HasSubstr("CRC"));
    EXPECT_EQ(contents("bad"), "1234");

    // A short entry whose CRC-32 is also wrong fails on the CRC-32 first.
    auto const short_and_wrong
        = extract_raw_zip({ { .name = "bad2", .data = "123", .declared_size = 4, .crc = 7 } });
    // Declared 4, read 3 and CRC-32 wrong: the CRC error is the one reported, so the CRC-32 is
    // compared before the length.
    EXPECT_THAT(error_text(short_and_wrong), HasSubstr("CRC"));
}

TEST_F(ExtractArchive, AZipOfTheMostEntriesIsUnpackedAndOneMoreIsRefusedBeforeWriting)
{
    // Exactly MAX_ARCHIVE_ENTRIES entries pass; all but "first" and "last" are "./" folder
    // entries.
    auto const at_limit = extract_raw_zip(zip_with_entry_count(MAX_ARCHIVE_ENTRIES));
    ASSERT_TRUE(at_limit) << error_text(at_limit);
    EXPECT_THAT(unpacked(), ElementsAre("first", "last"));

    std::filesystem::remove_all(unpack);
    std::filesystem::create_directory(unpack);
    auto const over = extract_raw_zip(zip_with_entry_count(MAX_ARCHIVE_ENTRIES + 1));
    EXPECT_EQ(error_text(over), "The update archive has too many files");
    // One entry more is refused before anything is written, so not even "first" appears.
    EXPECT_THAT(unpacked(), IsEmpty());
}

TEST_F(ExtractArchive, ChargesDeclaredZipSizesToTheBudgetBeforeCreatingAFile)
{
    // "big" declares the rest of the budget but brings four bytes: the budget
    // lets it through (its file is made), the length check stops it.
    auto const exact = extract_raw_zip({
        { .name = "small", .data = "0123456789" },
        { .name = "empty", .data = "" },
        { .name = "big", .data = "data", .declared_size = MAX_EXPANDED_BYTES - 10 },
    });
    // Worked numbers: 10 + 0 + (MAX_EXPANDED_BYTES - 10) is exactly the budget, so "big" is
    // created and then fails its length check after four bytes.
    EXPECT_EQ(error_text(exact), "Unexpected archive entry length");
    EXPECT_THAT(unpacked(), ElementsAre("big", "empty", "small"));

    std::filesystem::remove_all(unpack);
    std::filesystem::create_directory(unpack);
    auto const over = extract_raw_zip({
        { .name = "small", .data = "0123456789" },
        { .name = "big", .data = "data", .declared_size = MAX_EXPANDED_BYTES - 9 },
    });
    // 10 + (MAX_EXPANDED_BYTES - 9) is one byte over, so "big" is refused before its file is made,
    // while "small" stays.
    EXPECT_EQ(error_text(over), "The expanded update exceeds its size limit");
    EXPECT_THAT(unpacked(), ElementsAre("small"));
}

TEST_F(ExtractArchive, ZipReaderErrorsEndUnpacking)
{
    // Bytes that are no ZIP archive at all fail before any entry is written.
    test_support::write_file(archive, "not a zip archive at all");
    auto const status = extract(ArchiveKind::zip);
    ASSERT_FALSE(status);
    EXPECT_THAT(unpacked(), IsEmpty());

    // A name flagged as UTF-8 that is not: the ZIP reader refuses the archive.
    EXPECT_FALSE(extract_raw_zip({ { .name = "a\xFF", .data = "x", .utf8_name = true } }));
    EXPECT_THAT(unpacked(), IsEmpty());
}

// --- TAR over gzip ------------------------------------------------------------------

TEST_F(ExtractArchive, UnpacksTarFilesAndFolders)
{
    // The "./" folder entry names the unpack folder itself and is accepted.
    auto const status = extract_tar({
        { .path = "./", .type = TarType::folder },
        { .path = "zarvo2.exe", .contents = "MZ game" },
        { .path = "empty", .type = TarType::folder },
        { .path = "data/levels/1.bin", .contents = std::string("\0\1\2", 3) },
        { .path = "data/notes.txt" },
    });
    ASSERT_TRUE(status) << error_text(status);
    EXPECT_THAT(unpacked(),
        ElementsAre("data/", "data/levels/", "data/levels/1.bin", "data/notes.txt", "empty/", "zarvo2.exe"));
    EXPECT_EQ(contents("zarvo2.exe"), "MZ game");
    EXPECT_EQ(contents("data/levels/1.bin"), std::string("\0\1\2", 3));
    expect_default_mode("zarvo2.exe");
}

TEST_F(ExtractArchive, RefusesTarEntriesThatAreNeitherFoldersNorRegularFiles)
{
    // Each type is refused after the regular file "target", and nothing of the refused entry is
    // written. The reset at the start of each pass leaves "target" as the only entry.
    for (auto const type : { TarType::symbolic_link, TarType::hard_link, TarType::fifo, TarType::character_device }) {
        std::filesystem::remove_all(unpack);
        std::filesystem::create_directory(unpack);
        auto const status = extract_tar({
            { .path = "target", .contents = "t" },
            { .path = "other", .type = type, .link_target = "target" },
        });
        EXPECT_EQ(error_text(status), "Unsupported TAR entry type") << static_cast<int>(type);
        EXPECT_THAT(unpacked(), ElementsAre("target"));
    }

    // A hand-made header with type flag '2' is refused as well, not only what the TAR writer
    // produces.
    EXPECT_EQ(error_text(extract_raw_tar(test_support::raw_tar_header({ .name = "link", .type_flag = '2' }))),
        "Unsupported TAR entry type");
}

TEST_F(ExtractArchive, RefusesUnsafeTarNamesIncludingLongAndExtendedOnes)
{
    EXPECT_EQ(error_text(extract_tar({ { .path = "kept" }, { .path = "../../../escaped" } })),
        "Unsafe archive entry: ../../../escaped");
    EXPECT_THAT(unpacked(), ElementsAre("kept"));

    EXPECT_EQ(error_text(extract_tar({ { .path = "/tmp/escaped" } })), "Unsafe archive entry: /tmp/escaped");

    // A GNU long name replaces the name of the header after it.
    std::string const long_name = "../" + std::string(120, 'x');
    std::string const gnu = test_support::raw_tar_header({ .name = "././@LongLink", .type_flag = 'L',
                                .size = long_name.size() + 1 })
        + test_support::tar_data_blocks(long_name + '\0') + test_support::raw_tar_file("harmless", "x");
    // The long name replaces "harmless" and is the one refused and quoted.
    EXPECT_EQ(error_text(extract_raw_tar(gnu)), "Unsafe archive entry: " + long_name);

    std::string const pax
        = test_support::raw_pax_header({ { "path", "..\\escaped" } }) + test_support::raw_tar_file("harmless", "x");
    // A pax "path" record replaces the header name in the same way and is refused for its "..".
    EXPECT_EQ(error_text(extract_raw_tar(pax)), "Unsafe archive entry: ..\\escaped");
}

TEST_F(ExtractArchive, TakesTarNamesAsBytesAndChecksThemForUtf8)
{
    // Extended-header names are UTF-8 whatever the process's locale says.
    std::string const utf8 = test_support::raw_pax_header({ { "path", "\xC3\xA9t\xC3\xA9" } })
        + test_support::raw_tar_file("ignored", "pax") + test_support::raw_tar_file("\xC3\xA0", "ustar");
    auto const status = extract_raw_tar(utf8);
    ASSERT_TRUE(status) << error_text(status);
    // The pax name and the raw header name are both written as the same bytes; the header name
    // "ignored" never appears.
    EXPECT_THAT(unpacked(), ElementsAre("\xC3\xA0", "\xC3\xA9t\xC3\xA9"));

    std::string const invalid = test_support::raw_pax_header({ { "path", "bad\xFF" } })
        + test_support::raw_tar_file("ignored", "x");
    EXPECT_EQ(error_text(extract_raw_tar(invalid)), "Invalid archive entry name");
    // A name that is not UTF-8 is refused whether it comes from a pax record or from the header
    // itself.
    EXPECT_EQ(error_text(extract_raw_tar(test_support::raw_tar_file("bad\xFF", "x"))), "Invalid archive entry name");
}

TEST_F(ExtractArchive, ATarOfTheMostEntriesIsUnpackedAndTheNextEntryIsRefused)
{
    // "first", then MAX_ARCHIVE_ENTRIES - 2 folder headers for indexes 2 through
    // MAX_ARCHIVE_ENTRIES - 1, then "last": exactly MAX_ARCHIVE_ENTRIES entries.
    std::string blocks = test_support::raw_tar_file("first", "1");
    for (size_t index = 2; index < MAX_ARCHIVE_ENTRIES; ++index)
        blocks += test_support::raw_tar_header({ .name = "./", .type_flag = '5' });
    blocks += test_support::raw_tar_file("last", "2");

    auto const at_limit = extract_raw_tar(blocks);
    ASSERT_TRUE(at_limit) << error_text(at_limit);
    EXPECT_THAT(unpacked(), ElementsAre("first", "last"));

    // The entry past the limit is refused whatever it is, even unreadable.
    for (std::string const& extra : {
             test_support::raw_tar_file("extra", "3"),
             test_support::raw_tar_header({ .name = "global", .type_flag = 'g' }),
             test_support::raw_tar_header({ .name = "damaged", .checksum_error = 1 }),
         }) {
        std::filesystem::remove_all(unpack);
        std::filesystem::create_directory(unpack);
        // The limit is noticed only when the extra header is reached, so everything before it
        // stays. The damaged header shows the count is checked before the header's checksum.
        auto const over = extract_raw_tar(blocks + extra);
        EXPECT_EQ(error_text(over), "The update archive has too many files") << extra.substr(0, 8);
        EXPECT_THAT(unpacked(), ElementsAre("first", "last")) << "the first entries stay unpacked";
    }
}

TEST_F(ExtractArchive, ChargesTarSizesToTheBudgetBeforeCreatingAFile)
{
    // The archive ends inside "big": the budget lets it through and the reader
    // then finds its data missing.
    auto const exact = extract_raw_tar(test_support::raw_tar_file("small", "0123456789")
        + test_support::raw_tar_header({ .name = "big", .size = MAX_EXPANDED_BYTES - 10 })
        + test_support::tar_data_blocks("data"));
    // The same numbers as the ZIP budget test: 10 + (MAX_EXPANDED_BYTES - 10) fits, so "big" is
    // created, and then the archive runs out.
    EXPECT_EQ(error_text(exact), "The update archive ends inside an entry's data");
    EXPECT_THAT(unpacked(), ElementsAre("big", "small"));

    std::filesystem::remove_all(unpack);
    std::filesystem::create_directory(unpack);
    auto const over = extract_raw_tar(test_support::raw_tar_file("small", "0123456789")
        + test_support::raw_tar_header({ .name = "big", .size = MAX_EXPANDED_BYTES - 9 })
        + test_support::tar_data_blocks("data"));
    // 10 + (MAX_EXPANDED_BYTES - 9) exceeds the budget by one byte, so "big" is never created.
    EXPECT_EQ(error_text(over), "The expanded update exceeds its size limit");
    EXPECT_THAT(unpacked(), ElementsAre("small"));
}

namespace {

// A one-file entry that many cases put before the entry under test, together with its expected
// listing line.
std::string const README = test_support::raw_tar_file("readme.txt", "read me");
std::string const README_LEFT = "readme.txt = read me";
std::string const UNSUPPORTED_TYPE = "Unsupported TAR entry type";
std::string const BAD_MODE = "The TAR entry's mode is not a number";
std::string const ENDS_INSIDE_DATA = "The update archive ends inside an entry's data";
std::string const EXTENDED_TOO_LARGE = "A TAR entry's extended headers are too large";
std::string const GZIP_ENDS_EARLY = "The update archive's gzip data ends early";
std::string const GOES_ON_AFTER_MEMBER = "The update archive goes on after its first gzip member";
// The magic and version of the old GNU format, whose headers keep times, a
// sparse map and a "real size" where ustar keeps its name prefix.
std::pair<size_t, std::string> const GNU_MAGIC { 257, std::string("ustar  \0", 8) };

// Appends the TAR end blocks and compresses everything as one gzip member.
std::string tar_gz(std::string const& blocks)
{
    return test_support::gzip_bytes(blocks + test_support::tar_end());
}

std::string header_with_type(std::string const& name, char type_flag, std::string_view data = {})
{
    // The header's size is the data length, so the data blocks that follow match it.
    return test_support::raw_tar_header({ .name = name, .type_flag = type_flag, .size = data.size() })
        + test_support::tar_data_blocks(data);
}

// A number field of `width` bytes in base 256, for values below 2^56.
std::string base_256(uint64_t value, size_t width)
{
    std::string field(width, '\0');
    // The high bit of the first byte marks the field as base 256 instead of octal.
    field[0] = static_cast<char>(0x80);
    // At most the last seven bytes are filled. For example, base_256(5, 12) gives 0x80, ten NUL
    // bytes and 0x05, and base_256(0644, 8) ends in 0x01 0xA4.
    for (size_t index = 0; index < std::min<size_t>(width - 1, 7); ++index)
        field[width - 1 - index] = static_cast<char>((value >> (8 * index)) & 0xFF);
    return field;
}

std::string with_wrong_gzip_crc(std::string member)
{
    // A gzip member ends with its CRC-32 and then the input size, four bytes each, so size - 8 is
    // the first CRC-32 byte. Flipping one of its bits leaves the deflate data decodable.
    member[member.size() - 8] ^= 1;
    return member;
}

struct TarCase {
    // Shown through SCOPED_TRACE when a case fails.
    std::string about;
    // The whole archive file.
    std::string archive;
    // "success" or the error's chain text.
    std::string result;
    // Folders end in "/", files are followed by " = " and their contents.
    std::vector<std::string> left;
};

// Folder headers are followed by no data, whatever their size says, which is why "data/hidden" is
// read as the next header. The pax record "13 path=abc\n" is 12 bytes while its length field says
// 13, so it is malformed. The three 400,000-byte comments show that the size limit on extended
// headers is reached across consecutive ones.
std::vector<TarCase> tar_cases()
{
    using test_support::raw_pax_header;
    using test_support::raw_tar_file;
    using test_support::raw_tar_header;
    using test_support::tar_data_blocks;
    // 165 bytes in all, with a 150-byte folder name.
    std::string const long_name = "data/" + std::string(150, 'n') + "/level.txt";
    // cut_gzip holds README without end blocks, so its stream stops where the next header would
    // begin.
    std::string const cut_gzip = test_support::gzip_bytes(README);
    // ended_gzip is a complete archive, and the cases show that a member following it is not read.
    // After cut_gzip the reader still expects headers, so any bytes after that member are refused
    // as the archive going on. A missing or cut trailer is reported even after the end blocks.
    std::string const ended_gzip = tar_gz(README);
    // The mode is read after the type check and before the size budget. A link with a bad mode
    // gets the type error, a file over the budget with a bad mode gets BAD_MODE, and a folder with
    // a bad mode is created. The stored CRC-32 cases succeed, as their own comment explains.
    return {
        // Every type but "5", "0" and NUL, each as its writer puts it.
        { "contiguous file 7", tar_gz(README + header_with_type("fast.bin", '7', "plain data")), UNSUPPORTED_TYPE,
            { README_LEFT } },
        { "global extended header first", tar_gz(header_with_type("pax_global_header", 'g', "13 comment=x\n") + README),
            UNSUPPORTED_TYPE, {} },
        { "global extended header between files",
            tar_gz(README + header_with_type("pax_global_header", 'g', "19 SCHILY.acl=none\n")
                + raw_tar_file("after.txt", "after")),
            UNSUPPORTED_TYPE, { README_LEFT } },
        { "old GNU sparse file S with an empty map",
            tar_gz(README
                + raw_tar_header({ .name = "sparse.bin", .type_flag = 'S', .size = 5,
                    .overwrite = { GNU_MAGIC, { 483, "00000000005" } } })
                + tar_data_blocks("plain")),
            UNSUPPORTED_TYPE, { README_LEFT } },
        { "GNU volume label V", tar_gz(header_with_type("backup 2024", 'V') + README), UNSUPPORTED_TYPE, {} },
        { "GNU dump folder D", tar_gz(README + header_with_type("data/", 'D', std::string("Yfile\0\0", 7))),
            UNSUPPORTED_TYPE, { README_LEFT } },
        { "Solaris ACL A", tar_gz(README + header_with_type("acl.txt", 'A', "user::rw-")), UNSUPPORTED_TYPE,
            { README_LEFT } },
        { "vendor letter X", tar_gz(README + header_with_type("extended.bin", 'X', "data")), UNSUPPORTED_TYPE,
            { README_LEFT } },
        // The name is checked before the type.
        { "global extended header named out of the folder", tar_gz(header_with_type("../g", 'g')),
            "Unsafe archive entry: ../g", {} },

        // Sizes: only the size field and a pax "size" count.
        { "old GNU header with times and a real size", // as an old camera tool writes them
            tar_gz(raw_tar_header({ .name = "camera.jpg", .size = 14,
                       .overwrite = { GNU_MAGIC, { 345, "14766523470" }, { 357, "14766523470" },
                           { 483, "00000004200" } } })
                + tar_data_blocks("JFIF 14 bytes.")),
            "success", { "camera.jpg = JFIF 14 bytes." } },
        { "size in base 256",
            tar_gz(raw_tar_header({ .name = "small.bin", .overwrite = { { 124, base_256(5, 12) } } })
                + tar_data_blocks("12345")),
            "success", { "small.bin = 12345" } },
        { "pax size over the size field",
            tar_gz(raw_pax_header({ { "size", "11" } }) + raw_tar_header({ .name = "big.txt", .size = 3 })
                + tar_data_blocks("hello world")),
            "success", { "big.txt = hello world" } },
        { "size field that is no number",
            tar_gz(raw_tar_header({ .name = "x", .overwrite = { { 124, "12x" } } })),
            "The TAR header's size is not a number", {} },
        // No data follows a folder's header, whatever its size says.
        { "folder whose size is one block, then two files",
            tar_gz(raw_tar_header({ .name = "data", .type_flag = '5', .size = 512 })
                + raw_tar_file("data/hidden", "h") + raw_tar_file("data/seen", "s")),
            "success", { "data/", "data/hidden = h", "data/seen = s" } },
        { "folder whose size is a space limit, then two files",
            tar_gz(raw_tar_header({ .name = "data", .type_flag = '5', .size = 4096 })
                + raw_tar_file("one", "1") + raw_tar_file("two", "2")),
            "success", { "data/", "one = 1", "two = 2" } },
        { "folder with a pax size, then a file",
            tar_gz(raw_pax_header({ { "size", "1024" } }) + raw_tar_header({ .name = "data", .type_flag = '5' })
                + raw_tar_file("after", "a")),
            "success", { "after = a", "data/" } },
        { "folder whose size is a terabyte, then a file",
            tar_gz(raw_tar_header({ .name = "data", .type_flag = '5', .size = uint64_t(1) << 40 })
                + raw_tar_file("after", "a")),
            "success", { "after = a", "data/" } },

        // Names from extended headers.
        { "pax path", tar_gz(raw_pax_header({ { "path", long_name } }) + raw_tar_file("short", "pax")), "success",
            { "data/", "data/" + std::string(150, 'n') + "/", long_name + " = pax" } },
        { "GNU long name, and a long link name that changes nothing",
            tar_gz(header_with_type("././@LongLink", 'L', long_name + '\0')
                + header_with_type("././@LongLink", 'K', "target\0") + raw_tar_file("short", "gnu")),
            "success", { "data/", "data/" + std::string(150, 'n') + "/", long_name + " = gnu" } },
        { "pax record whose length is wrong",
            tar_gz(raw_tar_header({ .name = "PaxHeader", .type_flag = 'x', .size = 12 })
                + tar_data_blocks("13 path=abc\n") + raw_tar_file("x", "x")),
            "A TAR extended header is malformed", {} },
        { "ustar prefix under other version bytes",
            tar_gz(raw_tar_header({ .name = "a.txt", .size = 1,
                       .overwrite = { { 263, std::string("\0\0", 2) }, { 345, "first" } } })
                + tar_data_blocks("a")
                + raw_tar_header({ .name = "b.txt", .size = 1, .overwrite = { { 263, std::string(" \0", 2) }, { 345, "second" } } })
                + tar_data_blocks("b")),
            "success", { "first/", "first/a.txt = a", "second/", "second/b.txt = b" } },
        { "long name larger than any name",
            tar_gz(raw_tar_header({ .name = "././@LongLink", .type_flag = 'L', .size = (1 << 20) + 1 })),
            EXTENDED_TOO_LARGE, {} },
        { "long link name of a terabyte",
            tar_gz(raw_tar_header({ .name = "././@LongLink", .type_flag = 'K', .size = uint64_t(1) << 40 })
                + raw_tar_file("after", "a")),
            EXTENDED_TOO_LARGE, {} },
        { "extended headers that together outgrow the limit",
            tar_gz(README + raw_pax_header({ { "comment", std::string(400'000, 'c') } })
                + raw_pax_header({ { "comment", std::string(400'000, 'c') } })
                + raw_pax_header({ { "comment", std::string(400'000, 'c') } }) + raw_tar_file("after", "a")),
            EXTENDED_TOO_LARGE, { README_LEFT } },
        { "long name and then the end", tar_gz(README + header_with_type("././@LongLink", 'L', "lost\0")),
            "The update archive ends after a TAR extended header", { README_LEFT } },

        // The mode, read as a number after the type and before the budget.
        { "mode that is no number after a good file",
            tar_gz(README + raw_tar_header({ .name = "bad-mode", .mode = "rw-r--r" })), BAD_MODE, { README_LEFT } },
        { "mode field of NULs", tar_gz(raw_tar_header({ .name = "no-mode", .mode = "" })), BAD_MODE, {} },
        { "mode padded with spaces and NULs, and in base 256",
            tar_gz(raw_tar_header({ .name = "spaced", .size = 1, .mode = std::string("  644 \0 ", 8) })
                + tar_data_blocks("s") + raw_tar_header({ .name = "binary", .size = 1, .mode = base_256(0644, 8) })
                + tar_data_blocks("b")),
            "success", { "binary = b", "spaced = s" } },
        { "folder whose mode is no number", tar_gz(raw_tar_header({ .name = "folder", .type_flag = '5', .mode = "x" })),
            "success", { "folder/" } },
        { "link whose mode is no number", tar_gz(raw_tar_header({ .name = "link", .type_flag = '2', .mode = "x" })),
            UNSUPPORTED_TYPE, {} },
        { "mode that is no number on a file over the budget",
            tar_gz(raw_tar_header({ .name = "huge", .size = MAX_EXPANDED_BYTES + 1, .mode = "x" })), BAD_MODE, {} },

        // Checksums, and where the archive ends.
        { "header checksum off by one after a good file",
            tar_gz(README + raw_tar_header({ .name = "damaged", .size = 0, .checksum_error = 1 })),
            "The TAR header checksum does not match", { README_LEFT } },
        { "checksum summed over signed bytes",
            tar_gz(raw_tar_header({ .name = "\xC3\xA9t\xC3\xA9", .size = 3, .signed_checksum = true })
                + tar_data_blocks("old")),
            "success", { "\xC3\xA9t\xC3\xA9 = old" } },
        { "data cut short",
            test_support::gzip_bytes(raw_tar_header({ .name = "cut", .size = 2000 }) + std::string(700, 'c')),
            ENDS_INSIDE_DATA, { "cut = " + std::string(700, 'c') } },
        { "stream ending inside a header",
            test_support::gzip_bytes(README + raw_tar_header({ .name = "x" }).substr(0, 100)),
            "The update archive ends inside a TAR header", { README_LEFT } },
        { "stream ending where a header would begin", test_support::gzip_bytes(README), "success", { README_LEFT } },
        { "anything after a zero block", test_support::gzip_bytes(README + std::string(512, '\0') + "garbage"),
            "success", { README_LEFT } },
        // The archive file is one gzip member: what follows a member that
        // ends before the archive does is the archive going on.
        { "second gzip member", test_support::gzip_bytes(README) + tar_gz(raw_tar_file("second.txt", "not reached")),
            GOES_ON_AFTER_MEMBER, { README_LEFT } },
        { "empty gzip member, then the whole archive", test_support::gzip_bytes("") + tar_gz(README),
            GOES_ON_AFTER_MEMBER, {} },
        { "bytes that are no gzip data after a member", test_support::gzip_bytes(README) + "not gzip",
            GOES_ON_AFTER_MEMBER, { README_LEFT } },
        { "second gzip member holding the rest of a file's data",
            test_support::gzip_bytes(raw_tar_header({ .name = "split", .size = 1000 }) + std::string(512, 'a'))
                + tar_gz(std::string(488, 'b') + std::string(24, '\0')),
            GOES_ON_AFTER_MEMBER, { "split = " + std::string(512, 'a') } },
        { "second gzip member after a whole archive", ended_gzip + tar_gz(raw_tar_file("second.txt", "never read")),
            "success", { README_LEFT } },

        // The gzip stream itself.
        { "no gzip data", README + test_support::tar_end(),
            "The update archive's gzip data could not be decoded: incorrect header check", {} },
        { "empty file", "", "The update archive's gzip data ends early", {} },
        { "gzip trailer missing", cut_gzip.substr(0, cut_gzip.size() - 8), "The update archive's gzip data ends early",
            { README_LEFT } },
        // After the zero blocks the rest of the member is still decoded.
        { "gzip trailer missing after the end of the archive", ended_gzip.substr(0, ended_gzip.size() - 8),
            GZIP_ENDS_EARLY, { README_LEFT } },
        { "gzip member cut inside its trailer", ended_gzip.substr(0, ended_gzip.size() - 3), GZIP_ENDS_EARLY,
            { README_LEFT } },
        { "a writer's record of zeros after the end", test_support::gzip_bytes(README + std::string(20 * 512, '\0')),
            "success", { README_LEFT } },
        { "more than a megabyte after the end",
            test_support::gzip_bytes(README + test_support::tar_end() + std::string((1 << 20) + 1, '\0')),
            "The update archive goes on after its end", { README_LEFT } },
        // The download's digest has covered every byte before unpacking.
        { "gzip CRC-32 wrong, reached where the stream ends", with_wrong_gzip_crc(cut_gzip), "success",
            { README_LEFT } },
        { "gzip CRC-32 wrong, reached after the end of the archive", with_wrong_gzip_crc(ended_gzip), "success",
            { README_LEFT } },
        { "gzip data that cannot be decoded", cut_gzip.substr(0, 10) + std::string(40, '\xFF'),
            "The update archive's gzip data could not be decoded: invalid block type", {} },
    };
}

}

// Every case starts from an empty unpack folder and compares both the result text and everything
// left on disk, so partial output is part of each expectation.
TEST_F(ExtractArchive, ReadsEachTarHeaderAsItIsWritten)
{
    for (auto const& tar_case : tar_cases()) {
        // All cases run in one test, so each failure is labelled with its case's description.
        SCOPED_TRACE(tar_case.about);
        std::filesystem::remove_all(unpack);
        std::filesystem::create_directory(unpack);
        test_support::write_file(archive, tar_case.archive);
        EXPECT_EQ(error_text(extract(ArchiveKind::tar_gzip)), tar_case.result);
        EXPECT_EQ(unpacked_with_contents(), tar_case.left);
    }
}
