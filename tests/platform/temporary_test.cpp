/*
 * Tests creation, naming, persisting and clean-up of temporary files and folders, plus directory
 * listing and nameless files, each inside its own ScratchFolder. Most checks look at the folder
 * after a handle goes out of scope, so what the destructors remove or leave is the thing being
 * tested. The clean-up tests rely on a lock: a folder of the temporary name survives
 * remove_abandoned_temporary_folders while this process or another one holds it, and goes once it
 * is let go.
 */
#include "platform/temporary.hpp"

#include "platform/directory.hpp"
#include "platform/process.hpp"
#include "support/test_environment.hpp"

#include <gtest/gtest.h>
#include <algorithm>
#include <array>
#include <map>
#include <regex>
#include <sys/stat.h>

using test_support::ScratchFolder;
using test_support::folder_names;

TEST(Temporary, NamesArePrefixAndSixAlphanumerics)
{
    std::regex const shape(R"(\.tmp[A-Za-z0-9]{6})");
    // Fifty samples give a wrong character or length many chances to show up; the name must be the
    // prefix followed by exactly six ASCII letters or digits.
    for (int index = 0; index < 50; ++index)
        EXPECT_TRUE(std::regex_match(platform::random_temporary_name(".tmp"), shape));
    // A long prefix with dashes and a digit is kept verbatim at the start of the name.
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
    // Leaving the scope destroyed the handle, and with it the file.
    EXPECT_FALSE(std::filesystem::exists(dropped_path));

    // The target already exists with other content, so persist has to replace a file, not just
    // create one.
    test_support::write_file(scratch / "target", "old");
    {
        auto file = platform::TemporaryFile::create_in(scratch.path());
        ASSERT_TRUE(file);
        ASSERT_TRUE(file->write_all("new"));
        // After persist the handle's destructor runs at the end of the scope; the target must
        // survive it, and no temporary file may be left beside it.
        ASSERT_TRUE(file->persist(scratch / "target"));
    }
    EXPECT_EQ(test_support::read_file(scratch / "target"), "new");
    EXPECT_EQ(test_support::folder_names(scratch.path()), std::vector<std::string> { "target" });
}

TEST(Temporary, FailedPersistKeepsTargetAndRemovesFile)
{
    ScratchFolder scratch;
    // The target is a folder that is not empty, so it cannot be replaced by a file.
    std::filesystem::create_directories(scratch / "target/occupied");
    {
        auto file = platform::TemporaryFile::create_in(scratch.path());
        ASSERT_TRUE(file);
        auto persisted = file->persist(scratch / "target");
        ASSERT_FALSE(persisted);
        // The chain holds two messages, a context line and the system error, which is why the
        // error text appears twice in the joined text.
        EXPECT_EQ(persisted.error().messages().size(), 2u);
        EXPECT_EQ(persisted.error().chain_text(), "failed to persist temporary file: Is a directory (os error 21): Is a directory (os error 21)");
    }
    // Only the untouched target folder is left: the failed persist still removed its temporary
    // file.
    EXPECT_EQ(test_support::folder_names(scratch.path()), std::vector<std::string> { "target" });
}

TEST(Temporary, CreationErrorNamesThePath)
{
    ScratchFolder scratch;
    auto file = platform::TemporaryFile::create_in(scratch / "missing");
    ASSERT_FALSE(file);
    // The error gives the full path the random name was tried at, inside the missing folder; the
    // leading part of the path varies, so it is matched with ".*".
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
        // The nested file shows that removal is recursive, not just the removal of an empty
        // folder.
        test_support::write_file(removed / "deep/file", "x");
    }
    EXPECT_FALSE(std::filesystem::exists(removed));

    platform::Path kept;
    {
        auto folder = platform::TemporaryFolder::create_in(scratch.path(), ".zarvo2-upgrade-");
        ASSERT_TRUE(folder);
        // release hands the path out and gives up ownership, so the destructor leaves the folder
        // in place.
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
    // A link to a folder must be reported as a link, not as the folder it leads to.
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
    // A regular file or a missing path makes the listing fail; it does not produce an empty list.
    EXPECT_FALSE(platform::list_directory(scratch / "file"));
    EXPECT_FALSE(platform::list_directory(scratch / "missing"));
}

