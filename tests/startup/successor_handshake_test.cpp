#include "startup/successor_handshake.hpp"

#include "support/child_processes.hpp"
#include "support/test_environment.hpp"

#include <csignal>
#include <gtest/gtest.h>

using test_support::ScopedEnvironmentVariable;
using test_support::ScratchFolder;

namespace {

// A swap as the hand-over leaves it: the previous launcher moved aside into
// the staging folder, the new launcher (the fake launcher) beside it, and
// nothing at the target.
class SuccessorHandshake : public testing::Test {
protected:
    SuccessorHandshake() { std::filesystem::create_directories(install_folder()); }

    platform::Path install_folder() const { return scratch / "install dir"; }
    platform::Path report_path() const { return scratch / "report"; }

    startup::LauncherSwap make_swap()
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
        test_support::write_file(swap.previous_exe, "previous launcher");
        return swap;
    }

    ScratchFolder scratch;
    ScopedEnvironmentVariable report_variable { "ZARVO2_FAKE_LAUNCHER_REPORT", report_path().native() };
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
    EXPECT_EQ(test_support::read_file(swap.target), test_support::read_file(test_support::test_program("fake_launcher")));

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
        // The exit is looked at before the receipt in every round.
        { "ready,exit:0", false, "The updated launcher closed during startup (exit code: 0)" },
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
        std::filesystem::remove(swap.target);
    }
}

TEST_F(SuccessorHandshake, FailuresBeforeTheWaitGiveTheSystemError)
{
    {
        auto swap = make_swap();
        std::filesystem::remove(swap.successor_exe);
        auto launched = startup::launch_successor(swap);
        ASSERT_FALSE(launched);
        EXPECT_EQ(launched.error().chain_text(), "No such file or directory (os error 2)");
        EXPECT_FALSE(swap.target_replaced);
        EXPECT_FALSE(std::filesystem::exists(swap.target));
    }
    {
        auto swap = make_swap();
        std::filesystem::permissions(swap.successor_exe, std::filesystem::perms::owner_read);
        auto launched = startup::launch_successor(swap);
        ASSERT_FALSE(launched);
        EXPECT_EQ(launched.error().chain_text(), "Permission denied (os error 13)");
        EXPECT_TRUE(swap.target_replaced);
        EXPECT_TRUE(std::filesystem::exists(swap.target));
    }
    EXPECT_FALSE(std::filesystem::exists(report_path()));
}

TEST_F(SuccessorHandshake, RollbackMovesAStartedLauncherToFailedFirst)
{
    auto swap = make_swap();
    std::filesystem::rename(swap.successor_exe, swap.target);
    swap.target_replaced = true;

    ASSERT_TRUE(startup::rollback_launcher_swap(swap));
    EXPECT_EQ(test_support::read_file(swap.target), "previous launcher");
    EXPECT_EQ(test_support::folder_names(swap.staging_folder.path()), std::vector<std::string> { "failed.exe" });
}

TEST_F(SuccessorHandshake, RollbackAfterAFailedFirstRenameOnlyMovesThePreviousLauncherBack)
{
    auto swap = make_swap();
    swap.target_replaced = false;

    ASSERT_TRUE(startup::rollback_launcher_swap(swap));
    EXPECT_EQ(test_support::read_file(swap.target), "previous launcher");
    EXPECT_EQ(test_support::folder_names(swap.staging_folder.path()), std::vector<std::string> { "successor.exe" });
}

TEST_F(SuccessorHandshake, RollbackStopsAtTheFirstFailedRename)
{
    {
        // The target cannot be moved aside: the previous launcher stays where it is.
        auto swap = make_swap();
        swap.target_replaced = true;
        auto rolled_back = startup::rollback_launcher_swap(swap);
        ASSERT_FALSE(rolled_back);
        EXPECT_EQ(rolled_back.error().chain_text(), "No such file or directory (os error 2)");
        EXPECT_TRUE(std::filesystem::exists(swap.previous_exe));
    }
    {
        auto swap = make_swap();
        std::filesystem::rename(swap.successor_exe, swap.target);
        std::filesystem::remove(swap.previous_exe);
        swap.target_replaced = true;
        auto rolled_back = startup::rollback_launcher_swap(swap);
        ASSERT_FALSE(rolled_back);
        EXPECT_EQ(rolled_back.error().chain_text(), "No such file or directory (os error 2)");
        EXPECT_FALSE(std::filesystem::exists(swap.target));
        EXPECT_TRUE(std::filesystem::exists(swap.staging_folder.path() / "failed.exe"));
    }
}

TEST(LauncherClosedError, WritesTheExitStatusText)
{
    EXPECT_EQ(startup::launcher_closed_error({ 1 }).chain_text(),
        "The updated launcher closed during startup (exit code: 1)");
    EXPECT_EQ(startup::launcher_closed_error({ 0xC0000005u }).chain_text(),
        "The updated launcher closed during startup (exit code: 0xc0000005)");
}
