/*
 * Tests how a launch task reports to the window. ui::run_launch_flow runs a flow and sends each
 * status, then one TaskEnded, then drops its sender so the channel disconnects. ui::start_worker
 * runs a task body on its own thread with a LaunchRequest built from the app. The helpers drain a
 * channel, pick messages apart, and build flows that report and then fail. A panic hook that
 * blocks like an error box lets the FaultyTask tests check that a fault in the task is shown
 * before the window says the task stopped.
 */
#include "launcher_fixture.hpp"

#include "platform/panic.hpp"
#include "support/child_processes.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using runtime::Build;
using ui::LaunchRequest;
using ui::StatusChanged;
using ui::TaskEnded;
using ui::WorkerMessage;

namespace {

// Everything left in a channel, up to its disconnection (or its end for now).
struct Drained {
    // Messages in the order they were received.
    std::vector<WorkerMessage> messages;
    // True only when the last try_receive failed because every sender was gone, not merely because
    // the channel was empty for now.
    bool disconnected = false;
};

// Calls try_receive until it fails, so it never blocks; messages sent later are not seen.
Drained drain(ui::WorkerReceiver& receiver)
{
    Drained drained;
    for (;;) {
        auto message = receiver.try_receive();
        if (!message) {
            drained.disconnected = message.error() == platform::ReceiveError::Disconnected;
            return drained;
        }
        drained.messages.push_back(std::move(*message));
    }
}

std::string status_text(WorkerMessage const& message)
{
    auto const* changed = std::get_if<StatusChanged>(&message);
    // Gives placeholder text for any other message, so a wrong message shows up in the failure
    // output.
    return changed ? changed->text : "(not a status)";
}

// The outer optional is empty when the message is not a TaskEnded. The inner one is the task's
// error, which is empty on success.
std::optional<std::optional<std::string>> end_text(WorkerMessage const& message)
{
    auto const* ended = std::get_if<TaskEnded>(&message);
    if (!ended)
        return std::nullopt;
    return ended->error;
}

// A flow that reports the given statuses and then fails with a two-level error.
ui::LaunchFlow reporting_then_failing(std::vector<std::string> statuses)
{
    return [statuses](runtime::LauncherConfig const&, std::optional<Build> const&, std::optional<std::string> const&,
               runtime::StatusSink const& sink) -> platform::Result<platform::Process> {
        for (auto const& status : statuses)
            sink(status);
        // The chain reads "The update was unavailable: connection refused", with the outer context
        // first.
        return platform::fail(platform::ErrorChain("connection refused").add_context("The update was unavailable"));
    };
}

struct RequestParts {
    ui::LaunchRequest request;
    ui::WorkerReceiver receiver;
};

// Builds a request whose sender feeds the returned receiver, with an empty config and both
// optionals empty. The test keeps the receiver to read what the flow sends.
RequestParts make_request(shell::GuiContext const& gui)
{
    auto [sender, receiver] = platform::make_channel<WorkerMessage>();
    return { LaunchRequest { std::move(sender), {}, std::nullopt, std::nullopt, gui }, std::move(receiver) };
}

// Stands in for the window's panic hook, whose error box holds the
// panicking thread until the player closes it.
struct PanicBox {
    // Guards both shown and closed.
    std::mutex mutex;
    // Notified when a panic is shown and when the box is closed.
    std::condition_variable changed;
    std::vector<platform::PanicInfo> shown;
    // Once true, any thread waiting in the box goes on.
    bool closed = false;
};

// show_panic_in_box has no state of its own, so it reaches the box through this one object shared
// by every test.
PanicBox panic_box;

// Records the panic, wakes anyone waiting for it, then holds the panicking thread until close().
// The predicate lets the thread through at once if the box is already closed.
void show_panic_in_box(platform::PanicInfo const& info)
{
    std::unique_lock lock(panic_box.mutex);
    panic_box.shown.push_back(info);
    panic_box.changed.notify_all();
    panic_box.changed.wait(lock, [] { return panic_box.closed; });
}

// Installs the box-showing hook for one scope; the box closes at the latest
// when the scope ends.
class PanicBoxHook {
public:
    // Clears what an earlier scope left, closed included, before installing the hook, so a new
    // panic blocks again.
    PanicBoxHook()
    {
        std::lock_guard lock(panic_box.mutex);
        panic_box.shown.clear();
        panic_box.closed = false;
        platform::set_panic_hook(show_panic_in_box);
    }
    // Closing first releases any task thread still held in the box before the hook is removed.
    ~PanicBoxHook()
    {
        close();
        platform::set_panic_hook(nullptr);
    }
    PanicBoxHook(PanicBoxHook const&) = delete;
    PanicBoxHook& operator=(PanicBoxHook const&) = delete;

