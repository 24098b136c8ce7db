/*
 * Tests prepare_and_launch with real processes and files. Each test gets its own home, a scratch
 * folder with a logging reg.exe below a SystemRoot, the suite's HTTPS server and a fake game that
 * writes a report of how it was started. SetUp offers version 9.9.9; offer writes a fresh manifest
 * file and points the manifest URL variable at it, so the last offer of a test wins. launch clears
 * statuses, the reg.exe count and the report before each run. expect_running checks that the
 * returned game is alive and was started as expected, then ends it. TearDown requires that no .tmp
 * entry remains anywhere below the data folder.
 */
#include "runtime/launch_flow.hpp"

#include "runtime/build_record.hpp"
#include "runtime/game_start.hpp"
#include "runtime/installed_builds.hpp"
#include "runtime/manifest.hpp"
#include "runtime/sha256.hpp"
#include "runtime/url_scheme.hpp"
#include "support/archive_builders.hpp"
#include "support/captured_output.hpp"
#include "support/child_processes.hpp"
#include "support/demo_endpoint.hpp"
#include "support/https_test_server.hpp"
#include "support/reg_stand_in.hpp"
#include "support/test_environment.hpp"

#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>

using platform::Path;
using runtime::Build;
using runtime::LauncherConfig;
using runtime::prepare_and_launch;
using test_support::folder_names;
using test_support::HttpsTestServer;
using test_support::ScopedEnvironmentVariable;
using test_support::ScratchFolder;
using test_support::TemporaryHome;

namespace {

// The link holds spaces and a query, so the report shows whether it reaches the game as one
// unchanged argument.
std::string const INVITE_LINK = "zarvo2://join/room 7?from=a friend";

// Statuses when no download happens before the start.
std::vector<std::string> const UP_TO_DATE = { "Checking for game updates…", "Starting ZARVO 2…" };
// Statuses of a full download, install and start.
std::vector<std::string> const UPDATED = { "Checking for game updates…", "Downloading game update…",
    "Installing verified game update…", "Starting ZARVO 2…" };

// Hashes the string's bytes and returns the digest text, giving offer the archive's real digest.
std::string sha256_of(std::string const& bytes)
{
    runtime::Sha256 digest;
    digest.update(std::as_bytes(std::span(bytes.data(), bytes.size())));
    return digest.finish_text();
}

// Every name below `folder` that begins ".tmp", at any depth.
std::vector<std::string> temporary_entries(Path const& folder)
{
    std::vector<std::string> found;
    std::error_code ignored;
    // Errors are ignored, so a data folder that was never created yields an empty list instead of
    // failing TearDown.
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        if (it->path().filename().native().starts_with(".tmp"))
            found.push_back(it->path().lexically_relative(folder).native());
    }
    return found;
}

