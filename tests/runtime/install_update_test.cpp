/*
 * Tests install_update end to end against a local HTTPS server that serves ZIP and gzip TAR
 * archives from one suite-wide scratch folder. Each test builds a manifest with manifest_for and
 * runs install through the fixture. The fixture records every status text and can forward it to a
 * per-test hook. Each test then checks the statuses, the error chain and what is left in the data
 * folder. Hooks on particular status texts let a test inspect or change the disk at a chosen
 * moment of the install.
 */
#include "runtime/install_update.hpp"

#include "platform/temporary.hpp"
#include "runtime/sha256.hpp"
#include "support/archive_builders.hpp"
#include "support/https_test_server.hpp"
#include "support/resource_limits.hpp"
#include "support/test_environment.hpp"

#include <cerrno>
#include <gtest/gtest.h>
#include <memory>

using platform::Path;
using runtime::ArchiveKind;
using runtime::install_update;
using runtime::LauncherConfig;
using runtime::Manifest;
using test_support::folder_names;
using test_support::HttpsTestServer;
using test_support::ScopedEnvironmentVariable;
using test_support::ScratchFolder;
using test_support::ZipItem;

namespace {

// Contents of the game executable in every archive; compared after an install to prove the
// published file came from the archive.
std::string const GAME_BYTES = "the game build";
// Deeper than the open-file limit that the test sets.
constexpr int DEEP_FOLDER_LEVELS = 300;
// Digest given to files the server does not hold, and set by hand to force a failed digest check.
std::string const WRONG_DIGEST(64, '0');

// Hashes the string's bytes as a byte span and returns the digest as text, so manifest_for can
// give each manifest the archive's real digest.
std::string sha256_of(std::string const& bytes)
{
    runtime::Sha256 digest;
    digest.update(std::as_bytes(std::span(bytes.data(), bytes.size())));
    return digest.finish_text();
}

// One local update server for the suite, serving these archives below /files/.
class InstallUpdate : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_files = std::make_unique<ScratchFolder>();
        Path const& files = s_files->path();
        // The success layout: the executable at the archive root plus one subfolder with a file.
        test_support::write_zip(files / "game.zip", { { "zarvo2.exe", GAME_BYTES }, { "data/level.txt", "1" } });
        // The executable exists, but only under build/, so an archive holding it anywhere but the
        // root must still fail.
        test_support::write_zip(files / "nested.zip", { { "build/", "" }, { "build/zarvo2.exe", GAME_BYTES } });
        test_support::write_zip(files / "no-game.zip", { { "readme.txt", "nothing to run" } });
        std::vector<ZipItem> deep;
        std::string folder;
        // Each level appends "d/", giving entries d/, d/d/, and so on, the last being "d/"
        // repeated 300 times; the archive has folders only and no executable.
        for (int level = 0; level < DEEP_FOLDER_LEVELS; ++level) {
            folder += "d/";
            deep.push_back({ folder, "" });
        }
        test_support::write_zip(files / "deep.zip", deep);
        // Written through raw_zip so that it can hold an entry named "../escape", whose path
        // points above the folder it is unpacked into.
        test_support::write_file(files / "unsafe.zip",
            test_support::raw_zip(
                { { .name = "zarvo2.exe", .data = GAME_BYTES }, { .name = "../escape", .data = "x" } }));
        // The TAR has an explicit folder entry before the file inside it, matching the ZIP layout
        // after unpacking.
        test_support::write_tar_gz(files / "game.tar.gz",
            { { .path = "zarvo2.exe", .contents = GAME_BYTES },
                { .path = "data", .type = test_support::TarType::folder },
                { .path = "data/level.txt", .contents = "1" } });
        // Started only after every archive exists, since the server serves this folder.
        s_server = std::make_unique<HttpsTestServer>(files);
    }

    static void TearDownTestSuite()
    {
        // The server goes before the folder it serves.
        s_server.reset();
        s_files.reset();
    }

    // A manifest for a file the server holds, with that file's own digest.
    static Manifest manifest_for(std::string const& file, std::string const& url_suffix = "")
    {
        // A missing file still yields a manifest, so a download of it can fail on the server side,
        // as missing.zip does with a 404.
        std::string const digest = std::filesystem::exists(s_files->path() / file)
            ? sha256_of(test_support::read_file(s_files->path() / file))
            : WRONG_DIGEST;
        // The suffix goes after the file name, so "game.zip" with "?mirror=2" ends in .zip only
        // before the query.
        return { "1.2.3", "windows-x86_64", s_server->url("/files/" + file + url_suffix), digest, "zarvo2.exe" };
    }

    platform::Status install(Manifest const& manifest)
    {
        // Every status is stored before the hook runs, so a hook sees statuses already holding the
        // current text.
        return install_update(config, agent, manifest, target(), [this](std::string_view text) {
            statuses.emplace_back(text);
            if (on_status)
                on_status(text);
        });
    }

    Path data_folder() const { return config.data_folder; }
    Path versions() const { return data_folder() / "versions"; }
    Path target() const { return versions() / "1.2.3"; }

    // A failed install leaves the versions folder and nothing else of its own.
    void expect_only_versions_left(std::vector<std::string> const& in_versions = {}) const
    {
        // Only "versions" may remain, so any temporary folder of a failed install must have been
        // removed.
        EXPECT_EQ(folder_names(data_folder()), std::vector<std::string> { "versions" });
        EXPECT_EQ(folder_names(versions()), in_versions);
    }

    static inline std::unique_ptr<ScratchFolder> s_files;
    static inline std::unique_ptr<HttpsTestServer> s_server;

    ScratchFolder scratch;
    // Built per test from the server started in SetUpTestSuite, which gtest runs before any
    // fixture of the suite is constructed.
    ScopedEnvironmentVariable trust { "SSL_CERT_FILE", s_server->ca_file().native() };
    // Nothing of the data folder exists yet: the install makes it.
    LauncherConfig config = [this] {
        LauncherConfig made;
        // Several levels below scratch, so the install has to create the whole chain of folders.
        made.data_folder = scratch / "roaming/Zarvo2/launcher";
        return made;
    }();
    runtime::UpdateAgent agent = runtime::build_update_agent();
    std::vector<std::string> statuses;
    std::function<void(std::string_view)> on_status;
};

