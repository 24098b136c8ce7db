/*
 * Checks starting and watching child processes on Linux. It covers how exit statuses are printed,
 * what a child inherits (arguments, working folder, signal handling, descriptors, process group)
 * and how start failures are reported. It also covers how a child is polled, killed, released or
 * observed from outside. Most tests start the fake_game test program, steered through environment
 * variables for its exit code, lifetime and a report of how it was started, and read the child's
 * state from /proc. Children are ended within their test by waiting, by terminate and wait, or by
 * kill followed by a check that they disappear.
 */
#include "platform/process.hpp"

#include "support/child_processes.hpp"
#include "support/test_environment.hpp"

#include <array>
#include <csignal>
#include <poll.h>
#include <unistd.h>
#include <gtest/gtest.h>

using test_support::ScopedEnvironmentVariable;
using test_support::ScratchFolder;
using test_support::disappears_within;
using test_support::process_state;

TEST(ExitStatusText, DecimalUnlessNegativeAsSigned32Bit)
{
    struct Case {
        std::uint32_t code;
        char const* text;
    };
    // Codes up to 2147483647 print in decimal. From 2147483648 on, which is negative as a signed
    // 32-bit value, they print as lowercase hexadecimal, so 3221225477 becomes 0xc0000005.
    Case const cases[] = {
        { 0, "exit code: 0" },
        { 1, "exit code: 1" },
        { 137, "exit code: 137" },
        { 2147483647u, "exit code: 2147483647" },
        { 2147483648u, "exit code: 0x80000000" },
        { 3221225477u, "exit code: 0xc0000005" },
        { 0xFFFFFFFFu, "exit code: 0xffffffff" },
    };
    for (auto const& entry : cases)
        EXPECT_EQ(platform::exit_status_text({ entry.code }), entry.text) << entry.code;
}

TEST(Process, PassesArgumentsUnchangedAndStartsInTheWorkingFolder)
{
    ScratchFolder scratch;
    std::filesystem::create_directories(scratch / "work");
    ScopedEnvironmentVariable report("ZARVO2_FAKE_GAME_REPORT", (scratch / "report").native());
    ScopedEnvironmentVariable exit_code("ZARVO2_FAKE_GAME_EXIT", "0");

    // The arguments hold a space, an empty string, quotes, backslashes and a tab, and must arrive
    // as exactly this list.
    std::vector<std::string> const arguments { "two words", "", "quote \" and \\ backslash\\", "\t" };
    auto process = platform::Process::start(test_support::test_program("fake_game"), arguments, scratch / "work");
    ASSERT_TRUE(process) << process.error().chain_text();
    auto status = process->wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 0u);

    // The report gives the folder the game started in, the program path it saw and its arguments.
    auto const seen = test_support::read_start_report(scratch / "report");
    EXPECT_EQ(seen.working_folder, (scratch / "work").native());
    EXPECT_EQ(seen.program, test_support::test_program("fake_game").native());
    EXPECT_EQ(seen.arguments, arguments);
}

TEST(Process, ChildGetsTheDefaultHandlingOfSignalsTheLauncherIgnores)
{
    ScratchFolder scratch;
    // Ignored signals stay ignored across exec, so the child would inherit both unless start
    // resets them; the previous handlers are put back right after start.
    auto const previous_pipe = std::signal(SIGPIPE, SIG_IGN);
    auto const previous_file_size = std::signal(SIGXFSZ, SIG_IGN);
    auto process = platform::Process::start("/bin/sh", { "-c", "grep SigIgn /proc/$$/status > \"$0\"", (scratch / "ignored").native() });
    std::signal(SIGPIPE, previous_pipe);
    std::signal(SIGXFSZ, previous_file_size);
    ASSERT_TRUE(process) << process.error().chain_text();
    ASSERT_TRUE(process->wait());

    // "SigIgn:\t" and the mask in hexadecimal, signal N at bit N - 1.
    std::string const line = test_support::read_file(scratch / "ignored");
    ASSERT_TRUE(line.starts_with("SigIgn:")) << line;
    // The mask begins after the 7 characters of "SigIgn:" and any blank space, and is parsed as
    // hexadecimal.
    unsigned long long const ignored = std::stoull(line.substr(line.find_first_not_of(" \t", 7)), nullptr, 16);
    EXPECT_EQ(ignored & (1ULL << (SIGPIPE - 1)), 0u) << line;
    EXPECT_EQ(ignored & (1ULL << (SIGXFSZ - 1)), 0u) << line;
}