// Returns 0 when stat fails; a changed inode means the file was replaced rather than left alone.
ino_t inode_of(Path const& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// The launch flow run for real: a home of its own, a stand-in reg.exe, the
// local update server and fake games that report how they were started. The
// update server offers one archive holding the fake game as the game build.
class LaunchFlow : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_files = std::make_unique<ScratchFolder>();
        std::string const game = test_support::read_file(test_support::test_program("fake_game"));
        // The mode gives the unpacked executable execute permission so it can be started.
        test_support::write_zip(s_files->path() / "game.zip", { { "zarvo2.exe", game, 0100755 } });
        s_server = std::make_unique<HttpsTestServer>(s_files->path());
    }

    static void TearDownTestSuite()
    {
        s_server.reset();
        s_files.reset();
    }

    void TearDown() override
    {
        EXPECT_EQ(temporary_entries(home.data_folder()), std::vector<std::string> {});
    }

    // Loads the real configuration each call and checks it uses this test's home and has no
    // side-by-side runtime.
    LauncherConfig config(std::optional<std::string> const& local_game = std::nullopt) const
    {
        auto loaded = runtime::load_config(local_game);
        EXPECT_TRUE(loaded) << loaded.error().chain_text();
        EXPECT_EQ(loaded->data_folder, home.data_folder());
        EXPECT_FALSE(loaded->side_by_side_runtime);
        return std::move(*loaded);
    }

    Path versions() const { return home.data_folder() / "versions"; }
    Path game_of(std::string const& version) const { return versions() / version / "zarvo2.exe"; }
    Path record() const { return home.data_folder() / "current-windows.json"; }

    void install_build(std::string const& version) const
    {
        std::filesystem::create_directories(versions() / version);
        std::filesystem::copy_file(test_support::test_program("fake_game"), game_of(version));
    }

    void record_current(std::string const& version) const
    {
        auto written = runtime::write_current_build(config(), Build { version, versions() / version });
        ASSERT_TRUE(written) << written.error().chain_text();
    }

    std::optional<Build> recorded_build() const
    {
        // Parses the record file; an unparseable record gives nullopt.
        auto build = runtime::deserialize_build(test_support::read_file(record()));
        return build ? std::optional<Build>(std::move(*build)) : std::nullopt;
    }

    // Points the launcher at a manifest that offers `version`, with the
    // archive at `archive` below /files/ and the archive's own digest.
    void offer(std::string const& version, std::string const& archive = "game.zip",
        std::string const& platform = "windows-x86_64")
    {
        Path const archive_path = s_files->path() / archive;
        // A missing archive still gets a digest of the right length, so the manifest stays
        // well-formed and only the download could fail.
        std::string const digest = std::filesystem::exists(archive_path)
            ? sha256_of(test_support::read_file(archive_path))
            : std::string(64, 'a');
        // The name holds both version and archive, so each distinct offer writes its own manifest
        // file.
        std::string const name = version + "-" + archive + "-manifest.json";
        test_support::write_file(s_files->path() / name,
            R"({"version":")" + version + R"(","platform":")" + platform + R"(","url":")"
                + s_server->url("/files/" + archive) + R"(","sha256":")" + digest
                + R"(","executable":"zarvo2.exe"})");
        offer_url(s_server->url("/files/" + name));
    }

    void offer_url(std::string const& url)
    {
        // The old scoped variable is ended first; ending it after the new one was set would bring
        // back the old value.
        manifest_variable.reset();
        manifest_variable.emplace(runtime::MANIFEST_URL_VARIABLE, url);
    }

    platform::Result<platform::Process> launch(LauncherConfig const& configuration,
        std::optional<Build> const& selected = std::nullopt, std::optional<std::string> const& link = std::nullopt)
    {
        statuses.clear();
        reg_runs_when_checking.reset();
        std::filesystem::remove(report_path());
        return prepare_and_launch(configuration, selected, link, [this](std::string_view text) {
            statuses.emplace_back(text);
            // Notes how many reg.exe runs were already logged when the update check began.
            if (text == "Checking for game updates…")
                reg_runs_when_checking = reg_runs().size();
        });
    }

    // The game that the flow gave back is the program at `executable`, started
    // from its folder with `link` as its only argument. Ends it afterwards.
    void expect_running(platform::Result<platform::Process>& game, Path const& executable,
        std::optional<std::string> const& link = std::nullopt) const
    {
        ASSERT_TRUE(game) << game.error().chain_text();
        // An empty result from try_wait means the game is still running.
        auto running = game->try_wait();
        ASSERT_TRUE(running);
        EXPECT_FALSE(*running);
        expect_started(executable, link);
        (void)game->terminate();
        (void)game->wait();
    }

    void expect_started(Path const& executable, std::optional<std::string> const& link = std::nullopt) const
    {
        ASSERT_TRUE(std::filesystem::exists(report_path())) << "no game started";
        auto const report = test_support::read_start_report(report_path());
        EXPECT_EQ(report.program, executable.native());
        EXPECT_EQ(report.working_folder, executable.parent_path().native());
        EXPECT_EQ(report.arguments, link ? std::vector<std::string> { *link } : std::vector<std::string> {});
    }

    std::vector<std::string> reg_runs() const { return test_support::logged_reg_runs(scratch / "reg.log"); }

    Path report_path() const { return scratch / "report"; }

    static inline std::unique_ptr<ScratchFolder> s_files;
    static inline std::unique_ptr<HttpsTestServer> s_server;

    TemporaryHome home;
    ScratchFolder scratch;
    ScopedEnvironmentVariable trust { "SSL_CERT_FILE", s_server->ca_file().native() };
    ScopedEnvironmentVariable system_root { "SystemRoot", (scratch / "Windows").native() };
    ScopedEnvironmentVariable report_variable { "ZARVO2_FAKE_GAME_REPORT", report_path().native() };
    // A safety net: a game the test loses track of still ends by itself.
    ScopedEnvironmentVariable lifetime { "ZARVO2_FAKE_GAME_LIFETIME_MS", "20000" };
    // Unset by default, so the fake game keeps running until terminated.
    ScopedEnvironmentVariable no_exit { "ZARVO2_FAKE_GAME_EXIT", std::nullopt };
    std::optional<ScopedEnvironmentVariable> manifest_variable;

    std::vector<std::string> statuses;
    // How many reg.exe runs had ended when the update check began.
    std::optional<size_t> reg_runs_when_checking;

    void SetUp() override
    {
        // Puts the logging reg.exe under the scratch SystemRoot before any launch.
        test_support::install_reg_stand_in(scratch / "Windows", scratch / "reg.log");
        offer("9.9.9");
    }
};

}

