/*
 * Tests command-line reading at start-up at two levels. The Recorder hands run_launcher a set of
 * operations that only log their calls, so each case shows exactly which operations ran, in what
 * order and with which values, plus the error text. LauncherProcess runs the built launcher binary
 * with no display and checks its exit status and both output streams byte for byte.
 * parse_process_id is also tested alone, with the exact message for each way a number can fail.
 */
#include "startup/command_line.hpp"

#include "support/captured_output.hpp"
#include "support/test_environment.hpp"

#include <gtest/gtest.h>
#include <sstream>
#include <variant>

using test_support::ScopedEnvironmentVariable;
using test_support::StandardOutput;

namespace {

std::string shown(std::optional<std::string> const& value)
{
    // Brackets show empty strings and leading spaces; "-" marks an absent value, as opposed to an
    // empty one.
    return value ? "[" + *value + "]" : "-";
}

std::string trace_of(std::vector<std::string> const& arguments)
{
    std::ostringstream trace;
    for (auto const& argument : arguments)
        trace << '[' << argument << ']';
    return trace.str();
}

// Stands in for every operation of start-up and records the calls in order.
// The receipt path "bad" fails its check; "--selftest" fails when asked to.
struct Recorder {
    // Every operation appends one line here, so the vector is the full, ordered record of what
    // start-up asked for.
    std::vector<std::string> calls;
    // Set before run() so the self-test returns a two-level error chain.
    bool self_test_fails = false;

    startup::StartupOperations operations()
    {
        return {
            .write_output =
                [this](std::string_view text) {
                    calls.push_back("write " + std::string(text));
                    return platform::Status {};
                },
            .check_upgrade_receipt = [this](platform::Path const& path) -> platform::Result<platform::Path> {
                // The receipt check records the raw path but returns it under "/checked", so the
                // window line shows whether the launcher passes on the checked path or the raw
                // one.
                calls.push_back("receipt " + path.native());
                if (path == "bad")
                    return platform::fail("Invalid launcher upgrade receipt path");
                return platform::Path("/checked") / path;
            },
            .check_embedded_assets = [this]() -> platform::Status {
                calls.push_back("selftest");
                if (self_test_fails)
                    return platform::fail(platform::ErrorChain("inner").add_context("outer"));
                return {};
            },
            .finish_launcher_update =
                [this](std::uint32_t process_id, platform::Path const& staged, platform::Path const& target,
                    platform::Path const& backup) {
                    calls.push_back("finish " + std::to_string(process_id) + " " + staged.native() + " "
                        + target.native() + " " + backup.native());
                    return platform::Status {};
                },
            .open_launcher_window =
                [this](std::optional<std::string> local_game, std::optional<std::string> invite_link,
                    std::optional<platform::Path> receipt) {
                    // The receipt is turned into a string only for the record, so an absent
                    // receipt prints "-" like the other two values.
                    calls.push_back("window " + shown(local_game) + " " + shown(invite_link) + " "
                        + shown(receipt ? std::optional(receipt->native()) : std::nullopt));
                    return platform::Status {};
                },
        };
    }