    static void close()
    {
        std::lock_guard lock(panic_box.mutex);
        panic_box.closed = true;
        panic_box.changed.notify_all();
    }

    // Returns a copy taken under the lock, so the caller can read it while the task thread runs.
    static std::vector<platform::PanicInfo> shown()
    {
        std::lock_guard lock(panic_box.mutex);
        return panic_box.shown;
    }
};

// The window of a task that ran into a fault, whose box is open.
class FaultyTask : public LauncherWindow {
protected:
    // The box holds only the task's thread, which still holds its sending
    // end: the window goes on drawing, still waiting for the task, and says
    // that the task stopped only once the box has been closed.
    void expect_stopped_only_once_the_box_is_closed(ui::LauncherApp& app)
    {
        // For five frames the task thread is blocked and its sender is alive, so the window keeps
        // the task and the last status.
        for (int frame = 0; frame < 5; ++frame)
            headless.run_frame(app);
        EXPECT_TRUE(app.worker);
        EXPECT_EQ(app.status, "Downloading game update\u2026");

        PanicBoxHook::close();
        // Closing the box lets the thread finish and drop its sender. The frames then see a
        // disconnection without an end.
        ASSERT_TRUE(run_frames_until(app, [&] { return !app.worker; }));
        EXPECT_EQ(app.status, ui::STATUS_TASK_STOPPED);
        EXPECT_EQ(PanicBoxHook::shown().size(), 1u);
    }
};

// A task whose flow reports a status and then runs into `fault`.
std::function<void(LaunchRequest)> task_running_into(std::function<void()> fault)
{
    // The inner flow refers to `fault` by reference. run_launch_flow is called and returns within
    // this lambda's call, while `fault` lives in the lambda.
    return [fault = std::move(fault)](LaunchRequest request) {
        ui::run_launch_flow(std::move(request),
            [&fault](runtime::LauncherConfig const&, std::optional<Build> const&, std::optional<std::string> const&,
                runtime::StatusSink const& sink) -> platform::Result<platform::Process> {
                sink("Downloading game update\u2026");
                fault();
                // Reached only if the fault returns instead of throwing or panicking.
                return platform::fail("the fault did not stop the task");
            });
    };
}

}

TEST_F(LauncherWindow, FlowStatusesArriveInOrderThenTheEndThenTheDisconnection)
{
    auto [request, receiver] = make_request(headless.gui());
    // run_launch_flow runs the flow on this thread and returns after it has sent everything, so
    // draining afterwards sees it all.
    ui::run_launch_flow(std::move(request), reporting_then_failing({ "one\u2026", "two\u2026", "three\u2026" }));

    auto drained = drain(receiver);
    ASSERT_EQ(drained.messages.size(), 4u);
    EXPECT_EQ(status_text(drained.messages[0]), "one\u2026");
    EXPECT_EQ(status_text(drained.messages[1]), "two\u2026");
    EXPECT_EQ(status_text(drained.messages[2]), "three\u2026");
    EXPECT_EQ(end_text(drained.messages[3]),
        std::optional<std::string>("The update was unavailable: connection refused"));
    EXPECT_TRUE(drained.disconnected);
    // Sending also asks the GUI context for a repaint.
    EXPECT_GE(headless.repaint_requests(), 1);
}

TEST_F(LauncherWindow, FlowThatFailsAtOnceSendsOnlyTheEnd)
{
    auto [request, receiver] = make_request(headless.gui());
    ui::run_launch_flow(std::move(request), reporting_then_failing({}));
    auto drained = drain(receiver);
    ASSERT_EQ(drained.messages.size(), 1u);
    // Only the end arrives, still carrying the error.
    EXPECT_TRUE(end_text(drained.messages[0]));
    EXPECT_TRUE(drained.disconnected);
}

TEST_F(LauncherWindow, StartedGameIsLetGoAndKeepsRunning)
{
    // A 30 s lifetime keeps the game running while it is checked.
    test_support::ScopedEnvironmentVariable lifetime("ZARVO2_FAKE_GAME_LIFETIME_MS", "30000");
    pid_t game_id = -1;
    auto [request, receiver] = make_request(headless.gui());
    ui::run_launch_flow(std::move(request),
        [&game_id](runtime::LauncherConfig const&, std::optional<Build> const&, std::optional<std::string> const&,
            runtime::StatusSink const& sink) -> platform::Result<platform::Process> {
            sink("Starting ZARVO 2\u2026");
            auto game = platform::Process::start(test_support::test_program("fake_game"), {});
            if (game)
                game_id = game->id();
            return game;
        });

    auto drained = drain(receiver);
    ASSERT_EQ(drained.messages.size(), 2u);
    ASSERT_TRUE(std::holds_alternative<TaskEnded>(drained.messages[1]));
    EXPECT_EQ(std::get<TaskEnded>(drained.messages[1]).error, std::nullopt) << "success carries no text";
    ASSERT_GT(game_id, 0);
    auto const state = test_support::process_state(game_id);
    ASSERT_TRUE(state);
    // Process state 'Z' would mean a zombie, a process that has exited but was not waited for.
    EXPECT_NE(*state, 'Z');
    ::kill(game_id, SIGKILL);
    // After SIGKILL it must vanish within 5 s, so something reaps it once it exits.
    EXPECT_TRUE(test_support::disappears_within(game_id, 5s)) << "nobody leaves it a zombie";
}