TEST_F(LaunchFlow, SelectedBuildStartsDirectlyEvenWithALocalGame)
{
    install_build("1.2.2");
    install_build("1.2.3");
    record_current("1.2.3");
    std::filesystem::copy_file(test_support::test_program("fake_game"), scratch / "local-game");
    auto const with_local_game = config((scratch / "local-game").native());

    // A selected build starts directly, ignoring both the local game and the update check, and
    // runs no reg.exe.
    auto game = launch(with_local_game, Build { "1.2.2", versions() / "1.2.2" }, INVITE_LINK);
    expect_running(game, game_of("1.2.2"), INVITE_LINK);
    EXPECT_EQ(statuses, std::vector<std::string> { "Starting installed version…" });
    EXPECT_TRUE(reg_runs().empty());
}

TEST_F(LaunchFlow, MissingSelectedBuildFailsWithoutFallingBack)
{
    install_build("1.2.3");
    record_current("1.2.3");
    std::string const record_before = test_support::read_file(record());
    Build const gone { "1.2.2", versions() / "1.2.2" };
    // The error that starting the missing executable itself returns; the flow must pass it on
    // unchanged.
    auto const expected = runtime::start_game(game_of("1.2.2"), std::nullopt);
    ASSERT_FALSE(expected);

    auto game = launch(config(), gone, INVITE_LINK);
    ASSERT_FALSE(game);
    EXPECT_EQ(game.error().messages(), expected.error().messages());
    // No fallback to 1.2.3: no game started, and the record and versions are unchanged.
    EXPECT_EQ(statuses, std::vector<std::string> { "Starting installed version…" });
    EXPECT_TRUE(reg_runs().empty());
    EXPECT_FALSE(std::filesystem::exists(report_path()));
    EXPECT_EQ(test_support::read_file(record()), record_before);
    EXPECT_EQ(folder_names(versions()), std::vector<std::string> { "1.2.3" });
}