    platform::Status run(std::vector<std::string> arguments)
    {
        // The first entry stands where a process's own program name would be, so cases list only
        // the arguments after it.
        arguments.insert(arguments.begin(), "zarvo2-launcher");
        return startup::run_launcher(arguments, operations());
    }
};

TEST(RunLauncher, ReadsArgumentsLeftToRightOnceEach)
{
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> calls;
        // An empty error means the run is expected to succeed; otherwise it is the full chain
        // text.
        std::string error = {};
    };
    // The usage line the launcher writes through write_output, recorded with the "write " prefix.
    std::string const usage = "write zarvo2-launcher [--game <executable>] [zarvo2://join/\u2026]\n";
    // Reading is strictly left to right: a console option stops reading at once, so "--help bogus"
    // prints usage while "bogus --help" fails on bogus. Values after --game and after
    // --finish-launcher-update are taken as they are, even "--help". A --game path is not checked
    // while reading, but each receipt is checked as soon as it is read. --finish-launcher-update
    // needs exactly four values and replaces the window with the finish call.
    std::vector<Case> const cases = {
        { {}, { "window - - -" } },
        // Values are taken unchanged and never read as options; the last one wins.
        { { "--game", "a.exe", "--game", "b.exe" }, { "window [b.exe] - -" } },
        { { "--game", "--help" }, { "window [--help] - -" } },
        { { "--game", "\xff.exe" }, { "window [\xff.exe] - -" } },
        { { "--game" }, {}, "--game needs an executable path" },
        { { "zarvo2://join/1", "zarvo2://join/2" }, { "window - [zarvo2://join/2] -" } },
        { { "zarvo2://" }, { "window - [zarvo2://] -" } },
        { { "--game", "g.exe", "zarvo2://join/7" }, { "window [g.exe] [zarvo2://join/7] -" } },
        // Console options end reading at once.
        { { "--help", "bogus" }, { usage } },
        { { "--version", "bogus" }, { "write 0.1.196\n" } },
        { { "--game", "g.exe", "--selftest", "bogus" }, { "selftest" } },
        { { "--verify-native" }, { "selftest" } },
        { { "bogus", "--help" }, {}, "Unknown launcher argument: bogus" },
        // Receipts are checked as they are read; the first failure ends reading.
        { { "--launcher-update-ready", "one/ready" }, { "receipt one/ready", "window - - [/checked/one/ready]" } },
        { { "--launcher-update-ready", "one", "--launcher-update-ready", "two" },
            { "receipt one", "receipt two", "window - - [/checked/two]" } },
        { { "--launcher-update-ready", "one", "--launcher-update-ready", "bad" }, { "receipt one", "receipt bad" },
            "Invalid launcher upgrade receipt path" },
        { { "--launcher-update-ready", "bad", "--help" }, { "receipt bad" }, "Invalid launcher upgrade receipt path" },
        { { "--game", "missing.exe", "--launcher-update-ready", "bad" }, { "receipt bad" },
            "Invalid launcher upgrade receipt path" },
        { { "--launcher-update-ready" }, {}, "Missing upgrade receipt path" },
        // The hand-over drops what was collected and opens no window.
        { { "--game", "g.exe", "zarvo2://join/1", "--finish-launcher-update", "42", "staged", "target", "backup" },
            { "finish 42 staged target backup" } },
        { { "--finish-launcher-update", "+42", "--help", "--game", "\xff" }, { "finish 42 --help --game \xff" } },
        { { "--finish-launcher-update", "007", "a", "b", "c" }, { "finish 7 a b c" } },
        { { "--finish-launcher-update", "4294967295", "a", "b", "c" }, { "finish 4294967295 a b c" } },
        { { "--finish-launcher-update", "0", "a", "b", "c" }, { "finish 0 a b c" } },
        { { "--finish-launcher-update", "1", "a", "b", "c", "zarvo2://join/1" }, {}, "Unexpected upgrade arguments" },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(trace_of(test.arguments));
        Recorder recorder;
        // A fresh Recorder per case, so calls never carry over between cases.
        auto const result = recorder.run(test.arguments);
        EXPECT_EQ(recorder.calls, test.calls);
        // Success maps to an empty string so one comparison covers both outcomes.
        EXPECT_EQ(result ? std::string() : result.error().chain_text(), test.error);
    }
}

TEST(RunLauncher, ErrorsOfTheOperationsPassThroughUnchanged)
{
    Recorder recorder;
    recorder.self_test_fails = true;
    auto const result = recorder.run({ "--selftest" });
    ASSERT_FALSE(result);
    // Messages come outermost first; the launcher adds no context of its own around an operation's
    // error.
    EXPECT_EQ(result.error().messages(), (std::vector<std::string> { "outer", "inner" }));
}

