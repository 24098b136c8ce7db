#include "runtime/game_start.hpp"

#include "support/child_processes.hpp"
#include "support/test_environment.hpp"

#include <array>
#include <csignal>
#include <poll.h>
#include <unistd.h>
#include <gtest/gtest.h>

using test_support::ScopedEnvironmentVariable;
using test_support::ScratchFolder;

namespace {

// A game build in a folder whose name holds a blank, reached also through a
// linked folder; the fake game reports how it was started.
class GameStart : public testing::Test {
protected:
    GameStart()
    {
        std::filesystem::create_directories(game_folder());
        std::filesystem::copy_file(test_support::test_program("fake_game"), executable());
        std::filesystem::create_directory_symlink(game_folder(), scratch / "linked");
    }

    platform::Path game_folder() const { return scratch / "game build"; }
    platform::Path executable() const { return game_folder() / "zarvo2.exe"; }
    test_support::StartReport report() const { return test_support::read_start_report(scratch / "report"); }

    ScratchFolder scratch;
    ScopedEnvironmentVariable report_variable { "ZARVO2_FAKE_GAME_REPORT", (scratch / "report").native() };
};

}

TEST_F(GameStart, RunningGameIsReturnedWithTheLinkAsOneArgumentAndOutlivesItsRelease)
{
    std::string const link = "zarvo2://join/room 42?name=two words";
    auto game = runtime::start_game(executable(), link);
    ASSERT_TRUE(game) << game.error().chain_text();
    auto running = game->try_wait();
    ASSERT_TRUE(running);
    EXPECT_FALSE(*running);

    auto const seen = report();
    EXPECT_EQ(seen.program, executable().native());
    EXPECT_EQ(seen.working_folder, game_folder().native());
    EXPECT_EQ(seen.arguments, std::vector<std::string> { link });

    pid_t const pid = game->id();
    game->release();
    platform::sleep_for(std::chrono::milliseconds(50));
    auto const state = test_support::process_state(pid);
    ASSERT_TRUE(state);
    EXPECT_NE(*state, 'Z');
    ::kill(pid, SIGKILL);
    EXPECT_TRUE(test_support::disappears_within(pid, std::chrono::seconds(5)));
}

// Started from a script that reads the launcher's output through a pipe,
// the game must not hold that pipe open: the script would wait for the game.
TEST_F(GameStart, GameDoesNotKeepAPipeTheLauncherWasGiven)
{
    std::array<int, 2> ends {};
    ASSERT_EQ(::pipe(ends.data()), 0);
    auto game = runtime::start_game(executable(), std::nullopt);
    ::close(ends[1]);
    ASSERT_TRUE(game) << game.error().chain_text();

    pollfd reader { ends[0], POLLIN, 0 };
    ASSERT_EQ(::poll(&reader, 1, 0), 1) << "the game holds the pipe open";
    std::array<char, 1> byte {};
    EXPECT_EQ(::read(ends[0], byte.data(), byte.size()), 0);
    ::close(ends[0]);
    ASSERT_TRUE(game->terminate());
}

TEST_F(GameStart, GameThatEndsWithinTheWaitFailedToStart)
{
    struct Case {
        char const* exit_code;
        char const* message;
    };
    Case const cases[] = {
        { "0", "ZARVO 2 closed during startup (exit code: 0)" },
        { "1", "ZARVO 2 closed during startup (exit code: 1)" },
    };
    for (auto const& entry : cases) {
        ScopedEnvironmentVariable exit_code("ZARVO2_FAKE_GAME_EXIT", entry.exit_code);
        auto game = runtime::start_game(executable(), std::nullopt);
        ASSERT_FALSE(game);
        EXPECT_EQ(game.error().chain_text(), entry.message);
        EXPECT_EQ(game.error().messages().size(), 1u);
        // Without a link the game gets no argument at all, not an empty one.
        EXPECT_TRUE(report().arguments.empty());
    }
}

TEST_F(GameStart, RelativeAndLinkedPathsStartFromTheCanonicalPathAndFolder)
{
    ScopedEnvironmentVariable exit_code("ZARVO2_FAKE_GAME_EXIT", "3");
    auto const relative = std::filesystem::relative(scratch / "linked/./zarvo2.exe");
    ASSERT_TRUE(relative.is_relative());

    auto game = runtime::start_game(relative, "");
    ASSERT_FALSE(game);
    EXPECT_EQ(game.error().chain_text(), "ZARVO 2 closed during startup (exit code: 3)");
    auto const seen = report();
    EXPECT_EQ(seen.program, executable().native());
    EXPECT_EQ(seen.working_folder, game_folder().native());
    EXPECT_EQ(seen.arguments, std::vector<std::string> { "" });
}

TEST_F(GameStart, PathsThatCannotStartFailBeforeAnyWait)
{
    test_support::write_file(scratch / "notes.exe", "not a program");
    std::filesystem::create_directories(scratch / "folder.exe");
    struct Case {
        platform::Path executable;
        std::string message;
    };
    Case const cases[] = {
        { scratch / "missing.exe", "The game executable is missing: No such file or directory (os error 2)" },
        { "/", "The game folder is missing" },
        { scratch / "folder.exe",
            "Could not start " + (scratch / "folder.exe").native() + ": Permission denied (os error 13)" },
        { scratch / "linked/../notes.exe",
            "Could not start " + (scratch / "notes.exe").native() + ": Permission denied (os error 13)" },
    };
    for (auto const& entry : cases) {
        auto const started = std::chrono::steady_clock::now();
        auto game = runtime::start_game(entry.executable, "zarvo2://x");
        ASSERT_FALSE(game) << entry.executable;
        EXPECT_EQ(game.error().chain_text(), entry.message);
        EXPECT_LT(std::chrono::steady_clock::now() - started, runtime::GAME_START_WAIT) << entry.executable;
    }
    EXPECT_FALSE(std::filesystem::exists(scratch / "report"));
}

TEST(GameClosedError, WritesTheExitCodeLikeEveryExitStatus)
{
    EXPECT_EQ(runtime::game_closed_error({ 3221225477u }).chain_text(),
        "ZARVO 2 closed during startup (exit code: 0xc0000005)");
    EXPECT_EQ(runtime::game_closed_error({ 2147483647u }).chain_text(),
        "ZARVO 2 closed during startup (exit code: 2147483647)");
}
