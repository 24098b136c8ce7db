/*
 * Tests how the launcher's main entry picks console or window mode and how it ends: final error
 * text, exit status, panic and exception reports, and the error box. Pure functions are checked
 * directly. Whole processes run either the real launcher or scripted_launcher, a test program
 * whose start-up follows the ZARVO2_SCRIPTED_START script. They run first without a display, where
 * any box fails at once, then on a private virtual display where the test finds the box and
 * presses Return in it.
 */
#include "startup/launcher_main.hpp"

#include "support/captured_output.hpp"
#include "support/child_processes.hpp"
#include "support/resource_limits.hpp"
#include "support/test_environment.hpp"
#include "support/virtual_display.hpp"

#include <gtest/gtest.h>
#include <regex>
#include <optional>
#include <sstream>

using test_support::CapturedRun;
using test_support::ScopedEnvironmentVariable;

namespace {

platform::Path launcher()
{
    return platform::Path(ZARVO2_BINARY_DIR) / "zarvo2-launcher";
}

CapturedRun run_scripted(std::string const& script, std::vector<std::string> const& arguments)
{
    // The script is set only while the child starts, and the child inherits it.
    ScopedEnvironmentVariable start("ZARVO2_SCRIPTED_START", script);
    return test_support::run_captured(test_support::test_program("scripted_launcher"), arguments);
}

bool matches(std::string const& text, std::string const& pattern)
{
    // regex_match must cover the whole text, so the patterns include the trailing newline.
    return std::regex_match(text, std::regex(pattern));
}

// The first element is the program and is never a console option, so a lone "--help" gives window
// mode. After it, an exact match of one of the four options anywhere selects console mode, even as
// the value of --game or after bytes that are not valid text. Case changes, spaces, "=value" and
// short forms do not.
TEST(ConsoleMode, ChosenByAnExactConsoleOptionAnywhereAfterTheProgram)
{
    struct Case {
        std::vector<std::string> arguments;
        bool console;
    };
    std::vector<Case> const cases = {
        { { "launcher" }, false },
        { { "--help" }, false },
        { { "launcher", "--help" }, true },
        { { "launcher", "--version" }, true },
        { { "launcher", "--selftest" }, true },
        { { "launcher", "--verify-native" }, true },
        { { "launcher", "zarvo2://join/1", "--selftest" }, true },
        { { "launcher", "--game", "--help" }, true },
        { { "launcher", "\xff\xfe", "--version" }, true },
        { { "launcher", "--VERSION" }, false },
        { { "launcher", "--help=1" }, false },
        { { "launcher", " --help" }, false },
        { { "launcher", "--help " }, false },
        { { "launcher", "-h" }, false },
        { { "launcher", "--verify" }, false },
        { { "launcher", "--game", "a.exe", "zarvo2://join/1" }, false },
    };
    for (auto const& test : cases) {
        std::ostringstream trace;
        for (auto const& argument : test.arguments)
            trace << '[' << argument << ']';
        SCOPED_TRACE(trace.str());
        EXPECT_EQ(startup::selects_console_mode(test.arguments), test.console);
    }
}

TEST(PanicHook, BoxTextDescribesWhereAndWhat)
{
    auto const here = std::source_location::current();
    std::string const location = std::string(here.file_name()) + ":" + std::to_string(here.line()) + ":"
        + std::to_string(here.column());

    // With a message, a colon and newline follow the location; without one the text ends at the
    // column.
    EXPECT_EQ(startup::panic_box_text({ here, "index out of range" }),
        "The launcher stopped unexpectedly.\n\npanicked at " + location + ":\nindex out of range");
    EXPECT_EQ(startup::panic_box_text({ here, std::nullopt }),
        "The launcher stopped unexpectedly.\n\npanicked at " + location);
}

// Whole processes without a display: every error box fails at once and the
// process goes on as after a closed box.
class WithoutDisplay : public testing::Test {
protected:
    ScopedEnvironmentVariable display { "DISPLAY", std::nullopt };
    ScopedEnvironmentVariable wayland_display { "WAYLAND_DISPLAY", std::nullopt };
    test_support::TemporaryHome home;
};

// The error chain is written the same way in both modes, with parts separated by "|" in the
// script. A single cause is written unnumbered, and several are numbered from 0. A cause of two
// lines continues under its first line with seven spaces, as the "two\nlines" case shows.
TEST_F(WithoutDisplay, FinalErrorIsTheDebugFormInEitherMode)
{
    struct Case {
        std::string script;
        std::string error_output;
    };
    std::vector<Case> const cases = {
        { "fail:Invalid splash dimensions", "Error: Invalid splash dimensions\n" },
        { "fail:Could not open the local game executable|No such file or directory (os error 2)",
            "Error: Could not open the local game executable\n\nCaused by:\n    No such file or directory (os error 2)\n" },
        { "fail:outer|middle|inner", "Error: outer\n\nCaused by:\n    0: middle\n    1: inner\n" },
        { "fail:outer|two\nlines|inner", "Error: outer\n\nCaused by:\n    0: two\n       lines\n    1: inner\n" },
    };
    for (auto const& test : cases) {
        for (auto const& arguments : { std::vector<std::string> {}, std::vector<std::string> { "--selftest" } }) {
            SCOPED_TRACE(test.script + (arguments.empty() ? " (window mode)" : " (console mode)"));
            auto const run = run_scripted(test.script, arguments);
            EXPECT_EQ(run.exit_status, 1);
            EXPECT_EQ(run.standard_output, "");
            EXPECT_EQ(run.standard_error, test.error_output);
        }
    }
}

TEST_F(WithoutDisplay, SuccessWritesNothing)
{
    for (auto const& arguments : { std::vector<std::string> {}, std::vector<std::string> { "--help" } }) {
        // With an empty script even --help writes nothing, so output here comes only from what the
        // script does.
        auto const run = run_scripted("", arguments);
        EXPECT_EQ(run.exit_status, 0);
        EXPECT_EQ(run.standard_output, "");
        EXPECT_EQ(run.standard_error, "");
    }
}

TEST_F(WithoutDisplay, MainThreadPanicExitsWith101)
{
    // Window mode: the hook shows the box in place of the default report, so
    // nothing at all reaches the standard error stream.
    auto const window = run_scripted("panic", {});
    EXPECT_EQ(window.exit_status, 101);
    EXPECT_EQ(window.standard_output, "");
    EXPECT_EQ(window.standard_error, "");

    // Console mode keeps the default report.
    auto const console = run_scripted("panic", { "--version" });
    EXPECT_EQ(console.exit_status, 101);
    EXPECT_EQ(console.standard_output, "");
    EXPECT_TRUE(matches(console.standard_error, R"(thread panicked at .*scripted_launcher\.cpp:\d+:\d+:\nscripted panic\n)"))
        << console.standard_error;
}

TEST_F(WithoutDisplay, OtherExceptionsOnTheMainThreadAreReportedAsPanics)
{
    // Exceptions other than a panic end the same way with 101 and the same report form. A
    // std::exception gives its text as the message, while a thrown int gives only the location
    // line.
    auto const window = run_scripted("throw", {});
    EXPECT_EQ(window.exit_status, 101);
    EXPECT_EQ(window.standard_error, "");

    auto const with_text = run_scripted("throw", { "--help" });
    EXPECT_EQ(with_text.exit_status, 101);
    EXPECT_TRUE(matches(with_text.standard_error, R"(thread panicked at .*\.cpp:\d+:\d+:\nscripted exception\n)"))
        << with_text.standard_error;

    auto const without_text = run_scripted("throw-int", { "--help" });
    EXPECT_EQ(without_text.exit_status, 101);
    EXPECT_TRUE(matches(without_text.standard_error, R"(thread panicked at .*\.cpp:\d+:\d+\n)"))
        << without_text.standard_error;
}

TEST_F(WithoutDisplay, PanicOnAnotherThreadEndsOnlyThatThread)
{
    auto const window = run_scripted("thread-panic", {});
    // The background thread's panic does not change the exit status, and the main thread finishes
    // its own output.
    EXPECT_EQ(window.exit_status, 0);
    EXPECT_EQ(window.standard_output, "main thread goes on\n");
    EXPECT_EQ(window.standard_error, "");

    auto const console = run_scripted("thread-panic", { "--selftest" });
    EXPECT_EQ(console.exit_status, 0);
    EXPECT_EQ(console.standard_output, "main thread goes on\n");
    EXPECT_TRUE(matches(console.standard_error, R"(thread panicked at .*:\d+:\d+:\nbackground panic\n)"))
        << console.standard_error;
}

TEST_F(WithoutDisplay, WritePastTheFileSizeLimitIsAnErrorNotTheEnd)
{
    test_support::ScratchFolder scratch;
    ScopedEnvironmentVariable file("ZARVO2_SCRIPTED_FILE", (scratch / "written").native());
    // Declared outside the block so the result outlives the limit, which applies only while the
    // child starts.
    CapturedRun run;
    {
        // Only the launcher's own start may make SIGXFSZ harmless: this
        // process keeps the default, which the child inherits.
        test_support::ResourceLimit file_size(RLIMIT_FSIZE, 64 * 1024);
        // Writing 200000 bytes under a 64 KiB limit fails in the child with a file-size error,
        // which becomes the final error and status 1 instead of the process being killed by the
        // signal.
        run = run_scripted("write:200000", {});
    }
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.standard_error, "Error: File too large (os error 27)\n");
}