// Only decimal digits after at most one leading plus are accepted, with any number of leading
// zeros. The messages are the exact texts the launcher reports, one message each with no context.
TEST(ParseProcessId, ReadsAnUnsigned32BitDecimal)
{
    struct Case {
        std::string text;
        std::variant<std::uint32_t, std::string> expected;
    };
    // The limit is on the value, not the digit count: twenty digits with leading zeros still fail
    // only because 4294967296 is one past the largest unsigned 32-bit value. A minus sign is an
    // invalid digit rather than a negative number.
    std::vector<Case> const cases = {
        { "42", 42u },
        { "+42", 42u },
        { "007", 7u },
        { "0", 0u },
        { "4294967295", 4294967295u },
        { "", "cannot parse integer from empty string" },
        { "+", "invalid digit found in string" },
        { "-", "invalid digit found in string" },
        { "-1", "invalid digit found in string" },
        { "++1", "invalid digit found in string" },
        { " 1", "invalid digit found in string" },
        { "12a", "invalid digit found in string" },
        { "\xef\xbc\x91", "invalid digit found in string" },
        { "4294967296", "number too large to fit in target type" },
        { "00000000004294967296", "number too large to fit in target type" },
        // Read left to right: the value is too large before the letter is reached.
        { "99999999999a", "number too large to fit in target type" },
        { "9a9999999999", "invalid digit found in string" },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.text);
        auto const parsed = startup::parse_process_id(test.text);
        if (auto const* value = std::get_if<std::uint32_t>(&test.expected)) {
            ASSERT_TRUE(parsed) << parsed.error().chain_text();
            EXPECT_EQ(*parsed, *value);
        } else {
            ASSERT_FALSE(parsed);
            EXPECT_EQ(parsed.error().messages(), std::vector<std::string> { std::get<std::string>(test.expected) });
        }
    }
}

// The built launcher as a whole process, without a display so that a
// window-mode error box fails at once.
class LauncherProcess : public testing::Test {
protected:
    static test_support::CapturedRun run(
        std::vector<std::string> const& arguments, StandardOutput output = StandardOutput::Captured)
    {
        // ZARVO2_BINARY_DIR is set at build time to where the launcher binary is placed.
        return test_support::run_captured(platform::Path(ZARVO2_BINARY_DIR) / "zarvo2-launcher", arguments, output);
    }

    // With both display variables unset, any error box the launcher tries fails at once instead of
    // waiting for a click.
    ScopedEnvironmentVariable display { "DISPLAY", std::nullopt };
    ScopedEnvironmentVariable wayland_display { "WAYLAND_DISPLAY", std::nullopt };
    test_support::TemporaryHome home;
};

TEST_F(LauncherProcess, ConsoleOptionsWriteExactly)
{
    struct Case {
        std::vector<std::string> arguments;
        std::string output;
    };
    std::string const usage = "zarvo2-launcher [--game <executable>] [zarvo2://join/\xe2\x80\xa6]\n";
    // Counts the bytes: 53 up to "join/", the three escaped bytes, the bracket and the newline
    // make 58, so the expected text is not altered by the source encoding.
    ASSERT_EQ(usage.size(), 58u);
    std::vector<Case> const cases = {
        { { "--help" }, usage },
        { { "--help", "bogus" }, usage },
        { { "--version" }, "0.1.196\n" },
        { { "zarvo2://join/abc", "--version" }, "0.1.196\n" },
        { { "--selftest" }, "" },
        { { "--verify-native" }, "" },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(trace_of(test.arguments));
        auto const result = run(test.arguments);
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(result.standard_output, test.output);
        EXPECT_EQ(result.standard_error, "");
    }
}