TEST_F(LaunchFlow, LocalGameStartsDirectlyWithoutAnUpdateCheck)
{
    std::filesystem::create_directory(scratch / "local build");
    std::filesystem::copy_file(test_support::test_program("fake_game"), scratch / "local build/game");

    auto game = launch(config((scratch / "local build/game").native()), std::nullopt, INVITE_LINK);
    expect_running(game, scratch / "local build/game", INVITE_LINK);
    EXPECT_EQ(statuses, std::vector<std::string> { "Starting local build…" });
    EXPECT_TRUE(reg_runs().empty());
    // A local game run never creates the data folder.
    EXPECT_FALSE(std::filesystem::exists(home.data_folder()));
}

TEST_F(LaunchFlow, WithoutSystemRootOnlyUpdateModeRegistersWithTheDesktop)
{
    // Clearing SystemRoot makes reg.exe unreachable for this test.
    ScopedEnvironmentVariable no_system_root("SystemRoot", std::nullopt);
    Path const entry = home.data_home() / "applications" / std::string(runtime::DESKTOP_ENTRY);
    install_build("1.2.3");
    std::filesystem::copy_file(test_support::test_program("fake_game"), scratch / "local-game");

    auto selected = launch(config(), Build { "1.2.3", versions() / "1.2.3" });
    expect_running(selected, game_of("1.2.3"));
    auto local = launch(config((scratch / "local-game").native()));
    expect_running(local, scratch / "local-game");
    EXPECT_FALSE(std::filesystem::exists(entry)) << "neither Play selected nor a local game registers";

    offer_url("https://127.0.0.1:1/windows-x86_64-manifest.json");
    // The server is unreachable and there is no record, so the newest installed build, 1.2.3,
    // starts; the desktop entry must still exist afterwards.
    auto fallback = launch(config());
    expect_running(fallback, game_of("1.2.3"));
    ASSERT_TRUE(std::filesystem::exists(entry)) << "an update-mode run registers, whatever the update does";
    auto const query = test_support::run_captured("/usr/bin/xdg-mime", { "query", "default", "x-scheme-handler/zarvo2" });
    EXPECT_EQ(query.standard_output, std::string(runtime::DESKTOP_ENTRY) + "\n");
    EXPECT_TRUE(reg_runs().empty());
}

TEST_F(LaunchFlow, ManifestNotNewerStartsTheCurrentBuildAndWritesNothing)
{
    install_build("1.2.3");
    record_current("1.2.3");
    std::string const record_before = test_support::read_file(record());
    ino_t const record_inode = inode_of(record());

    // 01.2.3 is the same version as 1.2.3. Nothing may be downloaded: the
    // archive named is missing.
    for (std::string const offered : { "1.2.3", "01.2.3", "1.2.0" }) {
        SCOPED_TRACE(offered);
        offer(offered, "missing.zip");
        auto game = launch(config());
        expect_running(game, game_of("1.2.3"));
        EXPECT_EQ(statuses, UP_TO_DATE);
        EXPECT_EQ(reg_runs_when_checking, 3u);
        EXPECT_EQ(test_support::read_file(record()), record_before);
        // The same inode proves the record file was not rewritten in place of the old one.
        EXPECT_EQ(inode_of(record()), record_inode);
        EXPECT_EQ(folder_names(versions()), std::vector<std::string> { "1.2.3" });
        // Removing the log restarts the reg.exe count, so each pass expects three again.
        std::filesystem::remove(scratch / "reg.log");
    }
}

TEST_F(LaunchFlow, NewerVersionIsComparedByNumberInstalledRecordedAndStarted)
{
    install_build("1.2.3");
    record_current("1.2.3");
    // 1.10.0 is newer than 1.2.3 only by numeric comparison; as text, 1.10 would sort first.
    offer("1.10.0");

    auto game = launch(config(), std::nullopt, INVITE_LINK);
    expect_running(game, game_of("1.10.0"), INVITE_LINK);
    EXPECT_EQ(statuses, UPDATED);
    EXPECT_EQ(reg_runs_when_checking, 3u);
    EXPECT_EQ(recorded_build(), (Build { "1.10.0", versions() / "1.10.0" }));
    EXPECT_EQ(folder_names(versions()), (std::vector<std::string> { "1.10.0", "1.2.3" }));
    // After a successful update the data folder holds only the record and versions.
    EXPECT_EQ(folder_names(home.data_folder()), (std::vector<std::string> { "current-windows.json", "versions" }));
}

