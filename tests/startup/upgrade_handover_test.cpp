/*
 * Tests the launcher self-update hand-over: finish_launcher_update waits for the previous
 * launcher's process to end and checks the staged, target and backup paths. It then swaps the
 * staged launcher onto the target through a staging folder beside it, starts the successor and
 * waits for its ready receipt, and restores and restarts the previous launcher when that fails.
 * HandOver calls it in this process with a fake launcher whose behaviour and start reports go
 * through environment variables. UpgradeReceipt covers the path rules of check_upgrade_receipt.
 * WholeHandOver runs the built launcher as a child process against a fake previous launcher, with
 * a virtual display or with none. Most checks compare the files on disk before and after, so a
 * half-done step shows up as a changed or leftover file.
 */
#include "startup/upgrade_handover.hpp"

#include "platform/process.hpp"
#include "platform/temporary.hpp"
#include "startup/launcher_main.hpp"
#include "startup/launcher_window.hpp"
#include "support/captured_output.hpp"
#include "support/child_processes.hpp"
#include "support/file_flags.hpp"
#include "support/system_call_trace.hpp"
#include "support/test_environment.hpp"
#include "support/virtual_display.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

using test_support::ScopedEnvironmentVariable;
using test_support::ScratchFolder;
using test_support::TemporaryHome;

namespace {

// Wraps a path as a successful Result, the form in which the running executable's path is passed
// in; tests use it to choose which file counts as the one running.
platform::Result<platform::Path> found(platform::Path path)
{
    return path;
}

// The id of a process that has ended and been collected.
std::uint32_t gone_process_id()
{
    // The guard holds the variable only while this function runs, so later starts of fake_game in
    // the same test are not affected.
    ScopedEnvironmentVariable exit_code("ZARVO2_FAKE_GAME_EXIT", "0");
    auto process = platform::Process::start(test_support::test_program("fake_game"), {});
    // Waiting collects the child, so afterwards its id names no process that this test owns; the
    // hand-over has to treat such an id as a launcher that has already exited.
    if (!process || !process->wait())
        throw std::runtime_error("could not run fake_game");
    // The Process object still holds the id after the wait, so it can be read here.
    return static_cast<std::uint32_t>(process->id());
}

// Every path below `folder` with its contents (links and folders by kind).
std::map<std::string, std::string> snapshot(platform::Path const& folder)
{
    // A std::map keeps the keys sorted, so two snapshots of the same tree compare equal whatever
    // order the directory walk took.
    std::map<std::string, std::string> entries;
    for (auto const& entry : std::filesystem::recursive_directory_iterator(folder)) {
        // The link test comes first because is_directory follows links: a link to a folder would
        // otherwise be recorded as "<folder>". The walk itself does not descend through links.
        std::string contents = entry.is_symlink() ? "<link>" : entry.is_directory() ? "<folder>" : test_support::read_file(entry.path());
        // Keys are relative to `folder`, so the snapshot compares only what lies below it.
        entries[std::filesystem::relative(entry.path(), folder).native()] = std::move(contents);
    }
    return entries;
}

// Lists only the entry names that carry the staging prefix. Tests use it to find the staging
// folder that a rollback which could not finish leaves behind.
std::vector<std::string> staging_folders(platform::Path const& folder)
{
    std::vector<std::string> names;
    for (auto const& name : test_support::folder_names(folder)) {
        if (name.starts_with(".zarvo2-upgrade-"))
            names.push_back(name);
    }
    return names;
}

// A launcher data folder holding the staged launcher, and an install folder
// holding the previous launcher. Both launchers are the fake launcher with a
// marker appended, so that their files can be told apart.
class HandOver : public testing::Test {
protected:
    // Both launchers get the same program bytes and differ only in their trailing marker. The
    // target therefore shows by its contents whether it was replaced or restored.
    HandOver()
    {
        std::filesystem::create_directories(home.data_folder());
        std::filesystem::create_directories(install_folder());
        write_launcher(staged(), "staged");
        write_launcher(target(), "previous");
    }

    static void write_launcher(platform::Path const& path, std::string const& marker)
    {
        test_support::write_file(path, test_support::read_file(test_support::test_program("fake_launcher")) + marker);
        // Owner read, write and execute, so that either file can be started as a program.
        // RestoredLauncherThatCannotStartIsReported takes the execute bit away again.
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }

    platform::Path install_folder() const { return home.home() / "install dir"; }
    // The "-7" after the "launcher-update-" prefix. The validation rows vary the name, case, depth
    // and folder around this prefix.
    platform::Path staged() const { return home.data_folder() / "launcher-update-7"; }
    // Every test that expects a successful swap uses this upper-case ".EXE" name.
    platform::Path target() const { return install_folder() / "Zarvo2.EXE"; }
    platform::Path backup() const { return home.data_folder() / "launcher-backup-7"; }
    platform::Path report_path() const { return home.home() / "report"; }

    // The running executable is reported as staged() itself, so the check that the upgrade source
    // matches this executable passes. `process_id` then decides whether the wait for the previous
    // launcher ends.
    platform::Status finish(std::uint32_t process_id)
    {
        return startup::finish_launcher_update(found(staged()), process_id, staged(), target(), backup());
    }

    TemporaryHome home;
    // Declared after `home`, because report_path() reads it. While set, every start of the fake
    // launcher is written to the report file, which read_launcher_starts and await_launcher_starts
    // parse.
    ScopedEnvironmentVariable report_variable { "ZARVO2_FAKE_LAUNCHER_REPORT", report_path().native() };
    // Computed in the constructor, after `home` exists, so each test gets a freshly collected
    // process.
    std::uint32_t const gone_id = gone_process_id();
};

}