TEST_F(LauncherWindow, FlowRunsToItsEndWhenTheWindowIsGone)
{
    auto [request, receiver] = make_request(headless.gui());
    {
        // The receiver is dropped before the flow runs, as when the window has gone away.
        auto released = std::move(receiver);
    }
    int reported = 0;
    ui::run_launch_flow(std::move(request),
        [&reported](runtime::LauncherConfig const&, std::optional<Build> const&, std::optional<std::string> const&,
            runtime::StatusSink const& sink) -> platform::Result<platform::Process> {
            for (char const* status : { "a\u2026", "b\u2026", "c\u2026" }) {
                sink(status);
                ++reported;
            }
            return platform::fail("done");
        });
    // Sending to a dropped receiver does not stop the flow: all three statuses are still reported.
    EXPECT_EQ(reported, 3);
}

TEST_F(LauncherWindow, TaskRunsOnItsOwnThreadAndTheWindowShowsItsProgress)
{
    install("1.0.0");
    auto app = make_app();
    std::atomic<bool> may_fail { false };
    ui::start_worker(app, headless.gui(), std::nullopt, [&may_fail](LaunchRequest request) {
        ui::run_launch_flow(std::move(request),
            [&may_fail](runtime::LauncherConfig const&, std::optional<Build> const&, std::optional<std::string> const&,
                runtime::StatusSink const& sink) -> platform::Result<platform::Process> {
                sink("Checking for game updates\u2026");
                while (!may_fail)
                    std::this_thread::sleep_for(1ms);
                return platform::fail("No game build is installed");
            });
    });
    // start_worker sets STATUS_PREPARING before the thread sends anything.
    EXPECT_EQ(app.status, ui::STATUS_PREPARING) << "before the thread says anything";
    EXPECT_TRUE(app.worker);

    ASSERT_TRUE(run_frames_until(app, [&] { return app.status == "Checking for game updates\u2026"; }));
    EXPECT_EQ(headless.requested_repaint_delay(), ui::TASK_REPAINT_INTERVAL);
    // This build is installed while the task runs, so a count of 2 after the failure shows the
    // list was reloaded.
    install("2.0.0");
    may_fail = true;
    ASSERT_TRUE(run_frames_until(app, [&] { return !app.worker; }));
    EXPECT_EQ(app.status, "No game build is installed");
    EXPECT_EQ(app.installed.size(), 2u) << "refreshed after the failure";
}

TEST_F(LauncherWindow, SecondTaskIsRefusedWhileOneRuns)
{
    auto app = make_app();
    std::atomic<int> bodies { 0 };
    std::optional<ui::WorkerSender> first_sender;
    std::mutex sender_mutex;
    ui::start_worker(app, headless.gui(), std::nullopt, [&](LaunchRequest request) {
        std::lock_guard lock(sender_mutex);
        ++bodies;
        // Keeping the sender holds the first task's channel open after the body returns, so the
        // window still sees a task running.
        first_sender.emplace(std::move(request.sender));
    });
    ASSERT_TRUE(run_frames_until(app, [&] { return bodies == 1; }));
    app.status = "Downloading game update\u2026";

    // A second start, with a chosen build, must be refused while app.worker is set.
    ui::start_worker(app, headless.gui(), Build { "1.0.0", scratch / "1.0.0" },
        [&](LaunchRequest) { ++bodies; });
    // Gives a wrongly started second body time to raise the count.
    std::this_thread::sleep_for(50ms);

    EXPECT_EQ(bodies, 1);
    EXPECT_EQ(app.status, "Downloading game update\u2026");
    // The lock orders this read of first_sender after the body's write on the other thread.
    std::lock_guard lock(sender_mutex);
    first_sender->send(StatusChanged { "still the first task" });
    headless.run_frame(app);
    EXPECT_EQ(app.status, "still the first task") << "the first channel is still the window's";
}