TEST_F(LaunchFlow, NewBuildFolderIsNamedByTheManifestVersionAsWritten)
{
    // 01.2.3 equals the installed 1.2.3 but names another folder, which does
    // not exist: it is downloaded.
    install_build("1.2.2");
    install_build("1.2.3");
    record_current("1.2.2");
    offer("01.2.3");

    auto game = launch(config());
    expect_running(game, game_of("01.2.3"));
    EXPECT_EQ(statuses, UPDATED);
    EXPECT_EQ(recorded_build(), (Build { "01.2.3", versions() / "01.2.3" }));
    EXPECT_EQ(folder_names(versions()), (std::vector<std::string> { "01.2.3", "1.2.2", "1.2.3" }));
}

TEST_F(LaunchFlow, VersionAlreadyInstalledIsRecordedAndStartedWithoutDownload)
{
    install_build("1.2.2");
    install_build("1.3.0");
    record_current("1.2.2");
    // 1.3.0 is already installed, so it is recorded and started; missing.zip proves nothing was
    // downloaded.
    offer("1.3.0", "missing.zip");

    auto game = launch(config());
    expect_running(game, game_of("1.3.0"));
    EXPECT_EQ(statuses, UP_TO_DATE);
    EXPECT_EQ(recorded_build(), (Build { "1.3.0", versions() / "1.3.0" }));
    EXPECT_EQ(folder_names(versions()), (std::vector<std::string> { "1.2.2", "1.3.0" }));
}

TEST_F(LaunchFlow, NoCurrentBuildAndNoServerFailsWithTheUpdateError)
{
    // Port 1 on the loopback refuses every connection.
    offer_url("https://127.0.0.1:1/windows-x86_64-manifest.json");
    // The error that fetching the manifest alone returns, used as the expected outer message.
    auto const expected = runtime::fetch_manifest(config(), runtime::build_update_agent());
    ASSERT_FALSE(expected);

    auto game = launch(config(), std::nullopt, INVITE_LINK);
    ASSERT_FALSE(game);
    // The client's own description carries a timing ("after 0 ms"), so only
    // the outer message is compared exactly.
    ASSERT_EQ(game.error().messages().size(), expected.error().messages().size());
    EXPECT_EQ(game.error().messages().front(), "The update server is unavailable");
    EXPECT_EQ(game.error().messages().front(), expected.error().messages().front());
    EXPECT_EQ(statuses, std::vector<std::string> { "Checking for game updates…" });
    EXPECT_EQ(reg_runs_when_checking, 3u);
    EXPECT_FALSE(std::filesystem::exists(report_path()));
}

TEST_F(LaunchFlow, FailedUpdateStartsTheCurrentBuild)
{
    install_build("1.2.3");
    record_current("1.2.3");
    std::string const record_before = test_support::read_file(record());
    // The archive offered is not the one the digest was taken of.
    test_support::write_zip(s_files->path() / "other.zip", { { "zarvo2.exe", "other" } });
    // The manifest takes the digest of this first other.zip; the archive is then rewritten, so the
    // download fails its digest check.
    offer("1.3.0", "other.zip");
    test_support::write_zip(s_files->path() / "other.zip", { { "zarvo2.exe", "changed" } });

    auto game = launch(config(), std::nullopt, INVITE_LINK);
    expect_running(game, game_of("1.2.3"), INVITE_LINK);
    EXPECT_EQ(statuses, (std::vector<std::string> { "Checking for game updates…", "Downloading game update…",
                            "Update unavailable. Starting installed version…" }));
    // The failed update leaves the record and versions unchanged.
    EXPECT_EQ(test_support::read_file(record()), record_before);
    EXPECT_EQ(folder_names(versions()), std::vector<std::string> { "1.2.3" });
}