namespace {

TEST(NamelessFile, LeavesNoNameBehindAndReadsBackWhatWasWritten)
{
    ScratchFolder scratch;
    auto file = platform::create_nameless_file(scratch.path());
    ASSERT_TRUE(file) << file.error().chain_text();
    // The file is open and usable, yet the folder shows no entry for it.
    EXPECT_TRUE(folder_names(scratch.path()).empty());

    ASSERT_TRUE(file->write_all(std::string_view("archive bytes")));
    // Writing leaves the position at the end, so without the rewind the read would return nothing;
    // here it returns 13 of the 32 bytes the buffer allows.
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
    // Unlike TemporaryFile::create_in, the error names no path, since the file never has a name.
    EXPECT_EQ(file.error().chain_text(), "No such file or directory (os error 2)");
}

}

TEST(Temporary, AbandonedFoldersAreRemovedButHeldOnesStay)
{
    ScratchFolder scratch;
    auto held = platform::TemporaryFolder::create_in(scratch.path());
    ASSERT_TRUE(held);
    test_support::write_file(held->path() / "download", "in use");
    // What a killed update leaves: a folder of the temporary name that nobody holds.
    test_support::write_file(scratch / ".tmpAbC123/runtime/data/level.pak", "left");
    // A name made only of digits still has the temporary shape and is removed.
    std::filesystem::create_directories(scratch / ".tmp000000");
    // Names of other shapes, files and links are none of its business.
    for (std::string const other : { ".tmpABC", ".tmpABCDEFG", ".tmp-bad!!", "versions", ".zarvo2-upgrade-abcdef" })
        std::filesystem::create_directories(scratch / other / "inside");
    // Only folders are cleared, so a file with a matching name survives.
    test_support::write_file(scratch / ".tmpFILE01", "record being written");
    std::filesystem::create_directories(scratch / "elsewhere/kept");
    // A matching link is neither removed nor followed: the folder it leads to keeps its contents.
    std::filesystem::create_directory_symlink(scratch / "elsewhere", scratch / ".tmpLINK01");

    platform::remove_abandoned_temporary_folders(scratch.path());

    std::vector<std::string> expected { ".tmp-bad!!", ".tmpABC", ".tmpABCDEFG", ".tmpFILE01", ".tmpLINK01", "elsewhere",
        held->path().filename().native(), ".zarvo2-upgrade-abcdef", "versions" };
    // folder_names is compared with a sorted list, so the listing is expected in sorted order.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folder_names(scratch.path()), expected);
    // The folder this process still holds keeps its contents.
    EXPECT_EQ(test_support::read_file(held->path() / "download"), "in use");
    EXPECT_TRUE(std::filesystem::is_directory(scratch / "elsewhere/kept"));

    // Once its owner lets go, a held folder is gone as well.
    auto const held_path = held->path();
    // remove deletes the held folder even though it was spared by the clean-up.
    ASSERT_TRUE(held->remove());
    EXPECT_FALSE(std::filesystem::exists(held_path));
}

TEST(Temporary, FolderOfAnotherProcessIsHeldWhileItLives)
{
    ScratchFolder scratch;
    // A shell holds a lock on a folder of the temporary name, as a running
    // launcher does on its update folder, until it is told to let go.
    std::filesystem::create_directory(scratch / ".tmpHELD01");
    platform::Path const go = scratch / "go";
    // The shell opens the folder as descriptor 9, takes an exclusive flock on it, marks that with
    // a file named locked, then polls until the go file exists; $0 and $1 are the two arguments
    // after the script.
    auto holder = platform::Process::start("/bin/sh",
        { "-c", "exec 9<\"$0\" && flock -x 9 && touch \"$0/locked\" && while [ ! -e \"$1\" ]; do sleep 0.05; done",
            (scratch / ".tmpHELD01").native(), go.native() });
    ASSERT_TRUE(holder) << holder.error().chain_text();
    // This waits up to 200 × 25 ms, five seconds, for the lock to be taken before the clean-up is
    // tried.
    for (int wait = 0; wait < 200 && !std::filesystem::exists(scratch / ".tmpHELD01/locked"); ++wait)
        platform::sleep_for(std::chrono::milliseconds(25));
    ASSERT_TRUE(std::filesystem::exists(scratch / ".tmpHELD01/locked"));

    platform::remove_abandoned_temporary_folders(scratch.path());
    EXPECT_TRUE(std::filesystem::exists(scratch / ".tmpHELD01/locked"));

    test_support::write_file(go, "");
    // Creating go ends the loop, and wait lets the shell exit and drop its lock before the second
    // clean-up runs.
    ASSERT_TRUE(holder->wait());
    platform::remove_abandoned_temporary_folders(scratch.path());
    EXPECT_FALSE(std::filesystem::exists(scratch / ".tmpHELD01"));
}
