#include "platform/file_replacement.hpp"

#include "platform/file.hpp"
#include "support/test_environment.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using test_support::ScratchFolder;
using test_support::read_file;
using test_support::write_file;

namespace {

std::uintmax_t link_count(platform::Path const& path)
{
    return std::filesystem::hard_link_count(path);
}

}

TEST(FileReplacement, TargetHoldsTheOldFileUntilTheNewOneReplacesIt)
{
    ScratchFolder scratch;
    platform::Path const target = scratch / "launcher.exe";
    platform::Path const backup = scratch / "previous.exe";
    platform::Path const replacement = scratch / "successor.exe";
    write_file(target, "old");
    write_file(replacement, "new");

    // Between the two steps, where the process may be stopped for good.
    ASSERT_TRUE(platform::keep_as_backup(target, backup));
    EXPECT_EQ(read_file(target), "old");
    EXPECT_EQ(read_file(backup), "old");
    EXPECT_EQ(link_count(target), 2u);

    ASSERT_TRUE(platform::rename_replacing(replacement, target));
    EXPECT_EQ(read_file(target), "new");
    EXPECT_EQ(read_file(backup), "old");
    EXPECT_EQ(test_support::folder_names(scratch.path()), (std::vector<std::string> { "launcher.exe", "previous.exe" }));

    // Both steps in one.
    platform::Path const failed = scratch / "failed.exe";
    ASSERT_TRUE(platform::replace_keeping_backup(target, failed, backup));
    EXPECT_EQ(read_file(target), "old");
    EXPECT_EQ(read_file(failed), "new");
    EXPECT_EQ(test_support::folder_names(scratch.path()), (std::vector<std::string> { "failed.exe", "launcher.exe" }));
}

TEST(FileReplacement, AFailedStepLeavesAWholeFileAtTheTarget)
{
    ScratchFolder scratch;
    platform::Path const target = scratch / "launcher.exe";
    platform::Path const backup = scratch / "failed.exe";
    platform::Path const replacement = scratch / "previous.exe";
    std::string const missing = "No such file or directory (os error 2)";

    // Nothing to keep.
    auto replaced = platform::replace_keeping_backup(target, backup, replacement);
    ASSERT_FALSE(replaced);
    EXPECT_EQ(replaced.error().chain_text(), missing);

    // The backup name is taken: nothing changes.
    write_file(target, "new");
    write_file(backup, "taken");
    replaced = platform::replace_keeping_backup(target, backup, replacement);
    ASSERT_FALSE(replaced);
    EXPECT_EQ(replaced.error().chain_text(), "File exists (os error 17)");
    EXPECT_EQ(read_file(target), "new");
    EXPECT_EQ(read_file(backup), "taken");

    // The final rename fails: the target still holds the old file.
    std::filesystem::remove(backup);
    replaced = platform::replace_keeping_backup(target, backup, replacement);
    ASSERT_FALSE(replaced);
    EXPECT_EQ(replaced.error().chain_text(), missing);
    EXPECT_EQ(read_file(target), "new");
    EXPECT_EQ(read_file(backup), "new");
}

TEST(FileReplacement, RestoringTheBackupUndoesEitherFormOfKeepingIt)
{
    ScratchFolder scratch;
    platform::Path const target = scratch / "launcher.exe";
    platform::Path const backup = scratch / "previous.exe";

    // Kept by a second name: only that name goes.
    write_file(target, "old");
    ASSERT_TRUE(platform::keep_as_backup(target, backup));
    ASSERT_TRUE(platform::restore_backup(target, backup));
    EXPECT_EQ(read_file(target), "old");
    EXPECT_EQ(link_count(target), 1u);
    EXPECT_FALSE(std::filesystem::exists(backup));

    // Moved aside, as without hard links: it comes back.
    std::filesystem::rename(target, backup);
    ASSERT_TRUE(platform::restore_backup(target, backup));
    EXPECT_EQ(read_file(target), "old");
    EXPECT_FALSE(std::filesystem::exists(backup));

    // Another file at the target is replaced by the backup.
    write_file(backup, "backup");
    ASSERT_TRUE(platform::restore_backup(target, backup));
    EXPECT_EQ(read_file(target), "backup");

    auto missing = platform::restore_backup(target, backup);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().chain_text(), "No such file or directory (os error 2)");
}

// A file that this process may not link (the system refuses hard links to
// another user's file that one cannot write) stands in for a file system
// without hard links: the file is renamed to its backup name instead.
TEST(FileReplacement, WithoutHardLinksTheFileIsMovedAside)
{
    std::ifstream protection("/proc/sys/fs/protected_hardlinks");
    int protected_links = 0;
    if (::geteuid() != 0 || !(protection >> protected_links) || protected_links != 1)
        GTEST_SKIP() << "needs the superuser and protected hard links to refuse a link";

    ScratchFolder scratch;
    platform::Path const folder = scratch / "shared";
    std::filesystem::create_directory(folder);
    std::filesystem::permissions(scratch.path(), std::filesystem::perms::owner_all | std::filesystem::perms::others_exec
            | std::filesystem::perms::group_exec | std::filesystem::perms::others_read | std::filesystem::perms::group_read);
    std::filesystem::permissions(folder, std::filesystem::perms::all);
    platform::Path const target = folder / "launcher.exe";
    platform::Path const backup = folder / "previous.exe";
    write_file(target, "old");
    std::filesystem::permissions(target, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write
            | std::filesystem::perms::group_read | std::filesystem::perms::others_read);

    pid_t const child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // As nobody, who may read but not write the file.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        ::_exit(platform::keep_as_backup(target, backup) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_EQ(read_file(backup), "old");
    EXPECT_EQ(link_count(backup), 1u);
}