// A caller may hand the launcher open descriptors that are not closed on
// exec, such as a pipe it waits on: a child that kept them would keep that
// caller waiting as long as it runs. The child's descriptors are told by
// what they are, since the child may open files of its own as it starts.
TEST(Process, ChildGetsTheStandardStreamsAndNoOtherDescriptor)
{
    auto const what_is = [](std::string const& descriptor_link) {
        std::error_code error;
        return std::filesystem::read_symlink(descriptor_link, error).native();
    };
    // A plain pipe has no close-on-exec, so its write end stands for a descriptor a caller left
    // open while the child starts.
    std::array<int, 2> ends {};
    ASSERT_EQ(::pipe(ends.data()), 0);
    // The /proc link of a pipe reads "pipe:" with its inode, which tells this pipe from any other.
    std::string const pipe = what_is("/proc/self/fd/" + std::to_string(ends[1]));
    ASSERT_TRUE(pipe.starts_with("pipe:")) << pipe;
    auto process = platform::Process::start("/bin/sleep", { "30" });
    ::close(ends[1]);
    ASSERT_TRUE(process) << process.error().chain_text();

    std::string const descriptors = "/proc/" + std::to_string(process->id()) + "/fd/";
    // The standard streams must lead to the same files as the test's own.
    for (std::string const stream : { "0", "1", "2" })
        EXPECT_EQ(what_is(descriptors + stream), what_is("/proc/self/fd/" + stream)) << "standard stream " << stream;
    // No descriptor of the child may point at the pipe, whatever number it has.
    for (std::string const& descriptor : test_support::folder_names(descriptors))
        EXPECT_NE(what_is(descriptors + descriptor), pipe) << "descriptor " << descriptor;
    pollfd reader { ends[0], POLLIN, 0 };
    // With no writer left, poll reports the read end as hung up at once and returns 1; a write end
    // held by the child would make it return 0.
    EXPECT_EQ(::poll(&reader, 1, 0), 1) << "the pipe stays open in the child";
    ::close(ends[0]);
    ASSERT_TRUE(process->terminate());
    ASSERT_TRUE(process->wait());
}

TEST(Process, RelativeProgramIsTakenFromTheLaunchersFolderNotTheWorkingFolder)
{
    ScratchFolder scratch;
    std::filesystem::create_directories(scratch / "work");
    ScopedEnvironmentVariable exit_code("ZARVO2_FAKE_GAME_EXIT", "4");
    auto const relative = std::filesystem::relative(test_support::test_program("fake_game"));
    ASSERT_TRUE(relative.is_relative());

    // Looked up from scratch/work the relative path names nothing, so only a lookup from the
    // test's current folder yields exit code 4.
    auto process = platform::Process::start(relative, {}, scratch / "work");
    ASSERT_TRUE(process) << process.error().chain_text();
    auto status = process->wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 4u);
}