TEST_F(HandOver, ValidationFailuresLeaveTheDiskUnchanged)
{
    platform::Path const data = home.data_folder();
    platform::Path const install = install_folder();
    // These decoy files exist so that each staging row below fails on its name or place and not on
    // a missing file. "launcher-update-copy" even holds the same bytes as the staged launcher.
    write_launcher(data / "launcher-update-", "bare prefix");
    write_launcher(data / "Launcher-update-7", "wrong case");
    write_launcher(data / "sub/launcher-update-7", "too deep");
    write_launcher(install / "launcher-update-7", "outside");
    write_launcher(data / "launcher-update-copy", "staged");
    // A folder named like an executable, for the target-is-a-folder row.
    std::filesystem::create_directories(install / "folder.exe");
    // Empty files: one without an extension and one ending in ".bak", both rejected as targets.
    test_support::write_file(install / "zarvo2", "");
    test_support::write_file(install / "zarvo2.exe.bak", "");

    struct Case {
        char const* name;
        std::uint32_t process_id;
        platform::Path staged;
        platform::Result<platform::Path> running;
        platform::Path target;
        platform::Path backup;
        std::string message;
    };
    std::uint32_t const gone = gone_id;
    platform::Path const good_target = target();
    platform::Path const good_backup = backup();
    // Every row uses the collected process and reports its own staged path as the running
    // executable. Only the path rule that the row breaks can then fail.
    auto const row = [&](char const* name, platform::Path staged_path, platform::Path target_path,
                         platform::Path backup_path, std::string message) {
        return Case { name, gone, staged_path, found(staged_path), target_path, backup_path, std::move(message) };
    };
    // The text ErrorChain gives for ENOENT; it is expected wherever a path must exist on disk.
    std::string const missing = "No such file or directory (os error 2)";
    // Each row breaks one input and expects the exact chain text of the first error. The "copy"
    // row shows that the source is matched by path, not by contents: its bytes equal the staged
    // launcher's, yet it is refused.
    std::vector<Case> cases {
        { "process 0", 0, staged(), found(staged()), good_target, good_backup, "Invalid previous launcher process" },
        { "own process", platform::current_process_id(), staged(), found(staged()), good_target, good_backup,
            "Invalid previous launcher process" },
        { "running executable unknown", gone, staged(), platform::fail("unknown executable"), good_target, good_backup,
            "unknown executable" },
        { "copy of the running executable", gone, data / "launcher-update-copy", found(staged()), good_target,
            good_backup, "Upgrade source does not match this executable" },
        row("staged missing", data / "launcher-update-missing", good_target, good_backup, missing),
        row("staged in other case", data / "Launcher-update-7", good_target, good_backup,
            "Invalid legacy launcher staging file"),
        row("staged too deep", data / "sub/launcher-update-7", good_target, good_backup,
            "Invalid legacy launcher staging file"),
        row("staged outside", install / "launcher-update-7", good_target, good_backup,
            "Invalid legacy launcher staging file"),
        row("backup bare name", staged(), good_target, "launcher-backup-7", "Invalid legacy launcher backup path"),
        row("backup folder missing", staged(), good_target, data / "missing/launcher-backup-7",
            "Invalid legacy launcher backup path"),
        row("backup in other case", staged(), good_target, data / "Launcher-backup-7",
            "Invalid legacy launcher backup path"),
        row("backup outside", staged(), good_target, install / "launcher-backup-7",
            "Invalid legacy launcher backup path"),
        // A bare prefix passes, and a gone process counts as ended: these
        // reach the target checks.
        row("bare prefix, target missing", data / "launcher-update-", install / "missing.exe", data / "launcher-backup-",
            missing),
        row("target is the staged launcher", staged(), staged(), good_backup, "Invalid launcher replacement target"),
        row("target is a folder", staged(), install / "folder.exe", good_backup, "Invalid launcher replacement target"),
        row("target without extension", staged(), install / "zarvo2", good_backup, "Invalid launcher replacement target"),
        row("target ending in bak", staged(), install / "zarvo2.exe.bak", good_backup,
            "Invalid launcher replacement target"),
    };

    // One snapshot of the whole home covers both folders. After every case it also shows whether a
    // staging folder, a backup or a moved target was left behind.
    auto const before = snapshot(home.home());
    for (auto const& entry : cases) {
        auto finished = startup::finish_launcher_update(entry.running, entry.process_id, entry.staged, entry.target, entry.backup);
        // The loop stops at the first unexpected success, because a success would have changed the
        // disk that later rows compare against.
        ASSERT_FALSE(finished) << entry.name;
        EXPECT_EQ(finished.error().chain_text(), entry.message) << entry.name;
        EXPECT_EQ(snapshot(home.home()), before) << entry.name;
    }
}

TEST_F(HandOver, KnownFoldersAndTheDataFolderMustBeThere)
{
    {
        // With HOME unset the known folders cannot be resolved, and the call fails before any path
        // is checked.
        ScopedEnvironmentVariable no_home("HOME", std::nullopt);
        auto finished = finish(gone_id);
        ASSERT_FALSE(finished);
        EXPECT_EQ(finished.error().chain_text(), "Missing installation folder");
    }
    {
        // The data folder is read from the environment at call time. Pointing it at a folder that
        // does not exist fails with ENOENT, although the fixture's own data folder is still there.
        ScopedEnvironmentVariable elsewhere("XDG_DATA_HOME", (home.home() / "elsewhere").native());
        auto finished = finish(gone_id);
        ASSERT_FALSE(finished);
        EXPECT_EQ(finished.error().chain_text(), "No such file or directory (os error 2)");
    }
}

TEST_F(HandOver, PublicFormComparesWithThisExecutable)
{
    // The four-argument form looks up this test binary's own path. The staged file is another
    // file, so the match fails first.
    auto finished = startup::finish_launcher_update(gone_id, staged(), target(), backup());
    ASSERT_FALSE(finished);
    EXPECT_EQ(finished.error().chain_text(), "Upgrade source does not match this executable");
}

TEST_F(HandOver, ConfirmedSuccessorReplacesTheTargetAndKeepsRunning)
{
    // The fake launcher writes its ready receipt and then keeps running, as a working successor
    // would.
    ScopedEnvironmentVariable actions("ZARVO2_FAKE_LAUNCHER_ACTIONS", "ready,stay");
    std::string const staged_contents = test_support::read_file(staged());

    auto finished = finish(gone_id);
    ASSERT_TRUE(finished) << finished.error().chain_text();
    // The target now holds the staged bytes, while the staged file itself stays in place. No
    // backup is written, and the staging folder is gone again: only the target is left in the
    // install folder.
    EXPECT_EQ(test_support::read_file(target()), staged_contents);
    EXPECT_EQ(test_support::read_file(staged()), staged_contents);
    EXPECT_FALSE(std::filesystem::exists(backup()));
    EXPECT_EQ(test_support::folder_names(install_folder()), std::vector<std::string> { "Zarvo2.EXE" });

    auto const starts = test_support::read_launcher_starts(report_path());
    ASSERT_EQ(starts.size(), 1u);
    // The successor starts in the install folder and gets exactly two arguments: the ready flag
    // and the path of its receipt.
    EXPECT_EQ(starts[0].working_folder, install_folder().native());
    ASSERT_EQ(starts[0].arguments.size(), 2u);
    EXPECT_EQ(starts[0].arguments[0], "--launcher-update-ready");
    // Regex metacharacters in the install path are escaped first, so the path matches literally.
    // The receipt must be "ready" inside a staging folder made of the prefix and six letters or
    // digits.
    EXPECT_TRUE(std::regex_match(starts[0].arguments[1],
        std::regex(std::regex_replace(install_folder().native(), std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)")
            + R"(/\.zarvo2-upgrade-[A-Za-z0-9]{6}/ready)")));
    // State 'Z' would mean the successor had ended and only waited to be collected. It must still
    // be running.
    auto const state = test_support::process_state(starts[0].pid);
    ASSERT_TRUE(state);
    EXPECT_NE(*state, 'Z');
    ::kill(starts[0].pid, SIGKILL);
    // Killed here, and it must be gone within five seconds.
    EXPECT_TRUE(test_support::disappears_within(starts[0].pid, std::chrono::seconds(5)));
}