// Expected statuses when the install stops before unpacking.
std::vector<std::string> const DOWNLOAD_ONLY = { "Downloading game update…" };
// Expected statuses once the download passed and unpacking began.
std::vector<std::string> const DOWNLOAD_AND_INSTALL = { "Downloading game update…", "Installing verified game update…" };

}

TEST_F(InstallUpdate, PublishesTheBuildAndLeavesNothingElse)
{
    struct Case {
        std::string platform;
        std::string file;
        std::string url_suffix;
    };
    // A ZIP on Windows; elsewhere a TAR over gzip, or a ZIP named so before the query.
    Case const cases[] = {
        { "windows-x86_64", "game.zip", "" },
        { "linux-x86_64", "game.tar.gz", "" },
        { "linux-x86_64", "game.zip", "?mirror=2" },
    };
    // Once verified, the download sits nameless in one temporary folder directly
    // in the data folder.
    std::vector<std::string> while_installing;
    // Snapshots the data folder only at the install status, when the verified download exists but
    // nothing is published yet.
    on_status = [&](std::string_view text) {
        if (text != "Installing verified game update…")
            return;
        while_installing = folder_names(data_folder());
        for (auto const& name : while_installing) {
            if (name.starts_with(".tmp")) {
                EXPECT_EQ(folder_names(data_folder() / name), std::vector<std::string> {});
            }
        }
    };
    for (auto const& entry : cases) {
        SCOPED_TRACE(entry.file + entry.url_suffix + " for " + entry.platform);
        // Each case starts with no data folder at all, so no state carries over from the case
        // before.
        std::filesystem::remove_all(scratch / "roaming");
        statuses.clear();
        config.platform = entry.platform;
        Manifest manifest = manifest_for(entry.file, entry.url_suffix);
        // Matches the manifest's platform to the config; manifest_for always says windows-x86_64.
        manifest.platform = entry.platform;

        auto installed = install(manifest);
        ASSERT_TRUE(installed) << installed.error().chain_text();
        EXPECT_EQ(statuses, DOWNLOAD_AND_INSTALL);
        // Exactly two entries: the one temporary folder and versions.
        ASSERT_EQ(while_installing.size(), 2u);
        // ".tmp" plus six further characters gives the expected length of 10.
        EXPECT_TRUE(while_installing[0].starts_with(".tmp") && while_installing[0].size() == 10) << while_installing[0];
        EXPECT_EQ(while_installing[1], "versions");
        expect_only_versions_left({ "1.2.3" });
        EXPECT_EQ(folder_names(target()), (std::vector<std::string> { "data", "zarvo2.exe" }));
        EXPECT_EQ(test_support::read_file(target() / "zarvo2.exe"), GAME_BYTES);
    }
}

