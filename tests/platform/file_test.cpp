/*
 * Checks the launcher's file layer against real entries in a scratch folder on Linux. It covers
 * opening only regular files, refusing any path with an embedded NUL byte, and removing deep trees
 * without following links. It also covers renaming that never replaces an existing target, and
 * flushing that passes on the system error. Each test builds its fixtures inside its own
 * ScratchFolder and mostly inspects the outcome with std::filesystem or the test_support helpers.
 * Failures are compared by their full chain_text, so the expected strings pin the exact wording:
 * the system message followed by its error number.
 */
#include "platform/file.hpp"

#include "platform/directory.hpp"
#include "platform/process.hpp"
#include "platform/temporary.hpp"
#include "support/captured_output.hpp"
#include "support/resource_limits.hpp"
#include "support/test_environment.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

using platform::Path;
using test_support::ScratchFolder;

namespace {

// A path that names `name` in `folder` up to a NUL byte and something else
// after it.
Path with_nul(Path const& folder, std::string const& name)
{
    // The NUL is appended as a one-character std::string because a string literal holding it would
    // end there. For folder /s and name game the text is "/s/game", NUL, "/else", which any call
    // taking a C string would read as just "/s/game".
    return Path((folder / name).native() + std::string(1, '\0') + "/else");
}

}

