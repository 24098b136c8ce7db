/*
 * Drives LauncherApp one headless frame at a time to check what a frame does with the worker
 * channel attached by attach_channel. A frame takes every queued message and shows the last
 * status. It closes the window on success, and on failure it shows the error and reloads the
 * installed builds. It asks for timed repaints only while a task runs. Further tests cover the
 * upgrade receipt written on the first frame, Escape and the changelog, and a real native window
 * whose task starts a fake game.
 */
#include "launcher_fixture.hpp"

#include "platform/file.hpp"
#include "support/child_processes.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

using namespace std::chrono_literals;
using ui::StatusChanged;
using ui::TaskEnded;

TEST_F(LauncherWindow, QueuedStatusesAreAllTakenInOneFrameAndTheLastStays)
{
    auto app = make_app();
    auto sender = attach_channel(app);
    sender.send(StatusChanged { "Checking for game updates\u2026" });
    sender.send(StatusChanged { "Downloading game update\u2026" });
    sender.send(StatusChanged { "Installing verified game update\u2026" });

    // One frame takes all three queued statuses. The channel is still open, so the task counts as
    // running and a repaint is asked for after TASK_REPAINT_INTERVAL.
    headless.run_frame(app);

    EXPECT_EQ(app.status, "Installing verified game update\u2026");
    EXPECT_TRUE(app.worker) << "still running";
    EXPECT_FALSE(headless.frame().close_requested());
    EXPECT_EQ(headless.requested_repaint_delay(), ui::TASK_REPAINT_INTERVAL);

    sender.send(StatusChanged { "Starting ZARVO 2\u2026" });
    headless.run_frame(app);
    EXPECT_EQ(app.status, "Starting ZARVO 2\u2026");
}

TEST_F(LauncherWindow, IdleWindowAsksForNoRepaint)
{
    auto app = make_app();
    headless.run_frame(app);
    EXPECT_EQ(app.status, ui::STATUS_READY);
    // With nothing to wait for, there is no timed repaint.
    EXPECT_EQ(headless.requested_repaint_delay(), std::nullopt);
}

TEST_F(LauncherWindow, SuccessClosesTheWindowAndKeepsTheTaskBusy)
{
    auto app = make_app();
    auto sender = attach_channel(app);
    sender.send(StatusChanged { "Starting ZARVO 2\u2026" });
    sender.send(TaskEnded {});
    {
        // Moving the sender into this block's local destroys it at the closing brace, so the
        // channel is disconnected before the frame runs.
        auto released = std::move(sender);
    }

    headless.run_frame(app);

    // A TaskEnded without an error asks the window to close. app.worker and the timed repaint
    // stay, even though the channel is gone.
    EXPECT_TRUE(headless.frame().close_requested());
    EXPECT_EQ(app.status, "Starting ZARVO 2\u2026");
    EXPECT_TRUE(app.worker);
    EXPECT_EQ(headless.requested_repaint_delay(), ui::TASK_REPAINT_INTERVAL);

    int bodies = 0;
    // start_worker runs no new body once the window is closing, so the counter stays 0.
    ui::start_worker(app, headless.gui(), std::nullopt, [&bodies](ui::LaunchRequest) { ++bodies; });
    EXPECT_EQ(app.status, "Starting ZARVO 2\u2026") << "no second task while the window closes";
    EXPECT_EQ(bodies, 0);
}

TEST_F(LauncherWindow, FailureShowsTheErrorAndMakesTheWindowIdleWithFreshBuilds)
{
    struct Case {
        std::vector<std::string> before;
        std::vector<std::string> after;
        std::size_t selected_before;
        std::size_t selected_after;
    };
    // Each case installs `before`, swaps it for `after` while the task runs, and expects the
    // selection clamped to the new list. Index 2 of three builds stays 2, index 2 with two builds
    // becomes 1, index 1 with one build becomes 0, and an empty list gives 0.
    Case const cases[] = {
        { { "1.0.0", "2.0.0", "3.0.0" }, { "1.0.0", "2.0.0", "3.0.0" }, 2, 2 },
        { { "1.0.0", "2.0.0", "3.0.0" }, { "1.0.0", "3.0.0" }, 2, 1 },
        { { "1.0.0", "2.0.0", "3.0.0" }, { "2.0.0" }, 1, 0 },
        { { "1.0.0" }, {}, 0, 0 },
        { {}, { "4.0.0", "5.0.0" }, 0, 0 },
    };
    for (auto const& entry : cases) {
        SCOPED_TRACE(entry.after.size());
        // Each case starts from an empty data folder, so builds from the previous case do not
        // count.
        std::filesystem::remove_all(config.data_folder);
        for (auto const& version : entry.before)
            install(version);
        auto app = make_app();
        app.selected_index = entry.selected_before;
        auto sender = attach_channel(app);

        for (auto const& version : entry.before)
            uninstall(version);
        for (auto const& version : entry.after)
            install(version);
        sender.send(StatusChanged { "Checking for game updates\u2026" });
        sender.send(TaskEnded { "The update was unavailable: connection refused" });
        // This is queued after the TaskEnded, yet the status still shows the error, so it has no
        // effect.
        sender.send(StatusChanged { "never sent after the end" });

        headless.run_frame(app);

        EXPECT_EQ(app.status, "The update was unavailable: connection refused");
        EXPECT_FALSE(app.worker) << "idle again";
        EXPECT_FALSE(headless.frame().close_requested());
        EXPECT_EQ(headless.requested_repaint_delay(), std::nullopt);
        ASSERT_EQ(app.installed.size(), entry.after.size());
        EXPECT_EQ(app.selected_index, entry.selected_after);
        if (entry.after.empty())
            EXPECT_EQ(app.current_version, std::nullopt);
        else
            EXPECT_EQ(app.current_version, entry.after.back()) << "the newest build is current";
    }
}