// Windows platforms always pick ZIP, whatever the URL. Elsewhere ZIP is picked only when the URL
// path, before any '?', ends exactly in ".zip". The match is case-sensitive, so ".ZIP", a trailing
// slash or ".zip" only in the query all pick TAR over gzip. "Windows-x86_64" with a capital letter
// is not treated as Windows.
TEST(UpdateArchiveKind, FollowsThePlatformThenTheUrlPathBeforeTheQuery)
{
    struct Case {
        char const* platform;
        char const* url;
        ArchiveKind kind;
    };
    Case const cases[] = {
        { "windows-x86_64", "https://example.com/game.tar.gz", ArchiveKind::zip },
        { "windows", "https://example.com/game", ArchiveKind::zip },
        { "linux-x86_64", "https://example.com/game.zip", ArchiveKind::zip },
        { "linux-x86_64", "https://example.com/game.zip?token=a.tar.gz", ArchiveKind::zip },
        { "linux-x86_64", "https://example.com/game.zip?", ArchiveKind::zip },
        { "linux-x86_64", "https://example.com/game.ZIP", ArchiveKind::tar_gzip },
        { "linux-x86_64", "https://example.com/game.tar.gz?name=game.zip", ArchiveKind::tar_gzip },
        { "linux-x86_64", "https://example.com/game.zip/", ArchiveKind::tar_gzip },
        { "Windows-x86_64", "https://example.com/game.tar.gz", ArchiveKind::tar_gzip },
        { "", "https://example.com/game.tgz", ArchiveKind::tar_gzip },
    };
    for (auto const& entry : cases)
        EXPECT_EQ(runtime::update_archive_kind(entry.platform, entry.url), entry.kind)
            << entry.platform << " " << entry.url;
}

TEST_F(InstallUpdate, FailedDownloadStopsBeforeInstalling)
{
    // The real archive with a digest that cannot match it.
    Manifest mismatched = manifest_for("game.zip");
    mismatched.sha256 = WRONG_DIGEST;
    Manifest const missing = manifest_for("missing.zip");
    struct Case {
        Manifest manifest;
        std::string last_message;
    };
    // Only the last message of each chain is compared; for the 404 it is the URL followed by ":
    // status code 404".
    Case const cases[] = {
        { mismatched, "The downloaded update failed its SHA-256 check" },
        { missing, missing.url + ": status code 404" },
    };
    for (auto const& entry : cases) {
        SCOPED_TRACE(entry.manifest.url);
        statuses.clear();
        // Both fail after the download status and before the install status.
        auto installed = install(entry.manifest);
        ASSERT_FALSE(installed);
        EXPECT_EQ(installed.error().messages().back(), entry.last_message);
        EXPECT_EQ(statuses, DOWNLOAD_ONLY);
        expect_only_versions_left();
    }
}

TEST_F(InstallUpdate, ArchiveWithoutTheGameAtItsRootPublishesNothing)
{
    // Both archives download and verify, so failure comes only after the install status.
    for (std::string const file : { "no-game.zip", "nested.zip" }) {
        SCOPED_TRACE(file);
        statuses.clear();
        auto installed = install(manifest_for(file));
        ASSERT_FALSE(installed);
        EXPECT_EQ(installed.error().messages(),
            std::vector<std::string> { "The archive did not contain the game executable" });
        EXPECT_EQ(statuses, DOWNLOAD_AND_INSTALL);
        expect_only_versions_left();
    }
}

TEST_F(InstallUpdate, FolderTreeDeeperThanTheOpenFileLimitIsRemovedAfterwards)
{
    // Caps open files at 64 while the install runs; the 300-level tree must still be removed,
    // which expect_only_versions_left confirms.
    test_support::ResourceLimit open_files(RLIMIT_NOFILE, 64);
    auto installed = install(manifest_for("deep.zip"));
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().chain_text(), "The archive did not contain the game executable");
    expect_only_versions_left();
}

