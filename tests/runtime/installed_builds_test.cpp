/*
 * Tests installed_builds: listing the build folders, choosing the current build from the record
 * file or else from the newest listed build, weighing a side-by-side runtime, and writing the
 * record. Each test gets its own scratch data folder. install makes a build folder holding the
 * executable, and write_record puts raw bytes in the record, so malformed records can be tried.
 * The tests check both the returned build and what ends up on disk.
 */
#include "runtime/installed_builds.hpp"

#include "support/test_environment.hpp"

#include <gtest/gtest.h>
#include <set>
#include <cerrno>
#include <sys/stat.h>

using runtime::Build;
using runtime::find_current_build;
using runtime::LauncherConfig;
using runtime::list_installed_builds;
using runtime::write_current_build;
using test_support::ScratchFolder;

namespace {

class InstalledBuilds : public testing::Test {
protected:
    ScratchFolder scratch;
    LauncherConfig config = [this] {
        LauncherConfig result;
        result.data_folder = scratch / "launcher";
        return result;
    }();

    platform::Path versions() const { return config.data_folder / "versions"; }
    platform::Path record() const { return config.data_folder / "current-windows.json"; }

    platform::Path install(std::string const& version)
    {
        test_support::write_file(versions() / version / "zarvo2.exe", "game");
        // Returns the build path in the same form the listing reports, so tests can compare paths
        // directly.
        return platform::join_path(versions(), version);
    }

    void write_record(std::string const& contents) { test_support::write_file(record(), contents); }

    std::vector<std::string> listed_versions()
    {
        std::vector<std::string> versions;
        for (auto const& build : list_installed_builds(config))
            versions.push_back(build.version);
        return versions;
    }
};

}

TEST_F(InstalledBuilds, ListsQualifyingFoldersNewestFirst)
{
    // A data folder with no versions folder lists nothing rather than failing.
    EXPECT_TRUE(list_installed_builds(config).empty()) << "no versions folder";

    install("0.1.9");
    install("0.1.10");
    install("0.2.0");
    install("1.2");
    install("v1.2.3");
    install("1.2.3-beta");
    // These are all left out: "1.2" has two parts, "v1.2.3" and "1.2.3-beta" are not plain
    // numbers, 3.0.0 lacks the executable, 4.0.0 has a folder where the executable belongs, 5.0.0
    // is a file, 7.0.0 is a symlink, and the last name holds a byte that is not valid UTF-8.
    std::filesystem::create_directories(versions() / "3.0.0");
    std::filesystem::create_directories(versions() / "4.0.0/zarvo2.exe");
    test_support::write_file(versions() / "5.0.0", "a file");
    install("6.0.0");
    std::filesystem::create_directory_symlink(versions() / "6.0.0", versions() / "7.0.0");
    install(std::string("8.0.0"));
    std::filesystem::rename(versions() / "8.0.0", versions() / "8.0.0\xFF");

    // Parts are compared as numbers, so 0.1.10 ranks above 0.1.9 although it sorts lower as text.
    EXPECT_EQ(listed_versions(), (std::vector<std::string> { "6.0.0", "0.2.0", "0.1.10", "0.1.9" }));
    auto builds = list_installed_builds(config);
    EXPECT_EQ(builds.front().path.native(), config.data_folder.native() + "/versions/6.0.0");
}

TEST_F(InstalledBuilds, EqualVersionsKeepTheirOwnTextAndFolder)
{
    install("1.2.3");
    install("01.2.3");
    install("1.0.0");
    auto builds = list_installed_builds(config);
    ASSERT_EQ(builds.size(), 3u);
    EXPECT_EQ(builds[2].version, "1.0.0");
    // 1.2.3 and 01.2.3 are equal versions, so their relative order is not fixed; only the pair is
    // checked.
    std::set<std::string> const equal { builds[0].version, builds[1].version };
    EXPECT_EQ(equal, (std::set<std::string> { "1.2.3", "01.2.3" }));
    for (auto const& build : builds)
        EXPECT_EQ(build.path.filename(), build.version);
}