TEST_F(LauncherWindow, FailureShowsABuildTheFailedTaskRecorded)
{
    install("1.0.0");
    auto app = make_app();
    auto sender = attach_channel(app);
    auto const recorded = install("0.9.0");
    // The failed task records 0.9.0 as current while the window runs. The frame reads that record
    // back instead of keeping the version it started with.
    ASSERT_TRUE(runtime::write_current_build(config, { "0.9.0", recorded }));
    sender.send(TaskEnded { "Could not start the game" });

    headless.run_frame(app);

    EXPECT_EQ(app.current_version, "0.9.0");
    EXPECT_EQ(app.installed.size(), 2u);
    EXPECT_EQ(app.selected_index, 0u) << "only clamped, not matched again";
}

TEST_F(LauncherWindow, ChannelClosedWithoutAnEndShowsTheTaskStopped)
{
    auto app = make_app();
    auto sender = attach_channel(app);
    sender.send(StatusChanged { "Downloading game update\u2026" });
    {
        auto released = std::move(sender);
    }

    // Only a StatusChanged was sent before the sender went away, so the frame sees a disconnection
    // without an end.
    headless.run_frame(app);

    EXPECT_EQ(app.status, ui::STATUS_TASK_STOPPED);
    EXPECT_FALSE(app.worker);
    EXPECT_EQ(headless.requested_repaint_delay(), std::nullopt);
}

TEST_F(LauncherWindow, UpgradeReceiptIsCreatedOnTheFirstFrameOnly)
{
    auto const receipt = scratch / "ready";
    // The second argument is the receipt path; the first is left empty.
    auto app = make_app(std::nullopt, receipt);
    EXPECT_FALSE(std::filesystem::exists(receipt)) << "not before the first frame";

    headless.run_frame(app);
    ASSERT_TRUE(std::filesystem::is_regular_file(receipt));
    EXPECT_EQ(std::filesystem::file_size(receipt), 0u);
    // The path is cleared once handled, which is why the second frame does not write the file
    // again.
    EXPECT_EQ(app.upgrade_receipt, std::nullopt);
    EXPECT_EQ(app.status, ui::STATUS_READY);

    std::filesystem::remove(receipt);
    headless.run_frame(app);
    EXPECT_FALSE(std::filesystem::exists(receipt));
}

TEST_F(LauncherWindow, UpgradeReceiptInTheWayIsReportedAndNotRetried)
{
    auto const receipt = scratch / "ready";
    test_support::write_file(receipt, "left over");
    auto app = make_app(std::nullopt, receipt);

    headless.run_frame(app);

    EXPECT_EQ(app.status,
        std::string(ui::RECEIPT_ERROR_PREFIX) + std::strerror(EEXIST) + " (os error " + std::to_string(EEXIST) + ")");
    EXPECT_EQ(test_support::read_file(receipt), "left over");
    EXPECT_EQ(app.upgrade_receipt, std::nullopt);

    // A status set by hand survives the next frame, which shows the failed creation is not tried
    // again.
    app.status = "later";
    headless.run_frame(app);
    EXPECT_EQ(app.status, "later");
}

TEST_F(LauncherWindow, EscapeLeavesTheChangelogOnly)
{
    auto app = make_app();
    // Escape with the changelog already hidden leaves it hidden.
    headless.press_key(ImGuiKey_Escape);
    headless.run_frame(app);
    EXPECT_FALSE(app.show_changelog);

    app.show_changelog = true;
    headless.run_frame(app);
    EXPECT_TRUE(app.show_changelog) << "no Escape in this frame";
    headless.press_key(ImGuiKey_Escape);
    headless.run_frame(app);
    EXPECT_FALSE(app.show_changelog);
}

TEST_F(LauncherWindow, RealWindowClosesItselfOnceTheGameRuns)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X display (tools/run-tests.sh starts one)";
    // A 30 s lifetime keeps the fake game alive long enough to be seen running after the window
    // has closed.
    test_support::ScopedEnvironmentVariable lifetime("ZARVO2_FAKE_GAME_LIFETIME_MS", "30000");
    std::atomic<pid_t> game_id { -1 };
    shell::WindowOptions options;
    options.renderer = shell::RendererKind::DirectGl;
    options.inner_size = shell::WindowSize { 320, 240 };

    // run_native returns once the window closes itself, which the successful TaskEnded asks for
    // after the game has started.
    auto status = shell::run_native("Launcher Under Test", std::move(options), [&](shell::CreationContext& creation) {
        auto app = std::make_unique<ui::LauncherApp>(make_app(creation));
        ui::start_worker(*app, creation.gui, std::nullopt, [&game_id](ui::LaunchRequest request) {
            ui::run_launch_flow(std::move(request),
                [&game_id](runtime::LauncherConfig const&, std::optional<runtime::Build> const&,
                    std::optional<std::string> const&, runtime::StatusSink const& sink)
                    -> platform::Result<platform::Process> {
                    sink("Checking for game updates\u2026");
                    std::this_thread::sleep_for(300ms);
                    sink("Starting ZARVO 2\u2026");
                    // The process id is kept for the checks after run_native and for killing the
                    // game at the end.
                    auto game = platform::Process::start(test_support::test_program("fake_game"), {});
                    if (game)
                        game_id = game->id();
                    return game;
                });
        });
        return app;
    }, shared_fonts());

    ASSERT_TRUE(status) << status.error().chain_text();
    ASSERT_GT(game_id.load(), 0);
    // The game still has a process state after the window is gone. It is then killed so it does
    // not outlive the test.
    EXPECT_TRUE(test_support::process_state(game_id.load())) << "the game outlives the window";
    ::kill(game_id.load(), SIGKILL);
}