// Folders on several FUSE and network file systems cannot be flushed: the
// swap goes on there. A write error that a flush reports ends it before the
// target is touched, and so does a file system that went read-only under it.
TEST_F(HandOver, FlushThatTheFileSystemCannotDoIsNoFailureButAWriteErrorIs)
{
    // Ready then stay, so the swapping cases end with a successor that is still running and has to
    // be killed below.
    ScopedEnvironmentVariable actions("ZARVO2_FAKE_LAUNCHER_ACTIONS", "ready,stay");
    // The updated launcher outlives the process that started it.
    test_support::OrphanAdoption adoption;
    std::string const staged_contents = test_support::read_file(staged());
    std::string const previous_contents = test_support::read_file(target());
    struct Case {
        int error;
        bool swaps;
    };
    // EINVAL and EOPNOTSUPP stand for a flush that the file system cannot do, so the swap goes on.
    // EROFS, EIO and EDQUOT are real write failures and must stop the swap.
    Case const cases[] = { { EINVAL, true }, { EOPNOTSUPP, true }, { EROFS, false }, { EIO, false }, { EDQUOT, false } };
    for (auto const& entry : cases) {
        // The expected text comes from the same formatter as the error, so it does not depend on
        // the system's wording.
        std::string const error_text = platform::ErrorChain::from_os_error(entry.error).chain_text();
        SCOPED_TRACE(error_text);
        // The target and the report are reset each round, because a swapping case replaced the one
        // and wrote the other.
        test_support::write_file(target(), previous_contents);
        std::filesystem::remove(report_path());

        // The hand-over runs in a child, under a program that makes its flush calls fail with the
        // given error number. The injected failure therefore never reaches this test process.
        auto const run = test_support::run_captured(test_support::test_program("refusing_system_calls"),
            { "flush:" + std::to_string(entry.error), test_support::test_program("handover_runner").native(),
                std::to_string(gone_id), staged().native(), target().native(), backup().native() });
        // Whether or not it swapped, the run removed its staging folder again.
        EXPECT_EQ(test_support::folder_names(install_folder()), std::vector<std::string> { "Zarvo2.EXE" });
        if (!entry.swaps) {
            // handover_runner prints "error: " and the chain text; its standard error is shown
            // only when the check fails.
            EXPECT_EQ(run.standard_output, "error: " + error_text + "\n") << run.standard_error;
            EXPECT_EQ(test_support::read_file(target()), previous_contents);
            EXPECT_FALSE(std::filesystem::exists(report_path())) << "a launcher was started";
            continue;
        }
        EXPECT_EQ(run.standard_output, "finished\n") << run.standard_error;
        EXPECT_EQ(test_support::read_file(target()), staged_contents);
        auto const starts = test_support::read_launcher_starts(report_path());
        ASSERT_EQ(starts.size(), 1u);
        EXPECT_EQ(starts[0].arguments.front(), "--launcher-update-ready");
        ::kill(starts[0].pid, SIGKILL);
        // exit_code_within reports a process killed by a signal as 128 plus the signal number, so
        // SIGKILL gives 137.
        EXPECT_EQ(test_support::exit_code_within(starts[0].pid, std::chrono::seconds(5)), 128 + SIGKILL);
    }
}

TEST_F(HandOver, FailedHandshakeRestoresAndRestartsThePreviousLauncher)
{
    // The successor exits with code 1 before it writes any receipt.
    ScopedEnvironmentVariable actions("ZARVO2_FAKE_LAUNCHER_ACTIONS", "exit:1");
    std::string const previous_contents = test_support::read_file(target());

    auto finished = finish(gone_id);
    ASSERT_FALSE(finished);
    EXPECT_EQ(finished.error().chain_text(), "The updated launcher closed during startup (exit code: 1)");
    // The rollback put the previous launcher's bytes back on the target and removed the staging
    // folder.
    EXPECT_EQ(test_support::read_file(target()), previous_contents);
    EXPECT_EQ(test_support::folder_names(install_folder()), std::vector<std::string> { "Zarvo2.EXE" });

    // The successor is started first, with its two arguments; the restored previous launcher is
    // started second, with none, from the install folder. The second start may come after the call
    // returns, so the reports are awaited.
    auto const starts = test_support::await_launcher_starts(report_path(), 2, std::chrono::seconds(5));
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[0].arguments.size(), 2u);
    EXPECT_TRUE(starts[1].arguments.empty());
    EXPECT_EQ(starts[1].working_folder, install_folder().native());
}

// The launcher shows its error box next, from a forked child that keeps
// locked whatever another thread holds at the fork: nothing may be left
// running beside the caller, not even a reaper for the restarted launcher.
TEST_F(HandOver, FailedHandOverLeavesNoThreadBehindForTheErrorBox)
{
    // Each entry of /proc/self/task is the id of one thread of this process.
    auto const threads = [] {
        std::set<std::string> ids;
        for (auto const& task : std::filesystem::directory_iterator("/proc/self/task"))
            ids.insert(task.path().filename().native());
        return ids;
    };
    ScopedEnvironmentVariable actions("ZARVO2_FAKE_LAUNCHER_ACTIONS", "exit:1");
    // A previous launcher that runs on after its restart, as a real one does.
    std::filesystem::copy_file(test_support::test_program("fake_game"), target(),
        std::filesystem::copy_options::overwrite_existing);
    // Taken after the fixture and the copy are done, so only the hand-over itself can add a
    // thread.
    auto const threads_before = threads();

    auto finished = finish(gone_id);
    ASSERT_FALSE(finished);
    // Threads of earlier tests may have ended meanwhile; none may be new.
    auto const threads_after = threads();
    // Every id present after the call must have been present before it: a set of ids that is
    // included in the earlier one adds no new thread.
    EXPECT_TRUE(std::ranges::includes(threads_before, threads_after)) << threads_after.size() << " threads now";

    // Found by program path: exactly one process runs the restored target.
    auto const restarted = test_support::processes_running(target());
    ASSERT_EQ(restarted.size(), 1u);
    ::kill(restarted[0], SIGKILL);
    // Nobody else collects it: it is this test's to collect.
    EXPECT_EQ(test_support::exit_code_within(restarted[0], std::chrono::seconds(5)), 128 + SIGKILL);
}