TEST(File, OpenForReadingTakesOnlyRegularFilesAndNeverWaits)
{
    ScratchFolder scratch;
    test_support::write_file(scratch / "record", "contents");
    std::filesystem::create_symlink(scratch / "record", scratch / "link-to-record");
    // The FIFO must exist before the loops below open it, and mode 0600 keeps it to the test user.
    ASSERT_EQ(::mkfifo((scratch / "fifo").c_str(), 0600), 0);
    std::filesystem::create_symlink(scratch / "fifo", scratch / "link-to-fifo");
    std::filesystem::create_directory(scratch / "folder");
    // /dev/zero is a character device outside the scratch folder, so reading it would never block,
    // yet it must still be refused as not a regular file.
    std::filesystem::create_symlink("/dev/zero", scratch / "link-to-device");

    // Both the file and a link to it must open, so links are followed and only the final target's
    // type decides.
    for (std::string const name : { "record", "link-to-record" }) {
        auto file = platform::File::open_for_reading(scratch / name);
        ASSERT_TRUE(file) << name << ": " << file.error().chain_text();
        // 16 bytes is more than the 8 of "contents", so read_up_to returns a short count and only
        // the first *count bytes are compared.
        std::string bytes(16, '\0');
        auto count = file->read_up_to(std::as_writable_bytes(std::span(bytes)));
        ASSERT_TRUE(count);
        EXPECT_EQ(bytes.substr(0, *count), "contents");
    }
    // A FIFO without a writer would hold a blocking open for good.
    for (std::string const name : { "fifo", "link-to-fifo", "folder", "link-to-device" }) {
        auto file = platform::File::open_for_reading(scratch / name);
        // All four are refused with the same text, so a FIFO, a folder and a device, reached
        // directly or through a link, are not told apart in the error.
        ASSERT_FALSE(file) << name;
        EXPECT_EQ(file.error().chain_text(), "not a regular file") << name;
    }
    // A missing path is not reported as "not a regular file" but with the system's own message and
    // number.
    auto missing = platform::File::open_for_reading(scratch / "missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().chain_text(), "No such file or directory (os error 2)");
}

TEST(File, PathWithANulByteIsRefusedNeverShortened)
{
    ScratchFolder scratch;
    test_support::write_file(scratch / "game", "x");
    std::filesystem::create_directory(scratch / "folder");
    std::string const refused = "the path contains a NUL byte";
    // error_of turns every result type into one comparable string, with "succeeded" standing for
    // success, so a call that wrongly works shows that in the failure message.
    auto error_of = [](auto const& result) { return result ? std::string("succeeded") : result.error().chain_text(); };

    // Each of these would act on "game" or "folder" if the path were cut.
    EXPECT_EQ(error_of(platform::canonical_path(with_nul(scratch.path(), "game"))), refused);
    // The yes/no queries carry no error, so they must answer no rather than look at the shortened
    // path, which names an existing file or folder here.
    EXPECT_FALSE(platform::is_regular_file(with_nul(scratch.path(), "game")));
    EXPECT_FALSE(platform::is_directory(with_nul(scratch.path(), "folder")));
    EXPECT_FALSE(platform::path_exists_no_follow(with_nul(scratch.path(), "game")));
    EXPECT_EQ(error_of(platform::File::open_for_reading(with_nul(scratch.path(), "game"))), refused);
    EXPECT_EQ(error_of(platform::File::create_new(with_nul(scratch.path(), "new"))), refused);
    EXPECT_EQ(error_of(platform::list_directory(with_nul(scratch.path(), "folder"))), refused);
    EXPECT_EQ(error_of(platform::create_directory(with_nul(scratch.path(), "made"))), refused);
    EXPECT_EQ(error_of(platform::create_directories(with_nul(scratch.path(), "made"))), refused);
    EXPECT_EQ(error_of(platform::copy_file(scratch / "game", with_nul(scratch.path(), "copy"))), refused);
    EXPECT_EQ(error_of(platform::rename_replacing(with_nul(scratch.path(), "game"), scratch / "moved")), refused);
    EXPECT_EQ(error_of(platform::rename_no_replace(scratch / "folder", with_nul(scratch.path(), "moved"))), refused);
    EXPECT_EQ(error_of(platform::remove_file(with_nul(scratch.path(), "game"))), refused);
    EXPECT_EQ(error_of(platform::remove_all(with_nul(scratch.path(), "folder"))), refused);
    EXPECT_EQ(error_of(platform::TemporaryFolder::create_in(with_nul(scratch.path(), "folder"))), refused);
    // Process::start checks the program path and, on the next line, the working folder alike.
    EXPECT_EQ(error_of(platform::Process::start(with_nul(scratch.path(), "game"), {})), refused);
    EXPECT_EQ(error_of(platform::Process::start("/bin/true", {}, with_nul(scratch.path(), "folder"))), refused);
    // The argument is built with its length, 3, so the NUL stays inside it, and arguments have a
    // message of their own.
    EXPECT_EQ(error_of(platform::Process::start("/bin/true", { std::string("a\0b", 3) })),
        "an argument contains a NUL byte");

    // After all the refusals the folder holds only what the test made: no new, copy, made or moved
    // entry appeared and nothing was removed.
    EXPECT_EQ(test_support::folder_names(scratch.path()), (std::vector<std::string> { "folder", "game" }));
    // folder must also still be empty, so neither remove_all nor TemporaryFolder touched its
    // inside.
    EXPECT_EQ(test_support::folder_names(scratch / "folder"), std::vector<std::string> {});
}

TEST(File, RemoveAllTakesTreesDeeperThanTheOpenFileLimit)
{
    ScratchFolder scratch;
    Path deepest = scratch / "tree";
    // 300 nested levels are far more than the 64 open files allowed below, so a removal that kept
    // one descriptor open per level would run out.
    for (int level = 0; level < 300; ++level)
        deepest /= "d";
    std::filesystem::create_directories(deepest);
    test_support::write_file(deepest / "file", "x");
    // A file beside the first level and a link two levels down make the removal deal with siblings
    // and links inside the tree, not just one chain.
    test_support::write_file(scratch / "tree/d/beside", "y");
    std::filesystem::create_directories(scratch / "outside/kept");
    // The link leads out of the tree to outside; the removal must delete the link itself, and the
    // check after it finds outside/kept still there.
    std::filesystem::create_symlink(scratch / "outside", scratch / "tree/d/d/link");

    {
        // The lowered limit is held only inside this block, around the single call under test.
        test_support::ResourceLimit open_files(RLIMIT_NOFILE, 64);
        auto removed = platform::remove_all(scratch / "tree");
        ASSERT_TRUE(removed) << removed.error().chain_text();
    }
    EXPECT_EQ(test_support::folder_names(scratch.path()), std::vector<std::string> { "outside" });
    EXPECT_TRUE(std::filesystem::is_directory(scratch / "outside/kept")) << "a link was followed";

    // A file, and a path where nothing is.
    test_support::write_file(scratch / "file", "x");
    // A plain file is removed like a tree, and a missing path counts as success, so callers need
    // not check first.
    EXPECT_TRUE(platform::remove_all(scratch / "file"));
    EXPECT_TRUE(platform::remove_all(scratch / "missing"));
    EXPECT_EQ(test_support::folder_names(scratch.path()), std::vector<std::string> { "outside" });
}

TEST(File, RemoveAllNeverFollowsALinkHoweverThePathEnds)
{
    ScratchFolder scratch;
    std::filesystem::create_directories(scratch / "outside/kept");
    // Each ending leaves the link as the last name once trailing slashes and dots are dropped;
    // taken as written, a path ending in "/" would resolve through the link to the folder it
    // points to.
    for (std::string const ending : { "/", "/.", "//", "/./", "/./." }) {
        SCOPED_TRACE(ending);
        // The link is made afresh in every round, since the round before must have removed it.
        std::filesystem::create_directory_symlink(scratch / "outside", scratch / "link");
        auto removed = platform::remove_all(Path((scratch / "link").native() + ending));
        ASSERT_TRUE(removed) << removed.error().chain_text();
        EXPECT_FALSE(std::filesystem::is_symlink(scratch / "link")) << "the link is still there";
        EXPECT_TRUE(std::filesystem::is_directory(scratch / "outside/kept")) << "the link was followed";

        // A real folder with the same endings must still be removed whole, subfolder and file
        // included.
        test_support::write_file(scratch / "folder/sub/file", "x");
        removed = platform::remove_all(Path((scratch / "folder").native() + ending));
        ASSERT_TRUE(removed) << removed.error().chain_text();
        EXPECT_FALSE(std::filesystem::exists(scratch / "folder"));
    }

    // Paths that name no entry of their own, such as the parent of a link.
    std::filesystem::create_directory_symlink(scratch / "outside/kept", scratch / "link");
    // Resolved by the system, link/.. is outside, and read as text it is the scratch folder
    // itself; neither may be removed, so both forms are refused with EINVAL.
    for (std::string const& path : { (scratch / "link/..").native(), (scratch / "link/../").native() }) {
        auto refused = platform::remove_all(Path(path));
        ASSERT_FALSE(refused) << path;
        EXPECT_EQ(refused.error().chain_text(), "Invalid argument (os error 22)");
    }
    // Nothing was removed by the refused calls: the link and outside both remain.
    EXPECT_EQ(test_support::folder_names(scratch.path()), (std::vector<std::string> { "link", "outside" }));
    EXPECT_TRUE(std::filesystem::is_directory(scratch / "outside/kept"));
}

TEST(File, RenameWithoutTheNoReplaceFlagStillNeverReplaces)
{
    ScratchFolder scratch;
    // unpacked writes a fresh folder holding one file whose contents are the folder's name and
    // returns that folder, so every rename starts from a new source.
    auto unpacked = [&](std::string const& name) {
        test_support::write_file(scratch / name / "zarvo2.exe", name);
        return scratch / name;
    };
    std::filesystem::create_directories(scratch / "full/held");
    std::filesystem::create_directory(scratch / "empty");
    test_support::write_file(scratch / "file", "file");

    // Both functions go through the same checks and must answer the same way.
    for (auto const& rename : { &platform::rename_no_replace, &platform::rename_without_replace_flag }) {
        auto moved = rename(unpacked("new"), scratch / "published");
        ASSERT_TRUE(moved) << moved.error().chain_text();
        EXPECT_EQ(test_support::read_file(scratch / "published/zarvo2.exe"), "new");
        // The published folder is removed so the next function can publish to the same name.
        std::filesystem::remove_all(scratch / "published");

        // A full folder, an empty folder and a file are all refused with EEXIST; the empty folder
        // matters because a plain rename of a folder may replace an empty one.
        for (std::string const target : { "full", "empty", "file" }) {
            auto refused = rename(unpacked("new"), scratch / target);
            ASSERT_FALSE(refused) << target;
            EXPECT_EQ(refused.error().chain_text(), "File exists (os error 17)") << target;
            // The source must survive each refusal where it was.
            EXPECT_TRUE(std::filesystem::exists(scratch / "new/zarvo2.exe")) << target;
        }
        // new is removed so the next function's unpacked starts clean.
        std::filesystem::remove_all(scratch / "new");
    }
    // After both rounds the targets are untouched: full still holds held, and file keeps its
    // contents.
    EXPECT_TRUE(std::filesystem::is_directory(scratch / "full/held"));
    EXPECT_EQ(test_support::read_file(scratch / "file"), "file");
}

TEST(File, FlushingGivesTheSystemError)
{
    ScratchFolder scratch;
    test_support::write_file(scratch / "file", "contents");
    EXPECT_TRUE(platform::sync_file(scratch / "file"));
    EXPECT_TRUE(platform::sync_folder(scratch.path()));
    EXPECT_TRUE(platform::sync_file_system(scratch.path()));

    // Failures carry the system message and number: a missing file here, then a file where a
    // folder is needed, then a missing path for the file system flush.
    auto missing = platform::sync_file(scratch / "missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().chain_text(), "No such file or directory (os error 2)");
    // sync_folder on a regular file fails with ENOTDIR instead of flushing the file.
    auto not_a_folder = platform::sync_folder(scratch / "file");
    ASSERT_FALSE(not_a_folder);
    EXPECT_EQ(not_a_folder.error().chain_text(), "Not a directory (os error 20)");
    auto nowhere = platform::sync_file_system(scratch / "missing");
    ASSERT_FALSE(nowhere);
    EXPECT_EQ(nowhere.error().chain_text(), "No such file or directory (os error 2)");
}

// A file system that went read-only under the launcher (ext4 after an error)
// answers a flush with EROFS, and what was written there is lost: the flush
// failed. Only one mounted read-only, where nothing was written since, has
// nothing to flush. The folders are flushed in a mount namespace of their own
// where every flush answers EROFS.
TEST(File, ReadOnlyAnswerToAFlushIsAFailureUnlessTheFileSystemIsMountedReadOnly)
{
    ScratchFolder scratch;
    std::filesystem::create_directories(scratch / "writable");
    std::filesystem::create_directories(scratch / "read-only");
    struct Case {
        char const* folder;
        char const* mount;
        char const* output;
    };
    // Each case names the folder to flush, a shell prefix that first mounts over it, and the exact
    // standard output expected.
    Case const cases[] = {
        { "writable", "", "error: Read-only file system (os error 30)\n" },
        { "read-only", "mount -t tmpfs -o ro zarvo2-test \"$1\" && ", "flushed\n" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.folder);
        // unshare gives the shell a mount namespace of its own, so the tmpfs mount stays inside
        // it. The shell gets $0 as refusing_system_calls, $1 as the folder and $2 as flush_runner.
        // exec runs the program in the same process, so the namespace and any mount carry over.
        auto const run = test_support::run_captured("/usr/bin/unshare",
            { "--mount", "/bin/sh", "-c", std::string(c.mount) + "exec \"$0\" flush:30 \"$2\" \"$1\"",
                test_support::test_program("refusing_system_calls").native(), (scratch / c.folder).native(),
                test_support::test_program("flush_runner").native() });
        // Where making a mount namespace is not allowed, unshare fails with EPERM before any
        // launcher code runs, so the case is skipped rather than failed.
        if (run.standard_error.find("Operation not permitted") != std::string::npos)
            GTEST_SKIP() << "no mount namespace here: " << run.standard_error;
        // The same read-only answer to the flush is printed as an error for the writable folder
        // and as a success for the read-only mount.
        EXPECT_EQ(run.standard_output, c.output) << run.standard_error;
    }
}
