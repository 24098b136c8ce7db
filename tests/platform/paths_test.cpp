/*
 * Checks the path helpers that join, resolve and compare paths, test for regular files, quote
 * paths, locate the running program and find the user's folders from HOME and XDG_DATA_HOME. Link
 * and file fixtures live in a ScratchFolder. Environment variables are set for one block at a time
 * through ScopedEnvironmentVariable, so each case sees only the values it names.
 */
#include "platform/paths.hpp"

#include "support/test_environment.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <unistd.h>

using platform::Path;
using test_support::ScopedEnvironmentVariable;
using test_support::ScratchFolder;

TEST(Paths, JoinKeepsTheRightPartAsWritten)
{
    EXPECT_EQ(platform::join_path("/home/a", "Zarvo2/launcher").native(), "/home/a/Zarvo2/launcher");
    // A trailing slash on the left part is not doubled.
    EXPECT_EQ(platform::join_path("/home/a/", "versions").native(), "/home/a/versions");
    // An absolute right part is appended, never put in the left part's place.
    EXPECT_EQ(platform::join_path("/data", "/etc").native(), "/data//etc");
}

TEST(Paths, CanonicalPathResolvesLinksAndRelativePaths)
{
    ScratchFolder scratch;
    test_support::write_file(scratch / "real/game", "x");
    std::filesystem::create_symlink(scratch / "real", scratch / "link");

    // The link in the middle of the path is resolved, so the result names the real folder.
    auto canonical = platform::canonical_path(scratch / "link/game");
    ASSERT_TRUE(canonical);
    EXPECT_EQ(*canonical, scratch / "real/game");

    auto missing = platform::canonical_path(scratch / "missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().chain_text(), "No such file or directory (os error 2)");
}

TEST(Paths, FollowLinksTakesAsManyLinksAsTheSystemAndNoMore)
{
    ScratchFolder scratch;
    // link-0 -> link-1 -> ... -> link-40 -> target, which is not there.
    for (int index = 0; index <= platform::LINK_HOPS_LIMIT; ++index) {
        // Targets are relative names, so each link resolves to the next one inside the scratch
        // folder.
        std::string const next = index == platform::LINK_HOPS_LIMIT ? "target" : "link-" + std::to_string(index + 1);
        std::filesystem::create_symlink(next, scratch / ("link-" + std::to_string(index)));
    }

    // link-1 through link-40 is exactly LINK_HOPS_LIMIT links, which must succeed and end at the
    // missing target, since following does not need the end to exist.
    auto const followed = platform::follow_links(scratch / "link-1");
    ASSERT_TRUE(followed) << followed.error().chain_text();
    EXPECT_EQ(*followed, scratch / "target");

    // Starting one link earlier is one hop too many and must fail with ELOOP, the system's own
    // answer.
    auto const too_many = platform::follow_links(scratch / "link-0");
    ASSERT_FALSE(too_many);
    EXPECT_EQ(too_many.error().os_error_code(), ELOOP);
}

TEST(Paths, RegularFileTestFollowsLinksAndTreatsErrorsAsNo)
{
    ScratchFolder scratch;
    test_support::write_file(scratch / "file", "x");
    std::filesystem::create_directory(scratch / "folder");
    std::filesystem::create_symlink(scratch / "file", scratch / "good-link");
    std::filesystem::create_symlink(scratch / "gone", scratch / "broken-link");

    EXPECT_TRUE(platform::is_regular_file(scratch / "file"));
    EXPECT_TRUE(platform::is_regular_file(scratch / "good-link"));
    EXPECT_FALSE(platform::is_regular_file(scratch / "folder"));
    EXPECT_FALSE(platform::is_regular_file(scratch / "broken-link"));
    EXPECT_FALSE(platform::is_regular_file(scratch / "missing"));
    // A path through a file fails in the system with ENOTDIR, which is also answered as no.
    EXPECT_FALSE(platform::is_regular_file(scratch / "file/below"));
}

TEST(Paths, SamePathComparesComponents)
{
    EXPECT_TRUE(platform::same_path("/a/b", "/a/b"));
    // Doubled slashes make no different path, but case does, and a path is never the same as a
    // longer one it begins.
    EXPECT_TRUE(platform::same_path("/a//b", "/a/b"));
    EXPECT_FALSE(platform::same_path("/a/b", "/a/B"));
    EXPECT_FALSE(platform::same_path("/a/b", "/a/b/c"));
}

TEST(Paths, KnownFoldersFromTheEnvironment)
{
    {
        // With no data home set, roaming data falls back to .local/share under HOME.
        ScopedEnvironmentVariable home("HOME", "/home/player");
        ScopedEnvironmentVariable data("XDG_DATA_HOME", std::nullopt);
        auto folders = platform::known_folders();
        ASSERT_TRUE(folders);
        EXPECT_EQ(folders->roaming_app_data, Path("/home/player/.local/share"));
        EXPECT_EQ(folders->profile, Path("/home/player"));
    }
    {
        ScopedEnvironmentVariable home("HOME", "/home/player");
        ScopedEnvironmentVariable data("XDG_DATA_HOME", "/srv/data");
        EXPECT_EQ(platform::known_folders()->roaming_app_data, Path("/srv/data"));
    }
    // HOME unset, empty or relative leaves nothing to build the folders from, so the whole call
    // fails.
    for (std::optional<std::string> bad_home : { std::optional<std::string>(), std::optional<std::string>(""), std::optional<std::string>("relative") }) {
        ScopedEnvironmentVariable home("HOME", bad_home);
        EXPECT_FALSE(platform::known_folders());
    }
    // An empty or relative data home is ignored, as the base-directory rules say.
    for (std::string ignored : { "", "relative/data", "./data" }) {
        ScopedEnvironmentVariable home("HOME", "/home/player");
        ScopedEnvironmentVariable data("XDG_DATA_HOME", ignored);
        auto folders = platform::known_folders();
        ASSERT_TRUE(folders) << ignored;
        EXPECT_EQ(folders->roaming_app_data, Path("/home/player/.local/share")) << ignored;
        // Local data follows the same rule as roaming data and falls back to the same folder.
        EXPECT_EQ(folders->local_app_data, Path("/home/player/.local/share")) << ignored;
    }
}

TEST(Paths, QuotedPathEscapesBackslashesAndQuotes)
{
    EXPECT_EQ(platform::quoted_path("/a/b"), "\"/a/b\"");
    // Each backslash becomes two and each quote gets a backslash before it, so C:\x\"y" becomes
    // C:\\x\\\"y\" inside the added quotes.
    EXPECT_EQ(platform::quoted_path("C:\\x\\\"y\""), "\"C:\\\\x\\\\\\\"y\\\"\"");
}

TEST(Paths, CurrentExecutableIsThisTestProgram)
{
    auto executable = platform::current_executable_path();
    ASSERT_TRUE(executable);
    // Only the file name is compared, since the folder the test program runs from varies.
    EXPECT_EQ(executable->filename(), "platform_tests");
}