TEST_F(HandOver, TargetHoldsAStartingLauncherUntilTheNewOneReplacesIt)
{
    std::string const previous_contents = test_support::read_file(target());
    bool looked = false;
    // Stands for the moment just before the new launcher is renamed onto the
    // target, where the process may be killed; then the rename fails.
    auto const interrupted = [&](startup::LauncherSwap& swap) {
        looked = true;
        EXPECT_EQ(test_support::read_file(target()), previous_contents);
        auto started = platform::Process::start(target(), {});
        EXPECT_TRUE(started);
        if (started) {
            auto const status = started->wait();
            // No actions are set in this test, and the check expects this start of the fake
            // launcher to end with code 0.
            EXPECT_TRUE(status && status->code == 0);
        }
        std::filesystem::remove(swap.successor_exe);
        return startup::launch_successor(swap);
    };

    // The sixth argument replaces the step that starts the successor; the other five match
    // finish().
    auto finished = startup::finish_launcher_update(found(staged()), gone_id, staged(), target(), backup(), interrupted);
    ASSERT_TRUE(looked);
    ASSERT_FALSE(finished);
    EXPECT_EQ(finished.error().chain_text(), "No such file or directory (os error 2)");
    // The rename failed, so the target still holds the previous launcher and no staging folder is
    // left.
    EXPECT_EQ(test_support::read_file(target()), previous_contents);
    EXPECT_EQ(test_support::folder_names(install_folder()), std::vector<std::string> { "Zarvo2.EXE" });
    // Started once while waiting, once more after the rollback.
    auto const starts = test_support::await_launcher_starts(report_path(), 2, std::chrono::seconds(5));
    ASSERT_EQ(starts.size(), 2u);
    // The second start is the restart after the rollback, and it has no arguments.
    EXPECT_TRUE(starts[1].arguments.empty());
}

