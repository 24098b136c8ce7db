/*
 * Checks how the launcher finds its folders and the game. load_config derives the data folder from
 * the data home and resolves an optional local game path. find_side_by_side_runtime looks for the
 * game in a folder placed relative to the launcher, and has_game_executable looks for it in one
 * given folder. TemporaryHome, ScratchFolder and ScopedEnvironmentVariable point the process at
 * throwaway locations, so no real home or current folder takes part.
 */
#include "runtime/config.hpp"

#include "support/test_environment.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

using runtime::find_side_by_side_runtime;
using runtime::has_game_executable;
using runtime::load_config;
using test_support::ScopedEnvironmentVariable;
using test_support::ScratchFolder;
using test_support::TemporaryHome;

namespace {

// Runs the body with the process's current folder set to `folder`.
template<typename Body>
void in_folder(platform::Path const& folder, Body&& body)
{
    // The current folder is shared by the whole process, so it is put back afterwards. A failed
    // ASSERT inside the body returns only from the lambda, so the restore still runs.
    auto const previous = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    body();
    std::filesystem::current_path(previous);
}

}

TEST(Config, DataFolderAndConstantsWithoutLocalGame)
{
    TemporaryHome home;
    auto config = load_config(std::nullopt);
    ASSERT_TRUE(config);
    // The data folder is a fixed path below the data home; the check at the end shows that
    // load_config only computes it and does not create it.
    EXPECT_EQ(config->data_folder.native(), home.data_home().native() + "/Zarvo2/launcher");
    EXPECT_FALSE(config->local_game);
    EXPECT_EQ(config->platform, "windows-x86_64");
    EXPECT_EQ(config->versions_folder, "versions");
    EXPECT_EQ(config->current_record_file, "current-windows.json");
    EXPECT_EQ(config->game_executable, "zarvo2.exe");
    EXPECT_FALSE(std::filesystem::exists(home.data_home())) << "loading must create nothing";
}

TEST(Config, MissingKnownFolderWinsOverLocalGameErrors)
{
    // With HOME unset the data folder cannot be located. That error is reported although the local
    // game path is bad too, so the known folder is looked up first.
    ScopedEnvironmentVariable home("HOME", std::nullopt);
    auto config = load_config(std::string("/no/such/game"));
    ASSERT_FALSE(config);
    EXPECT_EQ(config.error().messages(), std::vector<std::string> { "Could not locate your application data folder" });
}

TEST(Config, LocalGameIsCanonicalisedAndMustBeAFile)
{
    TemporaryHome home;
    ScratchFolder scratch;
    test_support::write_file(scratch / "games/real.exe", "game");
    std::filesystem::create_symlink(scratch / "games/real.exe", scratch / "link.exe");

    // The link is followed, and the stored path is that of the real file.
    auto linked = load_config((scratch / "link.exe").native());
    ASSERT_TRUE(linked);
    EXPECT_EQ(linked->local_game, scratch / "games/real.exe");

    in_folder(scratch / "games", [&] {
        // A relative path is resolved against the current folder.
        auto relative = load_config(std::string("real.exe"));
        ASSERT_TRUE(relative);
        EXPECT_EQ(relative->local_game, scratch / "games/real.exe");
    });

    auto folder = load_config((scratch / "games").native());
    ASSERT_FALSE(folder);
    // An existing folder is refused as the local game.
    EXPECT_EQ(folder.error().chain_text(), "The local game path must point to an executable");

    auto missing = load_config((scratch / "missing.exe").native());
    ASSERT_FALSE(missing);
    // The message carries the operating system's text and its error number 2 for a missing file.
    EXPECT_EQ(missing.error().chain_text(), "Could not open the local game executable: No such file or directory (os error 2)");
}

TEST(Config, SideBySideRuntimeBesideTheLauncher)
{
    ScratchFolder scratch;
    // The runtime folder sits under "Resources" beside the launcher's own folder: for
    // scratch/Launcher/x it is a fixed folder under scratch/Resources.
    auto const launcher = scratch / "Launcher/zarvo2-launcher";
    auto const runtime_folder = scratch / "Resources/PlovRuntime";

    EXPECT_FALSE(find_side_by_side_runtime(launcher, "zarvo2.exe"));

    // A folder with the executable's name is made first, so the lookup must not accept a folder as
    // the file.
    std::filesystem::create_directories(runtime_folder / "zarvo2.exe");
    EXPECT_FALSE(find_side_by_side_runtime(launcher, "zarvo2.exe")) << "a folder is no game executable";

    std::filesystem::remove(runtime_folder / "zarvo2.exe");
    test_support::write_file(runtime_folder / "zarvo2.exe", "game");
    auto found = find_side_by_side_runtime(launcher, "zarvo2.exe");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->version, "0.1.196");
    EXPECT_EQ(found->path.native(), scratch.path().native() + "/Resources/PlovRuntime");

    // A launcher in the root, or given as a bare file name, has no folder above its own, so
    // nothing is found.
    EXPECT_FALSE(find_side_by_side_runtime("/zarvo2-launcher", "zarvo2.exe")) << "no folder above a launcher in the root";
    EXPECT_FALSE(find_side_by_side_runtime("zarvo2-launcher", "zarvo2.exe"));
}

TEST(Config, HasGameExecutableFollowsLinks)
{
    ScratchFolder scratch;
    EXPECT_FALSE(has_game_executable("zarvo2.exe", scratch.path()));
    // The link points at a file that does not exist yet, so it counts as missing. Writing the
    // target makes the same link count.
    std::filesystem::create_symlink(scratch / "gone", scratch / "zarvo2.exe");
    EXPECT_FALSE(has_game_executable("zarvo2.exe", scratch.path())) << "broken link";
    test_support::write_file(scratch / "gone", "game");
    EXPECT_TRUE(has_game_executable("zarvo2.exe", scratch.path()));
}