TEST(Process, StartFailuresCarryTheSystemError)
{
    ScratchFolder scratch;
    test_support::write_file(scratch / "not-a-program", "plain text");
    std::filesystem::create_directories(scratch / "folder");
    struct Case {
        platform::Path program;
        std::optional<platform::Path> working_folder;
        char const* message;
    };
    // A folder and a plain text file both fail with EACCES, and a missing working folder fails
    // with ENOENT even though the program exists.
    Case const cases[] = {
        { scratch / "missing", std::nullopt, "No such file or directory (os error 2)" },
        { scratch / "folder", std::nullopt, "Permission denied (os error 13)" },
        { scratch / "not-a-program", std::nullopt, "Permission denied (os error 13)" },
        { test_support::test_program("fake_game"), scratch / "missing", "No such file or directory (os error 2)" },
    };
    for (auto const& entry : cases) {
        auto process = platform::Process::start(entry.program, {}, entry.working_folder);
        ASSERT_FALSE(process) << entry.program;
        EXPECT_EQ(process.error().chain_text(), entry.message) << entry.program;
    }
}

TEST(Process, PollsWithoutWaitingAndReportsASignalAs128PlusItsNumber)
{
    auto process = platform::Process::start(test_support::test_program("fake_game"), {});
    ASSERT_TRUE(process);
    // try_wait returns no status while the child runs, without blocking.
    auto running = process->try_wait();
    ASSERT_TRUE(running);
    EXPECT_FALSE(*running);

    ASSERT_TRUE(process->terminate());
    auto status = process->wait();
    ASSERT_TRUE(status);
    // A child killed by a signal reports 128 plus its number, so SIGKILL gives 137, as in the
    // status text table.
    EXPECT_EQ(status->code, 128u + SIGKILL);
    // Once collected, the status stays and the id is never signalled again.
    auto again = process->try_wait();
    ASSERT_TRUE(again && *again);
    EXPECT_EQ((*again)->code, 128u + SIGKILL);
    // terminate on a collected process still reports success.
    EXPECT_TRUE(process->terminate());
}

TEST(Process, ReleasedChildKeepsRunningAndIsCollectedWhenItEnds)
{
    // The child is either released or simply dropped when its Process leaves scope, and both must
    // leave it running.
    for (bool drop_instead_of_release : { false, true }) {
        pid_t pid = -1;
        {
            auto process = platform::Process::start(test_support::test_program("fake_game"), {});
            ASSERT_TRUE(process);
            pid = process->id();
            if (!drop_instead_of_release)
                process->release();
        }
        // The pause gives a child that was wrongly killed time to become a zombie before its state
        // is read.
        platform::sleep_for(std::chrono::milliseconds(50));
        auto const state = process_state(pid);
        ASSERT_TRUE(state);
        // 'Z' is the zombie state in /proc, so any other state shows the child still alive.
        EXPECT_NE(*state, 'Z');

        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        // Without a reaper the killed child would stay behind as a zombie.
        EXPECT_TRUE(disappears_within(pid, std::chrono::seconds(5))) << "state " << process_state(pid).value_or('?');
    }
}

TEST(ProcessObserver, WaitsForAnotherProcessAndTreatsAGoneOneAsEnded)
{
    // The fake game ends by itself after 200 ms, so a zero wait finds it running and a 20 second
    // wait sees it end.
    ScopedEnvironmentVariable lifetime("ZARVO2_FAKE_GAME_LIFETIME_MS", "200");
    auto process = platform::Process::start(test_support::test_program("fake_game"), {});
    ASSERT_TRUE(process);
    auto observer = platform::ProcessObserver::open(static_cast<std::uint32_t>(process->id()));
    ASSERT_TRUE(observer && *observer);

    auto early = (*observer)->wait_for_exit(std::chrono::milliseconds(0));
    ASSERT_TRUE(early);
    EXPECT_FALSE(*early);
    auto ended = (*observer)->wait_for_exit(std::chrono::seconds(20));
    ASSERT_TRUE(ended);
    EXPECT_TRUE(*ended);

    ASSERT_TRUE(process->wait());
    // Once the child is collected its id names nothing, and open succeeds with an empty observer
    // rather than an error; an id far out of range is treated the same.
    auto gone = platform::ProcessObserver::open(static_cast<std::uint32_t>(process->id()));
    ASSERT_TRUE(gone);
    EXPECT_FALSE(*gone);
    auto out_of_range = platform::ProcessObserver::open(0xFFFFFFF0u);
    ASSERT_TRUE(out_of_range);
    EXPECT_FALSE(*out_of_range);
}