TEST_F(HandOver, RestoredLauncherThatCannotStartIsReported)
{
    ScopedEnvironmentVariable actions("ZARVO2_FAKE_LAUNCHER_ACTIONS", "exit:1");
    // Read and write only: the rollback can still put the file back, but it can no longer be
    // executed.
    std::filesystem::permissions(target(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    std::string const previous_contents = test_support::read_file(target());

    auto finished = finish(gone_id);
    ASSERT_FALSE(finished);
    // The restore itself worked: the message says so and adds EACCES from the failed restart.
    EXPECT_EQ(finished.error().chain_text(),
        "Restored the previous launcher but could not reopen it: Permission denied (os error 13)");
    EXPECT_EQ(test_support::read_file(target()), previous_contents);
    EXPECT_EQ(test_support::folder_names(install_folder()), std::vector<std::string> { "Zarvo2.EXE" });
}

TEST_F(HandOver, TargetThatCannotBeMovedAsideIsLeftInPlace)
{
    // Skipped where the immutable flag cannot be set, for example for lack of the right or on file
    // systems without it.
    if (!test_support::can_make_immutable(install_folder()))
        GTEST_SKIP() << "files cannot be made immutable here";
    // The guard is made before the flag is set, so the flag is cleared again even when an
    // assertion ends the test early. Otherwise the temporary home could not be deleted.
    test_support::ImmutableGuard unpin(target());
    ASSERT_TRUE(test_support::set_immutable(target(), true));
    std::string const previous_contents = test_support::read_file(target());

    auto finished = finish(gone_id);
    ASSERT_FALSE(finished);
    // EPERM comes from moving the pinned file aside. The target keeps its bytes, and the empty
    // report shows that no launcher was started.
    EXPECT_EQ(finished.error().chain_text(),
        "Could not move the previous launcher aside: Operation not permitted (os error 1)");
    EXPECT_EQ(test_support::read_file(target()), previous_contents);
    EXPECT_EQ(test_support::folder_names(install_folder()), std::vector<std::string> { "Zarvo2.EXE" });
    EXPECT_FALSE(std::filesystem::exists(report_path()));
}

TEST_F(HandOver, RollbackThatCannotFinishKeepsTheBackupAndSaysWhere)
{
    if (!test_support::can_make_immutable(install_folder()))
        GTEST_SKIP() << "files cannot be made immutable here";
    // The updated launcher pins its own file, so it cannot be moved away again.
    ScopedEnvironmentVariable actions("ZARVO2_FAKE_LAUNCHER_ACTIONS", "pin,exit:3");
    test_support::ImmutableGuard unpin(target());
    std::string const previous_contents = test_support::read_file(target());

    auto finished = finish(gone_id);
    ASSERT_FALSE(finished);
    // This staging folder is the only one left, and it holds the backup under the name
    // "previous.exe".
    auto const staging = staging_folders(install_folder());
    ASSERT_EQ(staging.size(), 1u);
    platform::Path const backup_copy = install_folder() / staging[0] / "previous.exe";
    EXPECT_EQ(finished.error().chain_text(),
        "The updated launcher closed during startup (exit code: 3). Rollback could not finish: "
        "Operation not permitted (os error 1). Backup: " + backup_copy.native());
    // All of it is one message rather than a chain of several messages.
    EXPECT_EQ(finished.error().messages().size(), 1u);
    EXPECT_EQ(test_support::read_file(backup_copy), previous_contents);
    // Only the successor was started: with the rollback unfinished, the previous launcher is not
    // started again.
    EXPECT_EQ(test_support::read_launcher_starts(report_path()).size(), 1u);
}

TEST_F(HandOver, SuccessorWithoutReceiptIsKilledAfterTheDeadline)
{
    // The successor runs but never writes its receipt, so only the hand-over's deadline ends it.
    ScopedEnvironmentVariable actions("ZARVO2_FAKE_LAUNCHER_ACTIONS", "stay");
    std::string const previous_contents = test_support::read_file(target());

    auto finished = finish(gone_id);
    ASSERT_FALSE(finished);
    EXPECT_EQ(finished.error().chain_text(), "The updated launcher did not start in time");
    EXPECT_EQ(test_support::read_file(target()), previous_contents);
    EXPECT_EQ(test_support::folder_names(install_folder()), std::vector<std::string> { "Zarvo2.EXE" });

    auto const starts = test_support::await_launcher_starts(report_path(), 2, std::chrono::seconds(5));
    ASSERT_EQ(starts.size(), 2u);
    // The successor has been killed and collected, so its state can no longer be read.
    EXPECT_FALSE(test_support::process_state(starts[0].pid));
    EXPECT_TRUE(starts[1].arguments.empty());
}

TEST_F(HandOver, PreviousLauncherStillRunningAfterTheWaitChangesNothing)
{
    // A live process stands for a previous launcher that never exits.
    auto previous = platform::Process::start(test_support::test_program("fake_game"), {});
    ASSERT_TRUE(previous);
    auto const before = snapshot(home.home());

    auto finished = finish(static_cast<std::uint32_t>(previous->id()));
    ASSERT_FALSE(finished);
    // The wait gives up and nothing is changed: the snapshot equals the one taken before the call.
    EXPECT_EQ(finished.error().chain_text(), "The previous launcher did not exit");
    EXPECT_EQ(snapshot(home.home()), before);
    (void)previous->terminate();
    (void)previous->wait();
}

TEST(WaitForPreviousLauncher, EndedAndGoneProcessesCountAsExited)
{
    // fake_game ends after about 300 ms, so the wait sees the process exit while it is watching.
    ScopedEnvironmentVariable lifetime("ZARVO2_FAKE_GAME_LIFETIME_MS", "300");
    auto previous = platform::Process::start(test_support::test_program("fake_game"), {});
    ASSERT_TRUE(previous);

    EXPECT_TRUE(startup::wait_for_previous_launcher(static_cast<std::uint32_t>(previous->id())));
    // The process has ended but is still collectable: try_wait reports it as ended.
    auto ended = previous->try_wait();
    ASSERT_TRUE(ended);
    EXPECT_TRUE(*ended);
    // An id whose process is already gone also counts as exited.
    EXPECT_TRUE(startup::wait_for_previous_launcher(gone_process_id()));
}

namespace {

// An install folder with a launcher (never run: only its path matters) and
// staging folders beside it and beside another executable.
class UpgradeReceipt : public testing::Test {
protected:
    // The launcher file is empty because only its folder is used. Beside it sit a valid staging
    // folder, one that is only the bare prefix, and one without the leading dot; another folder
    // holds a staging folder of its own. "linked" is a link to the install folder.
    UpgradeReceipt()
    {
        test_support::write_file(launcher(), "");
        std::filesystem::create_directories(scratch / "install/.zarvo2-upgrade-abc123");
        std::filesystem::create_directories(scratch / "install/.zarvo2-upgrade-");
        std::filesystem::create_directories(scratch / "install/zarvo2-upgrade-abc123");
        std::filesystem::create_directories(scratch / "other/.zarvo2-upgrade-abc123");
        std::filesystem::create_directory_symlink(scratch / "install", scratch / "linked");
    }

    platform::Path launcher() const { return scratch / "install/zarvo2.exe"; }

    ScratchFolder scratch;
};

}

TEST_F(UpgradeReceipt, AcceptsTheReadyFileOfAStagingFolderBesideTheLauncher)
{
    platform::Path const expected = scratch / "install/.zarvo2-upgrade-abc123/ready";
    // The same receipt spelled four ways: directly, through the folder link with a doubled slash,
    // through ".." and ".", and relative to the working folder.
    platform::Path const receipts[] = {
        expected,
        scratch / "linked/.zarvo2-upgrade-abc123//ready",
        scratch / "other/../install/./.zarvo2-upgrade-abc123/ready",
        std::filesystem::relative(expected),
    };
    for (auto const& receipt : receipts) {
        auto checked = startup::check_upgrade_receipt(receipt, found(launcher()));
        ASSERT_TRUE(checked) << receipt << ": " << checked.error().chain_text();
        // The result is compared as a string, so each spelling must come back as the one resolved
        // absolute path.
        EXPECT_EQ(checked->native(), expected.native()) << receipt;
    }
    // A staging folder that is only the bare prefix is accepted as well.
    auto bare_prefix = startup::check_upgrade_receipt(scratch / "install/.zarvo2-upgrade-/ready", found(launcher()));
    ASSERT_TRUE(bare_prefix);
    EXPECT_EQ(*bare_prefix, scratch / "install/.zarvo2-upgrade-/ready");
    // The ready file need not exist and is not created: only its folder is checked.
    EXPECT_FALSE(std::filesystem::exists(expected));
}

TEST_F(UpgradeReceipt, RejectsEverythingElse)
{
    struct Case {
        platform::Path receipt;
        platform::Result<platform::Path> launcher;
        std::string message;
    };
    std::string const missing = "No such file or directory (os error 2)";
    std::string const invalid = "Invalid launcher upgrade receipt path";
    // File name case, extra suffixes, the folder's place and its leading dot are all checked. A
    // staging or launcher folder that does not exist gives ENOENT. A path with no parent folder,
    // either receipt or launcher, has its own message. A failed launcher lookup passes its error
    // through unchanged.
    Case const cases[] = {
        { scratch / "install/.zarvo2-upgrade-abc123/READY", found(launcher()), invalid },
        { scratch / "install/.zarvo2-upgrade-abc123/ready.txt", found(launcher()), invalid },
        { scratch / "other/.zarvo2-upgrade-abc123/ready", found(launcher()), invalid },
        { scratch / "install/zarvo2-upgrade-abc123/ready", found(launcher()), invalid },
        { scratch / "install/.zarvo2-upgrade-missing/ready", found(launcher()), missing },
        { "ready", found(launcher()), missing },
        { "/", found(launcher()), "Missing upgrade staging folder" },
        { scratch / "install/.zarvo2-upgrade-abc123/ready", found("/"), "Missing launcher folder" },
        { scratch / "install/.zarvo2-upgrade-abc123/ready", found(scratch / "install/gone.exe"), missing },
        { scratch / "install/.zarvo2-upgrade-abc123/ready", platform::fail("no executable path"), "no executable path" },
    };
    for (auto const& entry : cases) {
        auto checked = startup::check_upgrade_receipt(entry.receipt, entry.launcher);
        ASSERT_FALSE(checked) << entry.receipt;
        EXPECT_EQ(checked.error().chain_text(), entry.message) << entry.receipt;
    }
}

TEST(UpgradeReceiptOfThisExecutable, StagingFolderMustLieBesideTheRunningProgram)
{
    // The real folder of this test binary, with any links resolved.
    auto const program_folder = std::filesystem::canonical("/proc/self/exe").parent_path();
    // A staging folder with a random suffix beside the running program, removed when `staging`
    // goes away.
    auto staging = platform::TemporaryFolder::create_in(program_folder, ".zarvo2-upgrade-");
    ASSERT_TRUE(staging);
    // The one-argument form finds the running program's own path by itself.
    auto checked = startup::check_upgrade_receipt(staging->path() / "ready");
    ASSERT_TRUE(checked) << checked.error().chain_text();
    EXPECT_EQ(*checked, staging->path() / "ready");

    ScratchFolder elsewhere;
    std::filesystem::create_directories(elsewhere / ".zarvo2-upgrade-abc123");
    // A well-formed staging folder that lies elsewhere is refused.
    auto rejected = startup::check_upgrade_receipt(elsewhere / ".zarvo2-upgrade-abc123/ready");
    ASSERT_FALSE(rejected);
    EXPECT_EQ(rejected.error().chain_text(), "Invalid launcher upgrade receipt path");
}

namespace {

// The hand-over as three processes: the built launcher as the staged
// launcher in the launcher data folder, started the way an older launcher
// starts it; the fake launcher as that older launcher's file at the
// replacement target (it reports when it is started again); and a sleeping
// stand-in as the older launcher's running process.
class WholeHandOver : public testing::Test {
protected:
    // The staged file is the real launcher built by the project, and the target is the fake
    // launcher. launcher_at tells the two apart by their whole contents.
    WholeHandOver()
    {
        std::filesystem::create_directories(home.data_folder());
        std::filesystem::create_directories(install_folder());
        std::filesystem::copy_file(platform::Path(ZARVO2_BINARY_DIR) / "zarvo2-launcher", staged());
        std::filesystem::copy_file(test_support::test_program("fake_launcher"), target());
    }

    platform::Path install_folder() const { return home.home() / "install dir"; }
    platform::Path staged() const { return home.data_folder() / "launcher-update-0.1.196"; }
    platform::Path target() const { return install_folder() / "Zarvo2.exe"; }
    platform::Path backup() const { return home.data_folder() / "launcher-backup-0.1.195"; }
    platform::Path report_path() const { return home.home() / "report"; }

    // The previous launcher hands over while it still runs, then ends.
    test_support::CapturedChild hand_over(platform::Process const& previous) const
    {
        // The staged launcher is started the way an older launcher starts it: the flag, the
        // previous process's id, then the staged, target and backup paths.
        return test_support::CapturedChild(staged(),
            { "--finish-launcher-update", std::to_string(previous.id()), staged().native(), target().native(),
                backup().native() });
    }

    // Which launcher a file holds, for readable comparisons of whole programs.
    std::string launcher_at(platform::Path const& path) const
    {
        // Missing, new, previous, or "something else" for any other bytes, such as a half-written
        // file.
        if (!std::filesystem::exists(path))
            return "nothing";
        std::string const contents = test_support::read_file(path);
        if (contents == new_launcher)
            return "the new launcher";
        if (contents == previous_launcher)
            return "the previous launcher";
        return "something else";
    }

    // Throws instead of asserting, because fixture helpers cannot use ASSERT.
    static platform::Process start_previous_launcher()
    {
        auto previous = platform::Process::start(test_support::test_program("fake_game"), {});
        if (!previous)
            throw std::runtime_error(previous.error().chain_text());
        return std::move(*previous);
    }

    TemporaryHome home;
    ScopedEnvironmentVariable report_variable { "ZARVO2_FAKE_LAUNCHER_REPORT", report_path().native() };
    // Read from the build output, not from staged(), so the comparison does not depend on the
    // copy.
    std::string const new_launcher = test_support::read_file(platform::Path(ZARVO2_BINARY_DIR) / "zarvo2-launcher");
    std::string const previous_launcher = test_support::read_file(test_support::test_program("fake_launcher"));
    // The updated launcher outlives the staged one; adopted, it can be
    // waited for here.
    test_support::OrphanAdoption adoption;
};

// Ends whatever still runs the program before the captured streams that it
// holds are read to their end.
class EndsLeftovers {
public:
    // Takes the program path by value and keeps it until destruction.
    explicit EndsLeftovers(platform::Path program)
        : m_program(std::move(program))
    {
    }
    // Kills every process that runs the program and collects each one, waiting up to five seconds
    // per process.
    ~EndsLeftovers()
    {
        for (pid_t const pid : test_support::processes_running(m_program)) {
            ::kill(pid, SIGKILL);
            (void)test_support::exit_code_within(pid, std::chrono::seconds(5));
        }
    }
    // Not copyable, so each guard ends the program's processes only once.
    EndsLeftovers(EndsLeftovers const&) = delete;
    EndsLeftovers& operator=(EndsLeftovers const&) = delete;

private:
    platform::Path m_program;
};

}

TEST_F(WholeHandOver, UpdatedLauncherOpensItsWindowInPlaceOfThePreviousOne)
{
    test_support::VirtualDisplay display;
    ASSERT_TRUE(display.started()) << "Xvfb did not start";
    auto previous = start_previous_launcher();

    auto staged_run = hand_over(previous);
    // Declared after staged_run, so it is destroyed first. A leftover successor that holds the
    // captured streams would otherwise keep staged_run's reads from reaching their end.
    EndsLeftovers leftovers(target());

    // Nothing on disk changes while the previous launcher runs.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // A zero wait only asks whether the staged launcher has already ended; it must still be
    // waiting.
    EXPECT_FALSE(test_support::ends_within(staged_run.id(), std::chrono::milliseconds(0)));
    EXPECT_EQ(launcher_at(target()), "the previous launcher");
    EXPECT_EQ(test_support::folder_names(install_folder()), std::vector<std::string> { "Zarvo2.exe" });

    ASSERT_TRUE(previous.terminate());
    ASSERT_TRUE(previous.wait());
    // Forty seconds covers the wait, the swap, the successor's start and its receipt.
    ASSERT_TRUE(test_support::ends_within(staged_run.id(), std::chrono::seconds(40)));

    // The staged launcher ended after the receipt: the target holds the new
    // launcher and runs it, with its window open.
    EXPECT_EQ(launcher_at(target()), "the new launcher");
    EXPECT_EQ(test_support::folder_names(install_folder()), std::vector<std::string> { "Zarvo2.exe" });
    EXPECT_EQ(launcher_at(staged()), "the new launcher");
    EXPECT_FALSE(std::filesystem::exists(backup()));
    // No report means the fake launcher was not started at all: the target already held the new
    // launcher when anything ran it.
    EXPECT_FALSE(std::filesystem::exists(report_path())) << "the previous launcher was started again";

    auto const running = test_support::processes_running(target());
    ASSERT_EQ(running.size(), 1u);
    auto const window = test_support::await_window(
        [](test_support::ListedWindow const& listed) {
            // The window must carry the launcher's name as its title and the app id as both of its
            // class names.
            return listed.title == startup::LAUNCHER_APP_NAME
                && listed.class_names == std::vector<std::string>(2, std::string(startup::LAUNCHER_APP_ID));
        },
        running[0], std::chrono::seconds(20));
    EXPECT_TRUE(window) << "the updated launcher shows no window";

    // It is an ordinary launcher from here on: asked to quit, it closes.
    ::kill(running[0], SIGTERM);
    EXPECT_EQ(test_support::exit_code_within(running[0], std::chrono::seconds(20)), 0);

    // The staged launcher ended with code 0, wrote nothing to standard output and reported no
    // error.
    auto const run = staged_run.finish(std::chrono::seconds(20));
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.standard_output, "");
    EXPECT_EQ(run.standard_error.find("Error"), std::string::npos) << run.standard_error;
}

TEST_F(WholeHandOver, UpdatedLauncherWithoutAWindowHandsBackToThePreviousOne)
{
    // No display at all: neither the updated launcher's window nor any error
    // box can open, so each launcher ends with its final error at once.
    ScopedEnvironmentVariable no_display("DISPLAY", std::nullopt);
    ScopedEnvironmentVariable no_wayland_display("WAYLAND_DISPLAY", std::nullopt);
    // Started while its variables are unset, so the whole chain of launchers runs without a
    // display.
    auto previous = start_previous_launcher();

    auto staged_run = hand_over(previous);
    EndsLeftovers leftovers(target());
    ASSERT_TRUE(previous.terminate());
    ASSERT_TRUE(previous.wait());
    auto const run = staged_run.finish(std::chrono::seconds(60));

    // The staged launcher ends with code 1 after its rollback.
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.standard_output, "");
    // The updated launcher's own final error comes first: it really tried to
    // open its window.
    std::string const closed = "Error: The updated launcher closed during startup (exit code: 1)\n";
    auto const window_failure = run.standard_error.find("Error: " + std::string(startup::NO_RENDERER_MESSAGE));
    EXPECT_NE(window_failure, std::string::npos) << run.standard_error;
    EXPECT_TRUE(run.standard_error.ends_with(closed)) << run.standard_error;
    // The renderer failure must come before the staged launcher's final line.
    EXPECT_LT(window_failure, run.standard_error.find(closed));

    EXPECT_EQ(launcher_at(target()), "the previous launcher");
    EXPECT_EQ(test_support::folder_names(install_folder()), std::vector<std::string> { "Zarvo2.exe" });
    EXPECT_EQ(launcher_at(staged()), "the new launcher");
    // A rollback that finished leaves no backup file in the data folder.
    EXPECT_FALSE(std::filesystem::exists(backup()));

    auto const starts = test_support::await_launcher_starts(report_path(), 1, std::chrono::seconds(5));
    ASSERT_EQ(starts.size(), 1u) << "the previous launcher was not started again";
    EXPECT_TRUE(starts[0].arguments.empty());
    // Restarted without arguments, from the install folder.
    EXPECT_EQ(starts[0].working_folder, install_folder().native());
}

