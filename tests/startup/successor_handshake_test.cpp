#include "startup/successor_handshake.hpp"

#include "support/child_processes.hpp"
#include "support/test_environment.hpp"

#include <csignal>
#include <gtest/gtest.h>

using test_support::ScopedEnvironmentVariable;
using test_support::ScratchFolder;

namespace {

// Whether the program starts and ends well: the fake launcher, started
// without arguments as a restored launcher is, only reports and exits.
bool starts_and_ends(platform::Path const& program)
{
    auto process = platform::Process::start(program, {});
    if (!process)
        return false;
    auto const status = process->wait();
    return status && status->code == 0;
}

// A swap as the hand-over leaves it: the previous launcher (the fake launcher
// with a marker) at the target and kept as "previous.exe" in the staging
// folder, and the new launcher (the fake launcher) beside it. On a file system
// without hard links the previous launcher is only in "previous.exe".
class SuccessorHandshake : public testing::Test {
protected:
    SuccessorHandshake() { std::filesystem::create_directories(install_folder()); }

    platform::Path install_folder() const { return scratch / "install dir"; }
    platform::Path report_path() const { return scratch / "report"; }

    enum class Links { Available, Unavailable };

    startup::LauncherSwap make_swap(Links links = Links::Available)
    {
        auto staging = platform::TemporaryFolder::create_in(install_folder(), ".zarvo2-upgrade-");
        if (!staging)
            throw std::runtime_error(staging.error().chain_text());
        platform::Path const folder = staging->path();
        startup::LauncherSwap swap {
            .target = install_folder() / "zarvo2.exe",
            .target_folder = install_folder(),
            .staging_folder = std::move(*staging),
            .previous_exe = folder / "previous.exe",
            .successor_exe = folder / "successor.exe",
            .receipt_path = folder / "ready",
        };
        std::filesystem::copy_file(test_support::test_program("fake_launcher"), swap.successor_exe);
        test_support::write_file(swap.previous_exe, previous_launcher);
        std::filesystem::permissions(swap.previous_exe, std::filesystem::perms::owner_all);
        std::filesystem::remove(swap.target);
        if (links == Links::Available)
            std::filesystem::create_hard_link(swap.previous_exe, swap.target);
        return swap;
    }

    ScratchFolder scratch;
    ScopedEnvironmentVariable report_variable { "ZARVO2_FAKE_LAUNCHER_REPORT", report_path().native() };
    std::string const new_launcher = test_support::read_file(test_support::test_program("fake_launcher"));
    std::string const previous_launcher = new_launcher + "previous";
};

}

TEST_F(SuccessorHandshake, ConfirmedSuccessorIsLeftRunningAtTheTarget)
{
    ScopedEnvironmentVariable actions("ZARVO2_FAKE_LAUNCHER_ACTIONS", "ready,stay");
    auto swap = make_swap();

    auto launched = startup::launch_successor(swap);
    ASSERT_TRUE(launched) << launched.error().chain_text();
    EXPECT_TRUE(swap.target_replaced);
    EXPECT_FALSE(std::filesystem::exists(swap.successor_exe));
    EXPECT_EQ(test_support::read_file(swap.target), new_launcher);

    auto const starts = test_support::read_launcher_starts(report_path());
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].working_folder, install_folder().native());
    EXPECT_EQ(starts[0].arguments, (std::vector<std::string> { "--launcher-update-ready", swap.receipt_path.native() }));
    auto const state = test_support::process_state(starts[0].pid);
    ASSERT_TRUE(state);
    EXPECT_NE(*state, 'Z');
    ::kill(starts[0].pid, SIGKILL);
    EXPECT_TRUE(test_support::disappears_within(starts[0].pid, std::chrono::seconds(5)));
}

TEST_F(SuccessorHandshake, AnExitSeenBeforeAnyReceiptFailsAndTheProcessIsGone)
{
    struct Case {
        char const* actions;
        bool receipt_folder;
        char const* message;
    };
    Case const cases[] = {
        { "exit:1", false, "The updated launcher closed during startup (exit code: 1)" },
        { "signal:11", false, "The updated launcher closed during startup (exit code: 139)" },
        // The exit is looked at before the receipt in every round. The
        // receipt only appears once the launcher has ended, so that no round
        // can find it while the launcher still runs.
        { "ready-after-exit,exit:0", false, "The updated launcher closed during startup (exit code: 0)" },
        // A folder in the receipt's place is no receipt.
        { "sleep:400,exit:5", true, "The updated launcher closed during startup (exit code: 5)" },
    };
    for (auto const& entry : cases) {
        std::filesystem::remove(report_path());
        ScopedEnvironmentVariable actions("ZARVO2_FAKE_LAUNCHER_ACTIONS", entry.actions);
        auto swap = make_swap();
        if (entry.receipt_folder)
            std::filesystem::create_directory(swap.receipt_path);

        auto launched = startup::launch_successor(swap);
        ASSERT_FALSE(launched) << entry.actions;
        EXPECT_EQ(launched.error().chain_text(), entry.message);
        EXPECT_TRUE(swap.target_replaced);
        auto const starts = test_support::read_launcher_starts(report_path());
        ASSERT_EQ(starts.size(), 1u);
        EXPECT_FALSE(test_support::process_state(starts[0].pid)) << entry.actions;
    }
}