TEST_F(LauncherWindow, RequestHoldsCopiesOfTheInviteAndOnlyAChosenBuild)
{
    auto app = make_app();
    app.invite_link = "zarvo2://join/abc";
    std::mutex mutex;
    std::vector<std::pair<std::optional<std::string>, std::optional<Build>>> seen;
    // Records what each request carries; the config's data folder must match the fixture's.
    auto body = [&](LaunchRequest request) {
        std::lock_guard lock(mutex);
        seen.emplace_back(request.invite_link, request.selected_build);
        EXPECT_EQ(request.config.data_folder, config.data_folder);
    };

    ui::start_worker(app, headless.gui(), std::nullopt, body);
    // The body returns without keeping its sender, so the worker ends on its own.
    ASSERT_TRUE(run_frames_until(app, [&] { return !app.worker; }));
    ui::start_worker(app, headless.gui(), Build { "1.2.3", scratch / "1.2.3" }, body);
    ASSERT_TRUE(run_frames_until(app, [&] { return !app.worker; }));

    std::lock_guard lock(mutex);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].first, "zarvo2://join/abc");
    EXPECT_EQ(seen[0].second, std::nullopt);
    EXPECT_EQ(seen[1].first, "zarvo2://join/abc");
    EXPECT_EQ(seen[1].second, (Build { "1.2.3", scratch / "1.2.3" }));
    // The app still holds its invite link after both starts.
    EXPECT_EQ(app.invite_link, "zarvo2://join/abc") << "copied, not moved out";
}

TEST_F(FaultyTask, PanicInTheTaskIsShownThenTheWindowSaysTheTaskStopped)
{
    PanicBoxHook hook;
    auto app = make_app();
    // __LINE__ + 1 is the line of the panic call, which the panic's source location must report.
    int const panic_line = __LINE__ + 1;
    ui::start_worker(app, headless.gui(), std::nullopt, task_running_into([] { platform::panic("archive reader broke"); }));

    ASSERT_TRUE(run_frames_until(app, [] { return !PanicBoxHook::shown().empty(); }));
    auto const shown = PanicBoxHook::shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].message, "archive reader broke");
    EXPECT_STREQ(shown[0].location.file_name(), __FILE__);
    EXPECT_EQ(shown[0].location.line(), static_cast<std::uint_least32_t>(panic_line));
    // The description is "panicked at file:line:column:", then a newline and the message.
    EXPECT_EQ(platform::panic_description(shown[0]),
        "panicked at " + std::string(__FILE__) + ":" + std::to_string(panic_line) + ":"
            + std::to_string(shown[0].location.column()) + ":\narchive reader broke");

    expect_stopped_only_once_the_box_is_closed(app);
}

TEST_F(FaultyTask, OtherExceptionInTheTaskIsShownBeforeTheWindowSaysTheTaskStopped)
{
    struct Case {
        std::function<void()> fault;
        std::optional<std::string> message;
    };
    // A std::runtime_error gives its what() text; a thrown int gives no message at all.
    Case const cases[] = {
        { [] { throw std::runtime_error("unexpected end of archive"); }, "unexpected end of archive" },
        { [] { throw 42; }, std::nullopt },
    };
    for (auto const& entry : cases) {
        PanicBoxHook hook;
        auto app = make_app();
        ui::start_worker(app, headless.gui(), std::nullopt, task_running_into(entry.fault));

        ASSERT_TRUE(run_frames_until(app, [] { return !PanicBoxHook::shown().empty(); }));
        auto const shown = PanicBoxHook::shown();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].message, entry.message);
        // Reported where the task's flow runs.
        EXPECT_TRUE(std::string_view(shown[0].location.file_name()).ends_with("src/ui/worker.cpp"))
            << shown[0].location.file_name();

        expect_stopped_only_once_the_box_is_closed(app);
    }
}

TEST_F(LauncherWindow, InviteLinkStartsTheTaskBeforeTheFirstFrame)
{
    // Offline whichever flow runs: a local game that exits at once.
    test_support::ScopedEnvironmentVariable exit_code("ZARVO2_FAKE_GAME_EXIT", "3");
    // The fake game serves as the local game, and the variable above makes it exit with code 3.
    config.local_game = test_support::test_program("fake_game");
    // Passing an invite link to make_app starts the task inside it, before any frame.
    auto app = make_app("zarvo2://join/abc");

    EXPECT_EQ(app.status, ui::STATUS_PREPARING);
    EXPECT_TRUE(app.worker);
    ASSERT_TRUE(run_frames_until(app, [&] { return !app.worker; }));
    EXPECT_NE(app.status, ui::STATUS_PREPARING);
    // The task ended with a message of its own, not a disconnection and not the preparing text.
    EXPECT_NE(app.status, ui::STATUS_TASK_STOPPED);
}