TEST_F(WholeHandOver, NewLauncherIsFlushedBeforeItReplacesTheTargetAndTheFolderAfterwards)
{
    // Without a display the updated launcher ends at once; the swap's calls
    // are made all the same.
    ScopedEnvironmentVariable no_display("DISPLAY", std::nullopt);
    ScopedEnvironmentVariable no_wayland_display("WAYLAND_DISPLAY", std::nullopt);
    platform::Path const calls = home.home() / "calls";
    // Ended before the trace starts, so the traced launcher does not wait at all.
    auto previous = start_previous_launcher();
    ASSERT_TRUE(previous.terminate());
    ASSERT_TRUE(previous.wait());

    // The calls that make the swap last, each with its descriptors' paths.
    test_support::SystemCallTrace trace(calls, "fsync,fdatasync,link,linkat,rename,renameat,renameat2",
        { staged().native(), "--finish-launcher-update", std::to_string(previous.id()), staged().native(),
            target().native(), backup().native() },
        true);
    EndsLeftovers leftovers(target());
    auto const run = trace.finish(std::chrono::seconds(60));
    // Without a display the successor fails, so the traced launcher rolls back and exits with code
    // 1.
    EXPECT_EQ(run.exit_status, 1) << run.standard_error;

    using test_support::path_pattern;
    std::string const staging = path_pattern(install_folder()) + R"(/\.zarvo2-upgrade-[A-Za-z0-9]{6})";
    size_t const renamed
        = trace.first(R"( rename\(")" + staging + R"(/successor\.exe", ")" + path_pattern(target()) + R"("\))");
    ASSERT_LT(renamed, trace.size()) << "the new launcher was never renamed onto the target:" << trace.text();
    // The successor's own data must be flushed before it takes the target's name.
    EXPECT_LT(trace.first(R"( fsync\(\d+<)" + staging + R"(/successor\.exe>\))"), renamed)
        << "the new launcher was not flushed before the rename";
    // A hard link keeps the previous launcher under a second name before the rename, so the
    // rollback always has it to put back.
    EXPECT_LT(trace.first(R"( link\(")" + path_pattern(target()) + R"(", ")" + staging + R"(/previous\.exe"\))"), renamed)
        << "the previous launcher was not kept by a second name first";
    // The second argument starts the search at the rename: the folder's flush must come after it.
    EXPECT_LT(trace.first(R"( fsync\(\d+<)" + path_pattern(install_folder()) + R"(>\))", renamed), trace.size())
        << "the target's folder was not flushed after the rename";
    // The successor failed, so the rollback put the previous launcher back.
    EXPECT_EQ(launcher_at(target()), "the previous launcher");
}