TEST(Process, OwnGroupIsEndedWholeAlsoAfterItsLeaderEndedByItself)
{
    ScratchFolder scratch;
    test_support::OrphanAdoption adoption;
    for (bool const leader_ends_first : { true, false }) {
        SCOPED_TRACE(leader_ends_first ? "leader ended by itself" : "leader running");
        platform::Path const started = scratch / (leader_ends_first ? "ended" : "running");
        // The leader starts a long-lived process that it leaves behind.
        std::string const script = std::string("\"$1\" & echo $! > \"$2\"; ") + (leader_ends_first ? "exit 3" : "wait");
        auto leader = platform::Process::start("/bin/sh",
            { "-c", script, "sh", test_support::test_program("fake_game").native(), started.native() }, std::nullopt,
            platform::ProcessGroup::OwnGroup);
        ASSERT_TRUE(leader) << leader.error().chain_text();
        auto const leader_status = test_support::process_status(leader->id());
        ASSERT_TRUE(leader_status);
        // In OwnGroup mode the leader heads a new process group whose id is its own.
        EXPECT_EQ(leader_status->group, leader->id());

        pid_t left_behind = -1;
        // Up to 500 polls of 10 ms wait for the id; a line counts only once its newline is there,
        // so a half-written number is never read.
        for (int attempt = 0; attempt < 500 && left_behind <= 0; ++attempt) {
            platform::sleep_for(std::chrono::milliseconds(10));
            std::string const text = std::filesystem::exists(started) ? test_support::read_file(started) : "";
            if (text.ends_with('\n'))
                left_behind = static_cast<pid_t>(std::stol(text));
        }
        ASSERT_GT(left_behind, 0);
        if (leader_ends_first) {
            std::optional<platform::ExitStatus> ended;
            // The leader must have exited with 3 by itself, and that exit be collected, before
            // terminate is called.
            for (int attempt = 0; attempt < 500 && !ended; ++attempt) {
                auto polled = leader->try_wait();
                ASSERT_TRUE(polled);
                ended = *polled;
                platform::sleep_for(std::chrono::milliseconds(10));
            }
            ASSERT_TRUE(ended);
            EXPECT_EQ(ended->code, 3u);
        }
        // In both rounds the child left behind is still running at this point.
        EXPECT_FALSE(test_support::ends_within(left_behind, std::chrono::milliseconds(0)));

        // terminate must end the background child too, in the first round even though try_wait
        // already collected the leader's exit.
        ASSERT_TRUE(leader->terminate());
        auto status = leader->wait();
        ASSERT_TRUE(status);
        // The status stays 3 when the leader ended first, and is 128 + SIGKILL when terminate
        // killed it.
        EXPECT_EQ(status->code, leader_ends_first ? 3u : 128u + SIGKILL);
        EXPECT_TRUE(test_support::ends_within(left_behind, std::chrono::seconds(5)));
        // The child left behind must have been killed, not have exited by itself.
        EXPECT_EQ(test_support::exit_code_within(left_behind, std::chrono::seconds(5)), 128 + SIGKILL);
        // Collected now: the group's id may be reused and is left alone.
        EXPECT_TRUE(leader->terminate());
    }
}

TEST(Process, SharedGroupIsThisProcesssOwn)
{
    auto process = platform::Process::start(test_support::test_program("fake_game"), {});
    ASSERT_TRUE(process);
    auto const status = test_support::process_status(process->id());
    ASSERT_TRUE(status);
    // Without OwnGroup the child stays in the test's own process group.
    EXPECT_EQ(status->group, ::getpgrp());
    ASSERT_TRUE(process->terminate());
    ASSERT_TRUE(process->wait());
}