TEST_F(InstallUpdate, AbandonedUpdateFoldersGoBeforeAnInstallButThoseInUseStay)
{
    // One left by a launcher that was killed, one of a launcher that still runs.
    test_support::write_file(data_folder() / ".tmpKILLED/runtime/data/level.pak", "left behind");
    std::filesystem::create_directories(data_folder());
    // Held open until the test ends; the install must keep this folder and remove .tmpKILLED.
    auto in_use = platform::TemporaryFolder::create_in(data_folder());
    ASSERT_TRUE(in_use);
    test_support::write_file(in_use->path() / "download", "in use");

    auto installed = install(manifest_for("game.zip"));
    ASSERT_TRUE(installed) << installed.error().chain_text();
    EXPECT_EQ(folder_names(data_folder()),
        (std::vector<std::string> { in_use->path().filename().native(), "versions" }));
    EXPECT_EQ(test_support::read_file(in_use->path() / "download"), "in use");
}

TEST_F(InstallUpdate, UnpackingErrorIsPassedOnUnchanged)
{
    // The unpacker's own error for the same bytes.
    ScratchFolder unpack;
    auto archive = platform::File::open_for_reading(s_files->path() / "unsafe.zip");
    ASSERT_TRUE(archive);
    // The extractor's own error for unsafe.zip, unpacked straight into a scratch folder, is the
    // expected error of the install below.
    auto const unpacked = runtime::extract_archive(std::move(*archive), unpack.path(), ArchiveKind::zip);
    ASSERT_FALSE(unpacked);

    auto installed = install(manifest_for("unsafe.zip"));
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().messages(), unpacked.error().messages());
    EXPECT_EQ(statuses, DOWNLOAD_AND_INSTALL);
    expect_only_versions_left();
    // No file named escape appeared above the data folder.
    EXPECT_FALSE(std::filesystem::exists(scratch / "roaming/Zarvo2/escape"));
}

TEST_F(InstallUpdate, BuildPublishedBySomeoneElseMeanwhileCountsAsInstalled)
{
    // Another launcher finishes the same version while this one downloads.
    on_status = [this](std::string_view text) {
        // The target build appears after the download starts and before publishing, so the install
        // meets an existing build at publish time.
        if (text == "Downloading game update…")
            test_support::write_file(target() / "zarvo2.exe", "their copy");
    };
    auto installed = install(manifest_for("game.zip"));
    ASSERT_TRUE(installed) << installed.error().chain_text();
    EXPECT_EQ(statuses, DOWNLOAD_AND_INSTALL);
    expect_only_versions_left({ "1.2.3" });
    // Their build stays as it was; the unpacked copy went with the temporary folder.
    EXPECT_EQ(folder_names(target()), std::vector<std::string> { "zarvo2.exe" });
    EXPECT_EQ(test_support::read_file(target() / "zarvo2.exe"), "their copy");
}

TEST_F(InstallUpdate, TargetFolderWithoutTheGameIsNeverReplaced)
{
    // Also an empty folder, which a plain rename on this system would replace.
    for (auto const& contents : { std::vector<std::string> {}, std::vector<std::string> { "notes.txt" } }) {
        SCOPED_TRACE(contents.size());
        std::filesystem::remove_all(scratch / "roaming");
        std::filesystem::create_directories(target());
        for (auto const& name : contents)
            test_support::write_file(target() / name, "kept");

        auto installed = install(manifest_for("game.zip"));
        ASSERT_FALSE(installed);
        // The install fails with EEXIST, and the error text carries the system's own wording and
        // number.
        EXPECT_EQ(installed.error().chain_text(), "Could not publish the verified game: File exists (os error 17)");
        EXPECT_EQ(installed.error().os_error_code(), EEXIST);
        expect_only_versions_left({ "1.2.3" });
        // The existing folder's contents are left exactly as they were.
        EXPECT_EQ(folder_names(target()), contents);
    }
}

TEST_F(InstallUpdate, VersionsFolderThatCannotBeMadeFailsWithTheSystemError)
{
    // A file at the versions path makes creating that folder fail.
    test_support::write_file(versions(), "a file in the way");
    auto installed = install(manifest_for("game.zip"));
    ASSERT_FALSE(installed);
    // A single message carrying an OS error code, and only the download status: creating versions
    // is the step that failed, after the download and before the install status.
    EXPECT_EQ(installed.error().messages().size(), 1u);
    EXPECT_TRUE(installed.error().os_error_code().has_value());
    EXPECT_EQ(statuses, DOWNLOAD_ONLY);
    EXPECT_EQ(folder_names(data_folder()), std::vector<std::string> { "versions" });
    // The file in the way is not replaced.
    EXPECT_EQ(test_support::read_file(versions()), "a file in the way");
}