namespace {

// How the updated launcher, waiting in its error box, is ended.
enum class SuccessorEnd {
    // The hand-over terminates it at the deadline.
    Deadline,
    // It is killed from outside during the handshake.
    KilledDuringHandshake,
};

// The error box of a launcher: a top-level window with the caption and no class.
bool is_error_box(test_support::ListedWindow const& window)
{
    // Only a window with the box caption and no class names counts, which excludes the launcher's
    // own main window.
    return window.title == startup::ERROR_BOX_CAPTION && window.class_names.empty();
}

// The children of `parent` that run the program at `program`.
std::vector<pid_t> children_running(platform::Path const& program, pid_t parent)
{
    // Filters every process that runs `program` down to those whose parent is `parent`.
    std::vector<pid_t> children;
    for (pid_t const pid : test_support::processes_running(program)) {
        auto const status = test_support::process_status(pid);
        if (status && status->parent == parent)
            children.push_back(pid);
    }
    return children;
}

// The error boxes on the display and the processes that run `programs`, for
// a wait that failed: which process shows what, and where each one waits.
std::string scene(std::vector<platform::Path> const& programs)
{
    // Built only for failure messages: which boxes are open and which process shows what.
    std::ostringstream text;
    text << "error boxes on the display:";
    for (auto const& window : test_support::list_windows()) {
        if (is_error_box(window))
            text << ' ' << window.id;
    }
    for (auto const& program : programs) {
        for (pid_t const pid : test_support::processes_running(program)) {
            auto const status = test_support::process_status(pid);
            // wchan names the kernel function the process sleeps in; the field stays empty where
            // it cannot be read.
            std::ifstream wchan("/proc/" + std::to_string(pid) + "/wchan");
            std::string waits_in;
            std::getline(wchan, waits_in);
            text << "\n" << program.filename().native() << " process " << pid;
            if (status)
                text << " state " << status->state << " parent " << status->parent;
            text << " waits in " << waits_in;
        }
    }
    return text.str();
}

// The one error box on the display once the launcher `owner` (running
// `program`) shows its own: a box window alone, several looks in a row, while
// the process that shows its box runs. Nothing when that does not come
// within the limit.
std::optional<test_support::ListedWindow> await_only_box(
    platform::Path const& program, pid_t owner, std::chrono::milliseconds limit)
{
    // Polled every 100 ms until the limit passes.
    auto const deadline = std::chrono::steady_clock::now() + limit;
    int alone = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        std::vector<test_support::ListedWindow> boxes;
        // Windows count only while `owner` has a child that runs `program`; that child is the
        // process showing the owner's box. Until it exists, no box is counted.
        if (!children_running(program, owner).empty()) {
            for (auto& window : test_support::list_windows()) {
                if (is_error_box(window))
                    boxes.push_back(std::move(window));
            }
        }
        // Any look that does not see exactly one box resets the count. Three looks in a row, about
        // 200 ms apart in all, are needed before a box is returned.
        alone = boxes.size() == 1 ? alone + 1 : 0;
        if (alone == 3)
            return boxes.front();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return std::nullopt;
}

}