TEST_F(WithoutDisplay, WindowModeStartFailureStillEndsWithTheFinalError)
{
    // "--VERSION" is not a console option, so this runs in window mode. The error box fails
    // without a display and the final error is still written.
    auto const run = test_support::run_captured(launcher(), { "--VERSION" });
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.standard_output, "");
    EXPECT_EQ(run.standard_error, "Error: Unknown launcher argument: --VERSION\n");
}

TEST_F(WithoutDisplay, NoWindowSystemSpeaksBeforeTheFinalError)
{
    // Without WAYLAND_DISPLAY no Wayland display is tried: libwayland would
    // complain about the missing XDG_RUNTIME_DIR before the launcher's error.
    ScopedEnvironmentVariable no_runtime_folder("XDG_RUNTIME_DIR", std::nullopt);
    auto const run = test_support::run_captured(launcher(), {});
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.standard_output, "");
    EXPECT_TRUE(run.standard_error.starts_with("Error: No graphics backend could open the launcher window."))
        << run.standard_error;
    // "ayland" matches the name with either an upper- or lower-case first letter.
    EXPECT_EQ(run.standard_error.find("ayland"), std::string::npos) << run.standard_error;
}

// Whole processes on a display of the test's own, so that the boxes it waits
// for are the only windows there.
class WithDisplay : public testing::Test {
protected:
    // Without the virtual display every later wait would only run out, so the test stops here.
    void SetUp() override { ASSERT_TRUE(display.started()) << "Xvfb did not start"; }