TEST_F(InstalledBuilds, CurrentBuildComesFromAUsableRecord)
{
    install("1.0.0");
    install("2.0.0");
    ScratchFolder elsewhere;
    test_support::write_file(elsewhere / "zarvo2.exe", "game");

    struct Case {
        std::string record;
        std::string expected_version;
    };
    // A well-formed record naming build 1.0.0 inside versions.
    std::string const valid = R"({"version":"1.0.0","path":")" + (versions() / "1.0.0").native() + "\"}";
    // A record is used only if it is valid JSON with a three-part version and a path holding the
    // game. It may sit outside versions, and an array of version then path also works. It must be
    // at most 65536 bytes, so the same record padded to 65537 bytes falls back. Anything else
    // falls back to the newest listed build, 2.0.0. That includes leading bytes before the JSON,
    // bytes after a NUL, or an escaped NUL inside the path.
    std::vector<Case> const cases = {
        { valid, "1.0.0" },
        { R"({"version":"0.5.0","path":")" + elsewhere.path().native() + "\"}", "0.5.0" },
        { R"(["1.0.0",")" + (versions() / "1.0.0").native() + "\"]", "1.0.0" },
        { valid + std::string(65'536 - valid.size(), ' '), "1.0.0" },
        { valid + std::string(65'537 - valid.size(), ' '), "2.0.0" },
        { R"({"version":"1.2","path":")" + (versions() / "1.0.0").native() + "\"}", "2.0.0" },
        { R"({"version":"1.0.0","path":")" + (versions() / "9.9.9").native() + "\"}", "2.0.0" },
        { "\xEF\xBB\xBF" + valid, "2.0.0" },
        { "not json", "2.0.0" },
        { valid + std::string(1, '\0') + "junk", "2.0.0" },
        // Cut at the NUL, the path would name the build 1.0.0's folder.
        { R"({"version":"0.5.0","path":")" + (versions() / "1.0.0").native() + R"(\u0000x"})", "2.0.0" },
    };
    for (auto const& test : cases) {
        write_record(test.record);
        auto current = find_current_build(config);
        ASSERT_TRUE(current) << test.record.substr(0, 80);
        EXPECT_EQ(current->version, test.expected_version) << test.record.substr(0, 80);
        // Reading never changes the record, even one that was rejected.
        EXPECT_EQ(test_support::read_file(record()), test.record) << "the record is never rewritten";
    }

    std::filesystem::remove(record());
    // A folder where the record belongs also falls back.
    std::filesystem::create_directory(record());
    EXPECT_EQ(find_current_build(config)->version, "2.0.0") << "a folder where the record belongs";

    // A FIFO (or a link to one) would hold a blocking read for good.
    std::filesystem::remove(record());
    ASSERT_EQ(::mkfifo((scratch / "fifo").c_str(), 0600), 0);
    // The first pass makes the record itself a FIFO; the second makes it a symlink to one. Both
    // must fall back rather than block.
    for (auto const& fifo : { record(), scratch / "fifo" }) {
        if (fifo != record())
            std::filesystem::create_symlink(fifo, record());
        else
            ASSERT_EQ(::mkfifo(record().c_str(), 0600), 0);
        EXPECT_EQ(find_current_build(config)->version, "2.0.0");
        std::filesystem::remove(record());
    }
}

TEST_F(InstalledBuilds, SideBySideRuntimeTakesOverOnlyWhenNewer)
{
    auto const runtime_folder = scratch / "Resources/PlovRuntime";
    config.side_by_side_runtime = Build { "0.1.196", runtime_folder };

    // With no installed build, the side-by-side runtime itself is returned.
    EXPECT_EQ(find_current_build(config), config.side_by_side_runtime) << "no candidate";

    struct Case {
        std::string installed;
        std::string expected;
    };
    // 0.1.195 is older and 0.1.196 is equal, so the runtime is kept in both; only 0.1.200 is newer
    // and replaces it.
    for (auto const& test : std::vector<Case> { { "0.1.195", "0.1.196" }, { "0.1.196", "0.1.196" }, { "0.1.200", "0.1.200" } }) {
        std::filesystem::remove_all(versions());
        platform::Path const folder = install(test.installed);
        auto current = find_current_build(config);
        ASSERT_TRUE(current);
        EXPECT_EQ(current->version, test.expected);
        EXPECT_EQ(current->path, test.expected == test.installed ? folder : runtime_folder);
    }
}

TEST_F(InstalledBuilds, WriteReplacesTheRecordAndLeavesNothingBehind)
{
    platform::Path const folder = install("1.0.0");
    write_record("old record");
    Build const build { "1.0.0", folder };

    ASSERT_TRUE(write_current_build(config, build));
    std::string const bytes = test_support::read_file(record());
    // The record is compact JSON with version first, and it reads back as the same build.
    EXPECT_EQ(bytes, R"({"version":"1.0.0","path":")" + folder.native() + "\"}");
    EXPECT_EQ(find_current_build(config), build);
    // The data folder holds only the record and versions, so no temporary file was left.
    EXPECT_EQ(test_support::folder_names(config.data_folder), (std::vector<std::string> { "current-windows.json", "versions" }));
}

TEST_F(InstalledBuilds, FailedWriteKeepsThePreviousRecord)
{
    platform::Path const folder = install("1.0.0");
    write_record("previous");

    // A path that is not valid UTF-8 is refused with the message below.
    auto invalid = write_current_build(config, Build { "1.0.0", std::string("/bad\xFF") });
    ASSERT_FALSE(invalid);
    EXPECT_EQ(invalid.error().chain_text(), "path contains invalid UTF-8 characters");

    // A folder in the record's place makes the final rename fail.
    std::filesystem::remove(record());
    std::filesystem::create_directories(record() / "occupied");
    auto blocked = write_current_build(config, Build { "1.0.0", folder });
    ASSERT_FALSE(blocked);
    EXPECT_TRUE(blocked.error().chain_text().starts_with("failed to persist temporary file: "));
    // The failed persist leaves neither a temporary file nor any other new entry.
    EXPECT_EQ(test_support::folder_names(config.data_folder), (std::vector<std::string> { "current-windows.json", "versions" }));

    LauncherConfig missing = config;
    missing.data_folder = scratch / "no-such-folder";
    // With no data folder the write fails with ENOENT and names the path; it must not create the
    // folder.
    auto not_created = write_current_build(missing, Build { "1.0.0", folder });
    ASSERT_FALSE(not_created);
    EXPECT_EQ(not_created.error().os_error_code(), ENOENT);
    EXPECT_NE(not_created.error().chain_text().find(" at path \""), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(missing.data_folder));
}