// The updated launcher cannot open its window (Direct3D 12 does not exist
// here), so it waits in its error box, which the system shows from a process
// of its own. Ending the updated launcher must end that process too.
TEST_F(WholeHandOver, EndingTheUpdatedLauncherTakesItsErrorBoxAlong)
{
    test_support::VirtualDisplay display;
    ASSERT_TRUE(display.started()) << "Xvfb did not start";
    // The dx12 backend cannot start here, so the successor fails to open its window and shows its
    // error box.
    ScopedEnvironmentVariable backend("ZARVO2_GPU_BACKEND", "dx12");

    // The same scene ends two ways; the report is cleared each round so that only this round's
    // starts are counted.
    for (auto const end : { SuccessorEnd::KilledDuringHandshake, SuccessorEnd::Deadline }) {
        SCOPED_TRACE(end == SuccessorEnd::Deadline ? "deadline" : "killed during the handshake");
        std::filesystem::remove(report_path());
        auto previous = start_previous_launcher();
        auto staged_run = hand_over(previous);
        EndsLeftovers leftovers(target());
        ASSERT_TRUE(previous.terminate());
        ASSERT_TRUE(previous.wait());

        auto const successor_box = test_support::await_window(is_error_box, staged_run.id(), std::chrono::seconds(30));
        ASSERT_TRUE(successor_box) << "the updated launcher shows no box";
        // The updated launcher and the process that shows its box.
        std::vector<pid_t> const successor_processes = test_support::processes_running(target());
        // The successor is the only one that is a direct child of the staged launcher.
        auto const started = children_running(target(), staged_run.id());
        ASSERT_EQ(started.size(), 1u);
        pid_t const successor = started.front();
        EXPECT_EQ(successor_processes.size(), 2u);
        auto const successor_status = test_support::process_status(successor);
        ASSERT_TRUE(successor_status);
        // The successor must lead its own process group, so that the group ends with it, box
        // process included.
        EXPECT_EQ(successor_status->group, successor) << "the updated launcher leads no process group of its own";

        if (end == SuccessorEnd::KilledDuringHandshake) {
            ASSERT_EQ(::kill(successor, SIGKILL), 0);
        }

        // Ended at once when killed, at the deadline otherwise.
        for (pid_t const pid : successor_processes)
            EXPECT_TRUE(test_support::ends_within(pid, std::chrono::seconds(45))) << "process " << pid << " still runs";
        // No living process may remain in the successor's group.
        EXPECT_TRUE(test_support::living_processes_in_group(successor).empty());
        // After the rollback the staged launcher shows its own box, and the
        // updated launcher's must be gone by then. (Window ids say nothing:
        // the new box may get the old one's.)
        auto own_box = await_only_box(staged(), staged_run.id(), std::chrono::seconds(20));
        EXPECT_TRUE(own_box) << "the updated launcher's box is still on the display\n" << scene({ staged(), target() });

        for (pid_t const pid : successor_processes) {
            // Whatever is left of them is this test's to end, and an orphan
            // is this test's to collect.
            if (!test_support::ends_within(pid, std::chrono::milliseconds(0)))
                ::kill(pid, SIGKILL);
            (void)test_support::exit_code_within(pid, std::chrono::seconds(5));
        }
        // Waits once more after the cleanup, so that the staged launcher's box can still be
        // pressed and the test can finish.
        if (!own_box)
            own_box = await_only_box(staged(), staged_run.id(), std::chrono::seconds(20));
        ASSERT_TRUE(own_box) << "the staged launcher shows no box\n" << scene({ staged(), target() });
        // Pressing Return closes the box, and the staged launcher then ends.
        test_support::press_return_in(own_box->id);
        auto const run = staged_run.finish(std::chrono::seconds(20));
        EXPECT_EQ(run.exit_status, 1);
        // A launcher killed by SIGKILL reports exit code 137, which is 128 plus 9.
        std::string const error = end == SuccessorEnd::Deadline
            ? "Error: The updated launcher did not start in time\n"
            : "Error: The updated launcher closed during startup (exit code: 137)\n";
        EXPECT_TRUE(run.standard_error.ends_with(error)) << run.standard_error;
        EXPECT_EQ(launcher_at(target()), "the previous launcher");
        EXPECT_EQ(test_support::folder_names(install_folder()), std::vector<std::string> { "Zarvo2.exe" });
        // Either way the previous launcher is back on the target and was restarted once, without
        // arguments.
        auto const starts = test_support::await_launcher_starts(report_path(), 1, std::chrono::seconds(5));
        ASSERT_EQ(starts.size(), 1u) << "the previous launcher was not started again";
        EXPECT_TRUE(starts[0].arguments.empty());
    }
}
