#include "platform/temporary.hpp"

#include "platform/directory.hpp"
#include "support/test_environment.hpp"

#include <gtest/gtest.h>
#include <array>
#include <map>
#include <regex>
#include <sys/stat.h>

using test_support::ScratchFolder;
using test_support::folder_names;

TEST(Temporary, NamesArePrefixAndSixAlphanumerics)
{
    std::regex const shape(R"(\.tmp[A-Za-z0-9]{6})");
    for (int index = 0; index < 50; ++index)
        EXPECT_TRUE(std::regex_match(platform::random_temporary_name(".tmp"), shape));
    EXPECT_TRUE(platform::random_temporary_name(".zarvo2-upgrade-").starts_with(".zarvo2-upgrade-"));
}

TEST(Temporary, FileIsRemovedWhenDroppedAndPersistReplacesTarget)
{
    ScratchFolder scratch;
    platform::Path dropped_path;
    {
        auto file = platform::TemporaryFile::create_in(scratch.path());
        ASSERT_TRUE(file);
        dropped_path = file->path();
        EXPECT_EQ(dropped_path.parent_path(), scratch.path());
        EXPECT_TRUE(std::filesystem::exists(dropped_path));
    }
    EXPECT_FALSE(std::filesystem::exists(dropped_path));

    test_support::write_file(scratch / "target", "old");
    {
        auto file = platform::TemporaryFile::create_in(scratch.path());
        ASSERT_TRUE(file);
        ASSERT_TRUE(file->write_all("new"));
        ASSERT_TRUE(file->persist(scratch / "target"));
    }
    EXPECT_EQ(test_support::read_file(scratch / "target"), "new");
    EXPECT_EQ(test_support::folder_names(scratch.path()), std::vector<std::string> { "target" });
}

TEST(Temporary, FailedPersistKeepsTargetAndRemovesFile)
{
    ScratchFolder scratch;
    std::filesystem::create_directories(scratch / "target/occupied");
    {
        auto file = platform::TemporaryFile::create_in(scratch.path());
        ASSERT_TRUE(file);
        auto persisted = file->persist(scratch / "target");
        ASSERT_FALSE(persisted);
        EXPECT_EQ(persisted.error().messages().size(), 2u);
        EXPECT_EQ(persisted.error().chain_text(), "failed to persist temporary file: Is a directory (os error 21): Is a directory (os error 21)");
    }
    EXPECT_EQ(test_support::folder_names(scratch.path()), std::vector<std::string> { "target" });
}

TEST(Temporary, CreationErrorNamesThePath)
{
    ScratchFolder scratch;
    auto file = platform::TemporaryFile::create_in(scratch / "missing");
    ASSERT_FALSE(file);
    std::regex const shape(R"(No such file or directory \(os error 2\) at path ".*/missing/\.tmp[A-Za-z0-9]{6}")");
    EXPECT_TRUE(std::regex_match(file.error().chain_text(), shape)) << file.error().chain_text();
}

TEST(Temporary, FolderIsRemovedWithContentsUnlessReleased)
{
    ScratchFolder scratch;
    platform::Path removed;
    {
        auto folder = platform::TemporaryFolder::create_in(scratch.path());
        ASSERT_TRUE(folder);
        removed = folder->path();
        test_support::write_file(removed / "deep/file", "x");
    }
    EXPECT_FALSE(std::filesystem::exists(removed));

    platform::Path kept;
    {
        auto folder = platform::TemporaryFolder::create_in(scratch.path(), ".zarvo2-upgrade-");
        ASSERT_TRUE(folder);
        kept = folder->release();
    }
    EXPECT_TRUE(std::filesystem::is_directory(kept));
    EXPECT_TRUE(kept.filename().native().starts_with(".zarvo2-upgrade-"));
}

TEST(Directory, ListingReportsTypesWithoutFollowingLinks)
{
    ScratchFolder scratch;
    std::filesystem::create_directory(scratch / "folder");
    test_support::write_file(scratch / "file", "x");
    std::filesystem::create_directory_symlink(scratch / "folder", scratch / "link");

    auto entries = platform::list_directory(scratch.path());
    ASSERT_TRUE(entries);
    std::map<std::string, platform::EntryType> types;
    for (auto const& entry : *entries) {
        ASSERT_TRUE(entry);
        types[entry->name] = entry->type;
        EXPECT_EQ(entry->path, scratch / entry->name);
    }
    EXPECT_EQ(types, (std::map<std::string, platform::EntryType> {
                         { "file", platform::EntryType::regular_file },
                         { "folder", platform::EntryType::directory },
                         { "link", platform::EntryType::symbolic_link },
                     }));
    EXPECT_FALSE(platform::list_directory(scratch / "file"));
    EXPECT_FALSE(platform::list_directory(scratch / "missing"));
}

namespace {

TEST(NamelessFile, LeavesNoNameBehindAndReadsBackWhatWasWritten)
{
    ScratchFolder scratch;
    auto file = platform::create_nameless_file(scratch.path());
    ASSERT_TRUE(file) << file.error().chain_text();
    EXPECT_TRUE(folder_names(scratch.path()).empty());

    ASSERT_TRUE(file->write_all(std::string_view("archive bytes")));
    ASSERT_TRUE(file->rewind());
    std::array<std::byte, 32> buffer {};
    auto read = file->read_up_to(buffer);
    ASSERT_TRUE(read);
    EXPECT_EQ(std::string_view(reinterpret_cast<char const*>(buffer.data()), *read), "archive bytes");
}

TEST(NamelessFile, MissingFolderGivesTheSystemErrorWithoutAPath)
{
    ScratchFolder scratch;
    auto file = platform::create_nameless_file(scratch.path() / "missing");
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().chain_text(), "No such file or directory (os error 2)");
}

}