TEST_F(LaunchFlow, CurrentBuildClosingAfterAFailedUpdateReportsBothErrors)
{
    install_build("1.2.3");
    record_current("1.2.3");
    // A manifest for another platform fails before any download, so there is no download status.
    offer("1.3.0", "game.zip", "linux-x86_64");
    ScopedEnvironmentVariable exit_code("ZARVO2_FAKE_GAME_EXIT", "3");

    auto game = launch(config());
    ASSERT_FALSE(game);
    // The update error and the fallback game's early exit are joined into one chain of two
    // messages.
    EXPECT_EQ(game.error().chain_text(),
        "The update was unavailable: The update is for another platform: ZARVO 2 closed during startup (exit code: 3)");
    EXPECT_EQ(game.error().messages().size(), 2u);
    EXPECT_EQ(statuses,
        (std::vector<std::string> { "Checking for game updates…", "Update unavailable. Starting installed version…" }));
    expect_started(game_of("1.2.3"));
}

TEST_F(LaunchFlow, NewBuildClosingAtOnceFailsWithoutFallback)
{
    install_build("1.2.3");
    record_current("1.2.3");
    offer("1.3.0");
    // Exit code 4 makes the newly installed game close during startup.
    ScopedEnvironmentVariable exit_code("ZARVO2_FAKE_GAME_EXIT", "4");

    auto game = launch(config(), std::nullopt, INVITE_LINK);
    ASSERT_FALSE(game);
    // Only the start error is reported, and the old build is not tried.
    EXPECT_EQ(game.error().messages(), std::vector<std::string> { "ZARVO 2 closed during startup (exit code: 4)" });
    EXPECT_EQ(statuses, UPDATED);
    expect_started(game_of("1.3.0"), INVITE_LINK);
    // The record already names 1.3.0, since it is written before the start fails.
    EXPECT_EQ(recorded_build(), (Build { "1.3.0", versions() / "1.3.0" }));
}

TEST(DemoUpdate, FlowInstallsAndStartsTheDemoGameFromTheDemoEndpoint)
{
    // Skipped without a display, since the demo game opens a window.
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "the demo game opens a window";
    test_support::DemoEndpoint endpoint("2.0.0", test_support::demo_game_program());
    TemporaryHome home;
    ScopedEnvironmentVariable manifest(runtime::MANIFEST_URL_VARIABLE, endpoint.value("ZARVO2_UPDATE_MANIFEST"));
    ScopedEnvironmentVariable trust("SSL_CERT_FILE", endpoint.value("SSL_CERT_FILE"));
    ScopedEnvironmentVariable system_root("SystemRoot", std::nullopt);
    auto config = runtime::load_config(std::nullopt);
    ASSERT_TRUE(config);

    std::vector<std::string> statuses;
    auto game = prepare_and_launch(*config, std::nullopt, "zarvo2://join/demo",
        [&](std::string_view text) { statuses.emplace_back(text); });
    ASSERT_TRUE(game) << game.error().chain_text();
    auto running = game->try_wait();
    (void)game->terminate();
    (void)game->wait();
    ASSERT_TRUE(running);
    EXPECT_FALSE(*running);

    EXPECT_EQ(statuses, UPDATED);
    Path const installed = home.data_folder() / "versions/2.0.0";
    EXPECT_EQ(folder_names(installed), std::vector<std::string> { "zarvo2.exe" });
    EXPECT_EQ(test_support::read_file(installed / "zarvo2.exe"),
        test_support::read_file(test_support::demo_game_program()));
    EXPECT_EQ(runtime::find_current_build(*config), (Build { "2.0.0", installed }));
    EXPECT_EQ(folder_names(home.data_folder()), (std::vector<std::string> { "current-windows.json", "versions" }));
}
