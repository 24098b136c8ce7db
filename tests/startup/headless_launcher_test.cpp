// The launcher without a screen (tools/headless_launcher), which the run
// script starts where there is no display: it must always end by itself and
// say what the window showed.
#include "support/captured_output.hpp"
#include "support/test_environment.hpp"

#include <gtest/gtest.h>

#include <string>

using test_support::ScopedEnvironmentVariable;

namespace {

// The headless tool is built into the same folder as the launcher.
platform::Path headless_launcher()
{
    return platform::Path(ZARVO2_BINARY_DIR) / "zarvo2-headless-launcher";
}

class HeadlessLauncher : public testing::Test {
protected:
    test_support::TemporaryHome home;
    // Both display variables are unset for each test, and the fake game is given a lifetime of
    // 3000 ms through its variable.
    ScopedEnvironmentVariable no_display { "DISPLAY", std::nullopt };
    ScopedEnvironmentVariable no_wayland { "WAYLAND_DISPLAY", std::nullopt };
    ScopedEnvironmentVariable lifetime { "ZARVO2_FAKE_GAME_LIFETIME_MS", "3000" };
};

TEST_F(HeadlessLauncher, PressesPlayAndEndsWithTheErrorTheWindowShows)
{
    // The fake game exits with status 0 at once, so the launch is reported as closed during
    // start-up.
    ScopedEnvironmentVariable exits_at_once("ZARVO2_FAKE_GAME_EXIT", "0");
    auto const run = test_support::run_captured(headless_launcher(),
        { "--game", test_support::test_program("fake_game").native() });
    // The run fails with status 1 because the window would have shown an error, even though the
    // game itself exited with 0.
    EXPECT_EQ(run.exit_status, 1);
    // Each status the window shows is echoed as a "Status:" line in order, after the tool presses
    // Play itself.
    EXPECT_EQ(run.standard_output,
        "Status: Ready\n"
        "Nobody can press Play without a display: pressing it.\n"
        "Status: Preparing to launch\u2026\n"
        "Status: Starting local build\u2026\n"
        "Status: ZARVO 2 closed during startup (exit code: 0)\n");
    EXPECT_EQ(run.standard_error,
        "Error: The launch ended with the error above, which the window would go on showing\n");
}

TEST_F(HeadlessLauncher, AnInviteLinkLaunchesAtOnceAndARunningGameEndsIt)
{
    // Unset, so the game keeps running.
    ScopedEnvironmentVariable keeps_running("ZARVO2_FAKE_GAME_EXIT", std::nullopt);
    auto const run = test_support::run_captured(headless_launcher(),
        { "--game", test_support::test_program("fake_game").native(), "zarvo2://join/x" });
    // There is no Ready line or pressed Play: an invite link starts the launch at once, and a
    // running game ends the tool with status 0.
    EXPECT_EQ(run.exit_status, 0) << run.standard_error;
    EXPECT_EQ(run.standard_output,
        "Status: Preparing to launch\u2026\n"
        "Status: Starting local build\u2026\n"
        "The launcher window closes itself: the game runs.\n");
}

// Console options and argument errors behave exactly as in the launcher, with the same output and
// exit status.
TEST_F(HeadlessLauncher, ConsoleOptionsAndCommandLineErrorsAreTheLaunchers)
{
    auto const version = test_support::run_captured(headless_launcher(), { "--version" });
    EXPECT_EQ(version.exit_status, 0);
    EXPECT_EQ(version.standard_output, "0.1.196\n");

    auto const unknown = test_support::run_captured(headless_launcher(), { "--fresh" });
    EXPECT_EQ(unknown.exit_status, 1);
    EXPECT_EQ(unknown.standard_output, "");
    EXPECT_EQ(unknown.standard_error, "Error: Unknown launcher argument: --fresh\n");
}

}