    // The id of a top-level window with this title and no class (as a
    // message box has), once one shows up while `owner` still runs.
    static std::optional<std::string> await_box(std::string const& title, test_support::CapturedChild const& owner)
    {
        // Waits up to 20 seconds for the window, tied to the owner's process id so windows of
        // other processes are not taken.
        auto const box = test_support::await_window(
            [&](test_support::ListedWindow const& window) {
                return window.title == title && window.class_names.empty();
            },
            owner.id(), std::chrono::seconds(20));
        if (!box)
            return std::nullopt;
        return box->id;
    }

    test_support::VirtualDisplay display;
    test_support::TemporaryHome home;
};

TEST_F(WithDisplay, StartFailureWaitsForTheBoxBeforeTheFinalError)
{
    test_support::CapturedChild child(launcher(), { "--VERSION" });
    auto const box = await_box("ZARVO 2 Launcher", child);
    ASSERT_TRUE(box) << "no error box appeared; the process ended with " << child.finish(std::chrono::seconds(1)).standard_error;

    // The process waits for the player; nothing is written before OK.
    auto const state = test_support::process_state(child.id());
    ASSERT_TRUE(state);
    EXPECT_NE(*state, 'Z');
    EXPECT_FALSE(child.has_error_output());

    // The final error is written only after the box is closed with Return.
    test_support::press_return_in(*box);
    auto const run = child.finish(std::chrono::seconds(20));
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.standard_error, "Error: Unknown launcher argument: --VERSION\n");
}

TEST_F(WithDisplay, MainThreadPanicShowsTheBoxThenExitsWith101)
{
    ScopedEnvironmentVariable start("ZARVO2_SCRIPTED_START", "panic");
    test_support::CapturedChild child(test_support::test_program("scripted_launcher"), {});
    auto const box = await_box("ZARVO 2 Launcher", child);
    ASSERT_TRUE(box) << "no error box appeared; the process ended with " << child.finish(std::chrono::seconds(1)).standard_error;
    test_support::press_return_in(*box);
    auto const run = child.finish(std::chrono::seconds(20));
    EXPECT_EQ(run.exit_status, 101);
    EXPECT_EQ(run.standard_error, "");
}

TEST_F(WithDisplay, ConsoleModeNeverShowsTheBox)
{
    // A box would block the process until it is killed at the limit.
    auto const failed = test_support::CapturedChild(launcher(), { "bogus", "--help" }).finish(std::chrono::seconds(20));
    EXPECT_EQ(failed.exit_status, 1);
    EXPECT_EQ(failed.standard_error, "Error: Unknown launcher argument: bogus\n");

    ScopedEnvironmentVariable start("ZARVO2_SCRIPTED_START", "panic");
    auto const panicked = test_support::CapturedChild(test_support::test_program("scripted_launcher"), { "--version" })
                              .finish(std::chrono::seconds(20));
    EXPECT_EQ(panicked.exit_status, 101);
    EXPECT_NE(panicked.standard_error.find("scripted panic"), std::string::npos);
}

}