// Every reading error leaves standard output empty and writes one "Error: " line with exit status
// 1.
TEST_F(LauncherProcess, ReadingErrorsEndWithStatusOne)
{
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    std::string const replacement = "\xef\xbf\xbd";
    // Bytes that are not valid text are shown as the replacement sequence in the message instead
    // of being written raw. An empty argument gives the prefix followed by nothing.
    std::vector<Case> const cases = {
        { { "bogus", "--help" }, "Unknown launcher argument: bogus" },
        { { "-h" }, "Unknown launcher argument: -h" },
        { { "/?" }, "Unknown launcher argument: /?" },
        { { "--HELP" }, "Unknown launcher argument: --HELP" },
        { { "--help=1" }, "Unknown launcher argument: --help=1" },
        { { "--game=a.exe" }, "Unknown launcher argument: --game=a.exe" },
        { { "" }, "Unknown launcher argument: " },
        { { "ZARVO2://join/1" }, "Unknown launcher argument: ZARVO2://join/1" },
        { { "zarvo2:/join/1" }, "Unknown launcher argument: zarvo2:/join/1" },
        { { "a\xff" "b" }, "Unknown launcher argument: a" + replacement + "b" },
        { { "zarvo2://\xc3" }, "Unknown launcher argument: zarvo2://" + replacement },
        { { "--game" }, "--game needs an executable path" },
        { { "--launcher-update-ready" }, "Missing upgrade receipt path" },
        { { "--launcher-update-ready", "/nonexistent-folder/.zarvo2-upgrade-x/ready", "--help" },
            "No such file or directory (os error 2)" },
        { { "--finish-launcher-update" }, "Missing previous process ID" },
        { { "--finish-launcher-update", "\xff" }, "Invalid process ID" },
        { { "--finish-launcher-update", "" }, "cannot parse integer from empty string" },
        { { "--finish-launcher-update", "+" }, "invalid digit found in string" },
        { { "--finish-launcher-update", "-1", "a", "b", "c" }, "invalid digit found in string" },
        { { "--finish-launcher-update", "12a" }, "invalid digit found in string" },
        { { "--finish-launcher-update", "4294967296" }, "number too large to fit in target type" },
        { { "--finish-launcher-update", "1" }, "Missing staged launcher" },
        { { "--finish-launcher-update", "1", "a" }, "Missing replacement target" },
        { { "--finish-launcher-update", "1", "a", "b" }, "Missing backup path" },
        { { "--finish-launcher-update", "1", "a", "b", "c", "d" }, "Unexpected upgrade arguments" },
        { { "--finish-launcher-update", "1", "a", "b", "c", "--help" }, "Unexpected upgrade arguments" },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(trace_of(test.arguments));
        auto const result = run(test.arguments);
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(result.standard_output, "");
        EXPECT_EQ(result.standard_error, "Error: " + test.message + "\n");
    }
}

TEST_F(LauncherProcess, GameValueThatLooksLikeHelpIsNoConsoleOption)
{
    // "--help" is the game path: no usage line; the window's own start-up
    // then fails on it (there is no display, and no such file).
    auto const result = run({ "--game", "--help" });
    // Exit status 1 and an error rather than usage show that "--help" was taken as the game path;
    // the text depends on the window start, so only its shape is checked.
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.standard_output, "");
    EXPECT_TRUE(result.standard_error.starts_with("Error: ")) << result.standard_error;
    EXPECT_TRUE(result.standard_error.ends_with("\n")) << result.standard_error;
}

TEST_F(LauncherProcess, ConsoleTextWithoutAStandardOutput)
{
    // No standard output at all: the text goes nowhere and the option succeeds.
    auto const missing = run({ "--version" }, StandardOutput::Missing);
    EXPECT_EQ(missing.exit_status, 0);
    EXPECT_EQ(missing.standard_error, "");

    // A reader that went away is a failure, reported like any other.
    auto const broken = run({ "--help" }, StandardOutput::BrokenPipe);
    // A pipe whose reader is gone gives an error with the system cause below a "Caused by:"
    // heading, indented four spaces.
    EXPECT_EQ(broken.exit_status, 1);
    EXPECT_EQ(broken.standard_error,
        "Error: Could not write to the standard output\n\nCaused by:\n    Broken pipe (os error 32)\n");
}

}