TEST_F(SuccessorHandshake, FailuresBeforeTheWaitGiveTheSystemError)
{
    {
        // The final rename fails: the target still holds the previous
        // launcher, which starts, and the rollback leaves it there.
        auto swap = make_swap();
        std::filesystem::remove(swap.successor_exe);
        auto launched = startup::launch_successor(swap);
        ASSERT_FALSE(launched);
        EXPECT_EQ(launched.error().chain_text(), "No such file or directory (os error 2)");
        EXPECT_FALSE(swap.target_replaced);
        EXPECT_EQ(test_support::read_file(swap.target), previous_launcher);
        EXPECT_TRUE(starts_and_ends(swap.target));
        ASSERT_TRUE(startup::rollback_launcher_swap(swap));
        EXPECT_EQ(test_support::read_file(swap.target), previous_launcher);
        EXPECT_TRUE(test_support::folder_names(swap.staging_folder.path()).empty());
    }
    std::filesystem::remove(report_path());
    {
        auto swap = make_swap();
        std::filesystem::permissions(swap.successor_exe, std::filesystem::perms::owner_read);
        auto launched = startup::launch_successor(swap);
        ASSERT_FALSE(launched);
        EXPECT_EQ(launched.error().chain_text(), "Permission denied (os error 13)");
        EXPECT_TRUE(swap.target_replaced);
        EXPECT_EQ(test_support::read_file(swap.target), new_launcher);
    }
    EXPECT_FALSE(std::filesystem::exists(report_path()));
}

TEST_F(SuccessorHandshake, RollbackKeepsAStartedLauncherAsFailedFirst)
{
    for (auto const links : { SuccessorHandshake::Links::Available, SuccessorHandshake::Links::Unavailable }) {
        auto swap = make_swap(links);
        std::filesystem::rename(swap.successor_exe, swap.target);
        swap.target_replaced = true;

        ASSERT_TRUE(startup::rollback_launcher_swap(swap));
        EXPECT_EQ(test_support::read_file(swap.target), previous_launcher);
        EXPECT_EQ(test_support::folder_names(swap.staging_folder.path()), std::vector<std::string> { "failed.exe" });
        EXPECT_EQ(test_support::read_file(swap.staging_folder.path() / "failed.exe"), new_launcher);
    }
}

TEST_F(SuccessorHandshake, RollbackAfterAFailedFirstRenameOnlyPutsThePreviousLauncherBack)
{
    // With hard links the target never lost it; without, it comes back from
    // "previous.exe".
    for (auto const links : { SuccessorHandshake::Links::Available, SuccessorHandshake::Links::Unavailable }) {
        auto swap = make_swap(links);
        swap.target_replaced = false;

        ASSERT_TRUE(startup::rollback_launcher_swap(swap));
        EXPECT_EQ(test_support::read_file(swap.target), previous_launcher);
        EXPECT_EQ(test_support::folder_names(swap.staging_folder.path()), std::vector<std::string> { "successor.exe" });
    }
}

TEST_F(SuccessorHandshake, RollbackStopsAtTheFirstFailedStep)
{
    {
        // Nothing to keep as "failed.exe": the previous launcher stays where it is.
        auto swap = make_swap(SuccessorHandshake::Links::Unavailable);
        swap.target_replaced = true;
        auto rolled_back = startup::rollback_launcher_swap(swap);
        ASSERT_FALSE(rolled_back);
        EXPECT_EQ(rolled_back.error().chain_text(), "No such file or directory (os error 2)");
        EXPECT_EQ(test_support::read_file(swap.previous_exe), previous_launcher);
        EXPECT_FALSE(std::filesystem::exists(swap.target));
    }
    {
        // The previous launcher cannot come back: the target still holds the
        // updated launcher, which starts.
        auto swap = make_swap();
        std::filesystem::rename(swap.successor_exe, swap.target);
        std::filesystem::remove(swap.previous_exe);
        swap.target_replaced = true;
        auto rolled_back = startup::rollback_launcher_swap(swap);
        ASSERT_FALSE(rolled_back);
        EXPECT_EQ(rolled_back.error().chain_text(), "No such file or directory (os error 2)");
        EXPECT_EQ(test_support::read_file(swap.target), new_launcher);
        EXPECT_TRUE(starts_and_ends(swap.target));
        EXPECT_EQ(test_support::read_file(swap.staging_folder.path() / "failed.exe"), new_launcher);
    }
}

TEST(LauncherClosedError, WritesTheExitStatusText)
{
    EXPECT_EQ(startup::launcher_closed_error({ 1 }).chain_text(),
        "The updated launcher closed during startup (exit code: 1)");
    EXPECT_EQ(startup::launcher_closed_error({ 0xC0000005u }).chain_text(),
        "The updated launcher closed during startup (exit code: 0xc0000005)");
}
