// The whole update road under faults: downloads that break in each way a
// connection can break, a digest that does not match, a disk that fills up
// while unpacking, and a launcher killed at random moments of an install.
// After each, the installed build is intact and still starts, nothing of the
// failed update is left (but what a killed process could not clean up), and
// the next update succeeds.
#include "runtime/build_record.hpp"
#include "runtime/game_start.hpp"
#include "runtime/installed_builds.hpp"
#include "runtime/launch_flow.hpp"
#include "runtime/manifest.hpp"
#include "runtime/sha256.hpp"
#include "support/archive_builders.hpp"
#include "support/child_processes.hpp"
#include "support/https_test_server.hpp"
#include "support/reg_stand_in.hpp"
#include "support/resource_limits.hpp"
#include "support/system_call_trace.hpp"
#include "support/test_environment.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using platform::Path;
using runtime::Build;
using runtime::LauncherConfig;
using test_support::FileSizeLimit;
using test_support::folder_names;
using test_support::HttpsTestServer;
using test_support::ScopedEnvironmentVariable;
using test_support::ScratchFolder;
using test_support::TemporaryHome;

namespace {

std::string const CHECKING = "Checking for game updates…";
std::string const DOWNLOADING = "Downloading game update…";
std::string const INSTALLING = "Installing verified game update…";
std::string const STARTING = "Starting ZARVO 2…";
std::string const FALLING_BACK = "Update unavailable. Starting installed version…";

std::string const INSTALLED = "1.2.3";
std::string const OFFERED = "1.3.0";

std::string sha256_of(std::string const& bytes)
{
    runtime::Sha256 digest;
    digest.update(std::as_bytes(std::span(bytes.data(), bytes.size())));
    return digest.finish_text();
}

// Bytes that do not compress, so that the archive is large enough for a cut
// in the middle and for a kill to land inside the download or the unpacking.
std::string random_bytes(size_t count)
{
    std::mt19937 generator(12345);
    std::string bytes(count, '\0');
    for (auto& byte : bytes)
        byte = static_cast<char>(generator() & 0xFF);
    return bytes;
}

// A tmpfs of `bytes` mounted over `folder` in a mount namespace of this
// thread's own, so that the mount never shows outside this process and ends
// with it at the latest. Needs CAP_SYS_ADMIN; mounted() tells.
class SmallDisk {
public:
    SmallDisk(Path folder, size_t bytes)
        : m_folder(std::move(folder))
    {
        std::string const options = "size=" + std::to_string(bytes);
        m_mounted = ::unshare(CLONE_NEWNS) == 0 && ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
            && ::mount("tmpfs", m_folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~SmallDisk()
    {
        if (m_mounted)
            ::umount2(m_folder.c_str(), MNT_DETACH);
    }
    SmallDisk(SmallDisk const&) = delete;
    SmallDisk& operator=(SmallDisk const&) = delete;

    [[nodiscard]] bool mounted() const { return m_mounted; }

private:
    Path m_folder;
    bool m_mounted = false;
};

// The launch flow against the local update server, with a home of its own, a
// stand-in reg.exe and fake games. Build 1.2.3 is installed and current; the
// server offers 1.3.0, built exactly like it: the fake game and a level file.
class UpdateFaults : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_files = std::make_unique<ScratchFolder>();
        s_game = std::make_unique<std::string>(test_support::read_file(test_support::test_program("fake_game")));
        s_level = std::make_unique<std::string>(random_bytes(1 << 20));
        test_support::write_zip(s_files->path() / "game.zip",
            { { "zarvo2.exe", *s_game, 0100755 }, { "data/", "" }, { "data/level.pak", *s_level } });
        // Small to download, large to unpack.
        test_support::write_zip(s_files->path() / "roomy.zip",
            { { "zarvo2.exe", *s_game, 0100755 }, { "data/level.pak", std::string(8 << 20, '\0') } });
        s_server = std::make_unique<HttpsTestServer>(s_files->path());
    }

    static void TearDownTestSuite()
    {
        s_server.reset();
        s_files.reset();
    }

    void SetUp() override
    {
        test_support::install_reg_stand_in(scratch / "Windows", scratch / "reg.log");
        install_current();
    }

    static std::string archive_digest(std::string const& archive)
    {
        return sha256_of(test_support::read_file(s_files->path() / archive));
    }

    static size_t archive_size(std::string const& archive)
    {
        return std::filesystem::file_size(s_files->path() / archive);
    }

    LauncherConfig config() const
    {
        auto loaded = runtime::load_config(std::nullopt);
        EXPECT_TRUE(loaded) << loaded.error().chain_text();
        EXPECT_EQ(loaded->data_folder, home.data_folder());
        return std::move(*loaded);
    }

    Path data_folder() const { return home.data_folder(); }
    Path versions() const { return data_folder() / "versions"; }
    Path record() const { return data_folder() / "current-windows.json"; }
    Path game_of(std::string const& version) const { return versions() / version / "zarvo2.exe"; }
    Build build_of(std::string const& version) const { return { version, versions() / version }; }

    // Installs 1.2.3 as the archive would and records it as current.
    void install_current() const
    {
        std::filesystem::create_directories(versions() / INSTALLED / "data");
        std::filesystem::copy_file(test_support::test_program("fake_game"), game_of(INSTALLED));
        test_support::write_file(versions() / INSTALLED / "data/level.pak", *s_level);
        auto written = runtime::write_current_build(config(), build_of(INSTALLED));
        ASSERT_TRUE(written) << written.error().chain_text();
    }

    // Offers 1.3.0 with the archive at `archive_path` (below /files/, with
    // the server's fault options) and `digest`. The manifest's response goes
    // on for `manifest_excess` bytes past its Content-Length.
    void offer(std::string const& archive_path, std::string const& digest, size_t manifest_excess = 0)
    {
        std::string const name = "manifest-" + std::to_string(++m_offers) + ".json";
        std::string const manifest = R"({"version":")" + OFFERED + R"(","platform":"windows-x86_64","url":")"
            + s_server->url("/files/" + archive_path) + R"(","sha256":")" + digest + R"(","executable":"zarvo2.exe"})";
        test_support::write_file(s_files->path() / name, manifest);
        std::string const query = manifest_excess ? "?send=" + std::to_string(manifest.size() + manifest_excess) : "";
        manifest_variable.reset();
        manifest_variable.emplace(runtime::MANIFEST_URL_VARIABLE, s_server->url("/files/" + name + query));
    }

    platform::Result<platform::Process> launch()
    {
        statuses.clear();
        std::filesystem::remove(report_path());
        return runtime::prepare_and_launch(config(), std::nullopt, std::nullopt,
            [this](std::string_view text) { statuses.emplace_back(text); });
    }

    // The flow gave back the game at `executable`, still running. Ends it.
    void expect_running(platform::Result<platform::Process>& game, Path const& executable) const
    {
        ASSERT_TRUE(game) << game.error().chain_text();
        auto running = game->try_wait();
        (void)game->terminate();
        (void)game->wait();
        ASSERT_TRUE(running);
        EXPECT_FALSE(*running) << "the game had ended";
        ASSERT_TRUE(std::filesystem::exists(report_path())) << "no game started";
        EXPECT_EQ(test_support::read_start_report(report_path()).program, executable.native());
    }

    // A build folder holds exactly what the archive brings, byte for byte.
    void expect_complete(std::string const& version) const
    {
        SCOPED_TRACE("build " + version);
        Path const folder = versions() / version;
        ASSERT_EQ(folder_names(folder), (std::vector<std::string> { "data", "zarvo2.exe" }));
        EXPECT_EQ(folder_names(folder / "data"), std::vector<std::string> { "level.pak" });
        EXPECT_TRUE(test_support::read_file(folder / "zarvo2.exe") == *s_game) << "the game executable differs";
        EXPECT_TRUE(test_support::read_file(folder / "data/level.pak") == *s_level) << "the level differs";
    }

    // After a failed update: 1.2.3 alone, whole, still current, and nothing
    // else of the update left.
    void expect_installed_build_intact(std::string const& record_before) const
    {
        EXPECT_EQ(folder_names(data_folder()), (std::vector<std::string> { "current-windows.json", "versions" }));
        EXPECT_EQ(folder_names(versions()), std::vector<std::string> { INSTALLED });
        expect_complete(INSTALLED);
        EXPECT_EQ(test_support::read_file(record()), record_before);
    }

    // The names in the data folder that begin ".tmp".
    std::vector<std::string> temporary_names() const
    {
        auto names = folder_names(data_folder());
        std::erase_if(names, [](std::string const& name) { return !name.starts_with(".tmp"); });
        return names;
    }

    Path report_path() const { return scratch / "report"; }

    static inline std::unique_ptr<ScratchFolder> s_files;
    static inline std::unique_ptr<HttpsTestServer> s_server;
    static inline std::unique_ptr<std::string> s_game;
    static inline std::unique_ptr<std::string> s_level;

    TemporaryHome home;
    ScratchFolder scratch;
    ScopedEnvironmentVariable trust { "SSL_CERT_FILE", s_server->ca_file().native() };
    ScopedEnvironmentVariable system_root { "SystemRoot", (scratch / "Windows").native() };
    ScopedEnvironmentVariable report_variable { "ZARVO2_FAKE_GAME_REPORT", report_path().native() };
    // Games that a killed launcher started end by themselves.
    ScopedEnvironmentVariable lifetime { "ZARVO2_FAKE_GAME_LIFETIME_MS", "5000" };
    ScopedEnvironmentVariable no_exit { "ZARVO2_FAKE_GAME_EXIT", std::nullopt };
    std::optional<ScopedEnvironmentVariable> manifest_variable;
    std::vector<std::string> statuses;

private:
    int m_offers = 0;
};

}

TEST_F(UpdateFaults, BrokenDownloadsFallBackToTheInstalledBuildOrFailWithTheirOwnText)
{
    size_t const size = archive_size("game.zip");
    std::string const half = std::to_string(size / 2);
    std::string const digest = archive_digest("game.zip");
    struct Case {
        std::string fault;
        std::string archive_path;
        std::string digest;
        std::string error;
        size_t manifest_excess = 0;
    };
    Case const cases[] = {
        { "connection reset in the middle of the body", "game.zip?reset_at=" + half, digest,
            "Recv failure: Connection reset by peer" },
        { "body cut short", "game.zip?send=" + half, digest,
            "transfer closed with " + std::to_string(size - size / 2) + " bytes remaining to read" },
        { "digest of other bytes", "game.zip", archive_digest("roomy.zip"),
            "The downloaded update failed its SHA-256 check" },
        // The manifest is cut to its Content-Length, but the bytes after it
        // wait on the connection that the archive request reuses, and are
        // read as that request's response.
        { "manifest longer than its Content-Length", "game.zip", digest,
            "The update server is unavailable: Received HTTP/0.9 when not allowed", 5000 },
    };
    for (auto const& entry : cases) {
        SCOPED_TRACE(entry.fault);
        offer(entry.archive_path, entry.digest, entry.manifest_excess);

        // With an installed build, that build starts in place of the update.
        std::string const record_before = test_support::read_file(record());
        auto game = launch();
        expect_running(game, game_of(INSTALLED));
        EXPECT_EQ(statuses, (std::vector<std::string> { CHECKING, DOWNLOADING, FALLING_BACK }));
        expect_installed_build_intact(record_before);

        // Without one, the update error is the flow's result, as it is.
        std::filesystem::remove_all(data_folder());
        auto failed = launch();
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().chain_text(), entry.error);
        EXPECT_EQ(statuses, (std::vector<std::string> { CHECKING, DOWNLOADING }));
        EXPECT_EQ(folder_names(data_folder()), std::vector<std::string> { "versions" });
        EXPECT_EQ(folder_names(versions()), std::vector<std::string> {});
        install_current();
    }
}

TEST_F(UpdateFaults, ArchiveLongerThanItsContentLengthIsCutToItAndInstalled)
{
    offer("game.zip?send=" + std::to_string(archive_size("game.zip") + 5000), archive_digest("game.zip"));

    auto game = launch();
    expect_running(game, game_of(OFFERED));
    EXPECT_EQ(statuses, (std::vector<std::string> { CHECKING, DOWNLOADING, INSTALLING, STARTING }));
    EXPECT_EQ(folder_names(versions()), (std::vector<std::string> { INSTALLED, OFFERED }));
    expect_complete(INSTALLED);
    expect_complete(OFFERED);
    EXPECT_EQ(runtime::find_current_build(config()), build_of(OFFERED));
    EXPECT_EQ(temporary_names(), std::vector<std::string> {});
}

// The one flow-level wait for the read time-out (about 30 s).
TEST_F(UpdateFaults, ServerSilentPastTheReadTimeOutFallsBackToTheInstalledBuild)
{
    std::string const record_before = test_support::read_file(record());
    offer("game.zip?stall_at=" + std::to_string(archive_size("game.zip") / 2) + "&stall=45",
        archive_digest("game.zip"));
    auto const started = std::chrono::steady_clock::now();
    auto game = launch();
    EXPECT_GE(std::chrono::steady_clock::now() - started, runtime::AGENT_READ_TIMEOUT);
    expect_running(game, game_of(INSTALLED));
    EXPECT_EQ(statuses, (std::vector<std::string> { CHECKING, DOWNLOADING, FALLING_BACK }));
    expect_installed_build_intact(record_before);
}

TEST_F(UpdateFaults, DiskFullWhileUnpackingFallsBackAndLeavesNoPartOfTheUpdate)
{
    // A small file system of its own for the data folder where this process
    // may mount one; otherwise a limit on the size of each file it writes.
    constexpr size_t ROOM = 4 << 20;
    std::filesystem::remove_all(data_folder());
    std::filesystem::create_directories(data_folder());
    SmallDisk disk(data_folder(), ROOM);
    std::optional<FileSizeLimit> file_size_limit;
    if (!disk.mounted())
        file_size_limit.emplace(ROOM);
    std::string const full_disk
        = disk.mounted() ? "No space left on device (os error 28)" : "File too large (os error 27)";
    install_current();
    offer("roomy.zip", archive_digest("roomy.zip"));

    std::string const record_before = test_support::read_file(record());
    auto game = launch();
    expect_running(game, game_of(INSTALLED));
    EXPECT_EQ(statuses, (std::vector<std::string> { CHECKING, DOWNLOADING, INSTALLING, FALLING_BACK }));
    expect_installed_build_intact(record_before);

    std::filesystem::remove_all(versions());
    std::filesystem::remove(record());
    auto failed = launch();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().chain_text(), full_disk);
    EXPECT_EQ(statuses, (std::vector<std::string> { CHECKING, DOWNLOADING, INSTALLING }));
    EXPECT_EQ(folder_names(data_folder()), std::vector<std::string> { "versions" });
    EXPECT_EQ(folder_names(versions()), std::vector<std::string> {});
}

namespace {

// The update_runner program with its output on a pipe, started through
// `wrapper` when one is given: a test program that runs the program it is
// given, and its arguments.
class RunningUpdater {
public:
    explicit RunningUpdater(std::vector<std::string> const& wrapper = {})
    {
        int output[2];
        if (::pipe2(output, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        std::vector<std::string> command;
        if (!wrapper.empty()) {
            command.push_back(test_support::test_program(wrapper.front()));
            command.insert(command.end(), wrapper.begin() + 1, wrapper.end());
        }
        command.push_back(test_support::test_program("update_runner"));
        m_pid = test_support::spawn_command(command, -1, output[1]);
        ::close(output[1]);
        m_output = output[0];
    }
    ~RunningUpdater()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            wait();
        }
        ::close(m_output);
    }
    RunningUpdater(RunningUpdater const&) = delete;
    RunningUpdater& operator=(RunningUpdater const&) = delete;

    std::string next_line() { return test_support::read_line_within(m_output, std::chrono::seconds(30)); }

    // Every line up to its last, "started" or an error. A runner that sends
    // neither in time is killed, not waited for.
    std::vector<std::string> lines_to_the_end()
    {
        std::vector<std::string> lines;
        try {
            do
                lines.push_back(next_line());
            while (lines.back() != "started" && !lines.back().starts_with("error: "));
        } catch (std::exception const& error) {
            ADD_FAILURE() << error.what();
            ::kill(m_pid, SIGKILL);
        }
        wait();
        return lines;
    }

    void wait()
    {
        test_support::wait_for_child(m_pid);
        m_pid = -1;
    }

    // Kills it and gives the last status it had sent by then. The pipe
    // holds every line written before the kill; the runner's own
    // children may still hold its other end, so nothing waits for its end.
    std::string kill()
    {
        ::kill(m_pid, SIGKILL);
        wait();
        ::fcntl(m_output, F_SETFL, O_NONBLOCK);
        std::string written;
        char buffer[4096];
        for (ssize_t count; (count = ::read(m_output, buffer, sizeof buffer)) > 0;)
            written.append(buffer, static_cast<size_t>(count));
        std::string last;
        for (size_t start = 0, end = written.find('\n'); end != std::string::npos;
             start = end + 1, end = written.find('\n', start))
            last = written.substr(start, end - start);
        return last;
    }

private:
    pid_t m_pid = -1;
    int m_output = -1;
};

// The launcher, started as a process of its own and killed with SIGKILL at a
// random moment of an update. Each instance runs a share of the trials, with
// its own seed, so that ctest can run them side by side.
class KilledDuringUpdate : public UpdateFaults, public testing::WithParamInterface<unsigned> {
protected:
    // A kill comes a random time after the runner has sent one of its
    // statuses (or after its start), within about the time that the next
    // step took in an undisturbed run.
    struct Phase {
        std::string after;
        std::chrono::microseconds lasts {};
    };

    // One undisturbed run: the phases between its statuses.
    std::vector<Phase> measure_undisturbed_run()
    {
        RunningUpdater runner;
        auto const started = std::chrono::steady_clock::now();
        std::vector<std::string> lines;
        std::vector<std::chrono::microseconds> moments { {} };
        try {
            do {
                lines.push_back(runner.next_line());
                moments.push_back(std::chrono::duration_cast<std::chrono::microseconds>(
                    std::chrono::steady_clock::now() - started));
            } while (lines.back() != "started" && !lines.back().starts_with("error: "));
            runner.wait();
        } catch (std::exception const& error) {
            // The runner's end kills it: it may hang where it stopped.
            ADD_FAILURE() << error.what();
        }
        EXPECT_EQ(lines, (std::vector<std::string> { CHECKING, DOWNLOADING, INSTALLING, STARTING, "started" }));
        std::vector<Phase> phases;
        for (size_t index = 0; index < lines.size(); ++index)
            phases.push_back({ index == 0 ? "" : lines[index - 1], moments[index + 1] - moments[index] });
        return phases;
    }

    // Starts the runner, waits for the status `after` (none: for nothing),
    // kills it `delay` later and gives the last status it had sent.
    std::string run_and_kill(std::string const& after, std::chrono::microseconds delay)
    {
        // A kill that lands in the leak check at the runner's exit leaves
        // LeakSanitizer scanning without the killed thread, which may then
        // report what only that thread still held.
        ScopedEnvironmentVariable no_leak_check("ASAN_OPTIONS", test_support::sanitizer_options_without_leak_check());
        RunningUpdater runner;
        std::string last = after;
        try {
            while (!after.empty() && runner.next_line() != after) {
            }
        } catch (std::exception const& error) {
            ADD_FAILURE() << "no status " << after << ": " << error.what();
        }
        std::this_thread::sleep_for(delay);
        std::string const later = runner.kill();
        return later.empty() ? last : later;
    }

    // What the killed launcher left: the record parses and names a complete
    // build, "versions" holds only complete builds and the list gives exactly
    // them, anything else is a temporary leftover, and the current build starts.
    void expect_usable_after_kill()
    {
        auto const recorded = runtime::deserialize_build(test_support::read_file(record()));
        ASSERT_TRUE(recorded) << "the record does not parse: " << test_support::read_file(record());
        EXPECT_TRUE(*recorded == build_of(INSTALLED) || *recorded == build_of(OFFERED)) << recorded->path;

        auto const in_versions = folder_names(versions());
        for (auto const& name : in_versions)
            expect_complete(name);
        std::vector<std::string> listed;
        for (auto const& build : runtime::list_installed_builds(config()))
            listed.push_back(build.version);
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(listed, in_versions);
        for (auto const& name : folder_names(data_folder()))
            EXPECT_TRUE(name == "versions" || name == "current-windows.json" || name.starts_with(".tmp")) << name;

        auto const current = runtime::find_current_build(config());
        ASSERT_EQ(current, *recorded);
        std::filesystem::remove(report_path());
        auto game = runtime::start_game(current->path / "zarvo2.exe", std::nullopt);
        expect_running(game, current->path / "zarvo2.exe");
    }

    // The next update check installs (or finds) 1.3.0 and records it. An
    // install first removes the leftovers of the killed run; without one
    // they stay as they were.
    void expect_next_update_succeeds()
    {
        auto const leftovers = temporary_names();
        statuses.clear();
        auto const config = this->config();
        auto built = runtime::run_update_check(config, runtime::find_current_build(config),
            [this](std::string_view text) { statuses.emplace_back(text); });
        ASSERT_TRUE(built) << built.error().chain_text();
        EXPECT_EQ(*built, build_of(OFFERED));
        EXPECT_TRUE(statuses == std::vector<std::string> { CHECKING }
            || statuses == (std::vector<std::string> { CHECKING, DOWNLOADING, INSTALLING }));
        EXPECT_EQ(folder_names(versions()), (std::vector<std::string> { INSTALLED, OFFERED }));
        expect_complete(INSTALLED);
        expect_complete(OFFERED);
        EXPECT_EQ(runtime::find_current_build(config), build_of(OFFERED));
        bool const installed = statuses.size() > 1;
        EXPECT_EQ(temporary_names(), installed ? std::vector<std::string> {} : leftovers);
    }
};

constexpr int TRIALS_PER_SEED = 10;

}

TEST_P(KilledDuringUpdate, LeavesCompleteBuildsAReadableRecordAndAStartableCurrentBuild)
{
    offer("game.zip", archive_digest("game.zip"));
    std::vector<Phase> const phases = measure_undisturbed_run();
    ASSERT_EQ(phases.size(), 5u);

    // Most kills fall while the update writes to the disk: the unpacking,
    // the publishing and the record, which together take a few milliseconds.
    // The game's start check is long and writes nothing, so only its
    // beginning is tried. The first trial kills the moment the download has
    // been verified, which leaves the update's temporary folder behind.
    std::mt19937 generator(GetParam());
    std::discrete_distribution<size_t> phase_of_kill({ 1, 1, 2, 5, 1 });
    std::map<std::string, int> last_status_at_kill;
    int trials_with_leftovers = 0;
    for (int trial = 0; trial < TRIALS_PER_SEED; ++trial) {
        std::filesystem::remove_all(data_folder());
        install_current();
        Phase const& phase = phases[trial == 0 ? 3 : phase_of_kill(generator)];
        auto const window = std::min<std::chrono::microseconds>(phase.lasts * 3 / 2, std::chrono::milliseconds(100));
        std::chrono::microseconds const delay(
            trial == 0 ? 0 : std::uniform_int_distribution<long>(0, window.count())(generator));
        SCOPED_TRACE("killed " + std::to_string(delay.count()) + " µs after \"" + phase.after + "\"");

        std::string const last_status = run_and_kill(phase.after, delay);
        SCOPED_TRACE("last status: " + last_status);
        ++last_status_at_kill[last_status.empty() ? "(none)" : last_status];
        if (!temporary_names().empty())
            ++trials_with_leftovers;
        expect_usable_after_kill();
        expect_next_update_succeeds();
    }
    // Otherwise nothing here showed that a leftover is harmless and goes.
    EXPECT_GT(trials_with_leftovers, 0);
    std::string summary;
    for (auto const& [status, count] : last_status_at_kill)
        summary += status + " ×" + std::to_string(count) + "; ";
    RecordProperty("last_status_at_kill", summary);
    RecordProperty("trials_with_leftovers", trials_with_leftovers);
}

INSTANTIATE_TEST_SUITE_P(Seeds, KilledDuringUpdate, testing::Values(1u, 2u, 3u),
    [](auto const& instance) { return "Seed" + std::to_string(instance.param); });

TEST_F(UpdateFaults, PublishesOnAFileSystemWithoutTheNoReplaceRename)
{
    offer("game.zip", archive_digest("game.zip"));
    RunningUpdater runner({ "refusing_system_calls", "no-replace-rename" });
    EXPECT_EQ(runner.lines_to_the_end(), (std::vector<std::string> { CHECKING, DOWNLOADING, INSTALLING, STARTING, "started" }));
    expect_complete(OFFERED);
    EXPECT_EQ(runtime::find_current_build(config()), build_of(OFFERED));
    EXPECT_EQ(temporary_names(), std::vector<std::string> {});
}

// Some file systems cannot flush (folders on FUSE and network mounts): the
// update goes on there. A write error that a flush reports fails the update
// before the build is published, and so does a file system that went
// read-only under the launcher, where the new build would never reach the disk.
TEST_F(UpdateFaults, FlushThatTheFileSystemCannotDoIsNoFailureButAWriteErrorIs)
{
    struct Case {
        int error;
        bool installs;
    };
    Case const cases[] = { { EINVAL, true }, { EOPNOTSUPP, true }, { EROFS, false }, { EIO, false }, { ENOSPC, false } };
    for (auto const& entry : cases) {
        std::string const error_text = platform::ErrorChain::from_os_error(entry.error).chain_text();
        SCOPED_TRACE(error_text);
        std::filesystem::remove_all(data_folder());
        install_current();
        std::string const record_before = test_support::read_file(record());
        offer("game.zip", archive_digest("game.zip"));

        RunningUpdater runner({ "refusing_system_calls", "flush:" + std::to_string(entry.error) });
        auto const lines = runner.lines_to_the_end();
        EXPECT_EQ(temporary_names(), std::vector<std::string> {});
        if (entry.installs) {
            EXPECT_EQ(lines, (std::vector<std::string> { CHECKING, DOWNLOADING, INSTALLING, STARTING, "started" }));
            expect_complete(OFFERED);
            EXPECT_EQ(runtime::find_current_build(config()), build_of(OFFERED));
            continue;
        }
        EXPECT_EQ(lines, (std::vector<std::string> { CHECKING, DOWNLOADING, INSTALLING, FALLING_BACK, "started" }));
        expect_installed_build_intact(record_before);

        std::filesystem::remove_all(data_folder());
        RunningUpdater without_build({ "refusing_system_calls", "flush:" + std::to_string(entry.error) });
        EXPECT_EQ(without_build.lines_to_the_end().back(),
            "error: Could not publish the verified game: " + error_text);
    }
}

// The flow opens its libraries when it first needs them: one that cannot be
// loaded fails the update before any of the archive is asked for, the
// installed build starts, and without one the error names the library. The
// archive offered is not on the server: asking for it would fail otherwise.
TEST_F(UpdateFaults, LibraryThatCannotBeLoadedFailsTheUpdateBeforeTheDownloadAndTheInstalledBuildStarts)
{
    for (std::string const library : { ZARVO2_CURL_LIBRARY, ZARVO2_ZIP_LIBRARY }) {
        SCOPED_TRACE(library);
        ScratchFolder broken;
        test_support::write_file(broken / library, "not a shared library");
        ScopedEnvironmentVariable search_path("LD_LIBRARY_PATH", broken.path().native());
        offer("never-requested.zip", archive_digest("game.zip"));

        std::string const record_before = test_support::read_file(record());
        EXPECT_EQ(RunningUpdater().lines_to_the_end(), (std::vector<std::string> { CHECKING, FALLING_BACK, "started" }));
        expect_installed_build_intact(record_before);

        std::filesystem::remove_all(data_folder());
        auto const lines = RunningUpdater().lines_to_the_end();
        ASSERT_FALSE(lines.empty());
        EXPECT_TRUE(lines.back().starts_with("error: "));
        EXPECT_NE(lines.back().find("Could not load " + library + ": "), std::string::npos) << lines.back();
        EXPECT_EQ(test_support::folder_names(data_folder()), std::vector<std::string> {}) << "the update left files";
        install_current();
    }
}

TEST_F(UpdateFaults, TwoLaunchersUpdatingAtOnceBothSucceed)
{
    // The first one holds its temporary folder while its download stalls
    // halfway, long enough for the second to install meanwhile (also under
    // the sanitizers) and remove what nobody holds.
    offer("game.zip?stall_at=" + std::to_string(archive_size("game.zip") / 2) + "&stall=10", archive_digest("game.zip"));
    RunningUpdater first;
    EXPECT_EQ(first.next_line(), CHECKING);
    EXPECT_EQ(first.next_line(), DOWNLOADING);
    for (int wait = 0; wait < 200 && temporary_names().empty(); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    auto const held = temporary_names();
    ASSERT_EQ(held.size(), 1u);
    test_support::write_file(data_folder() / ".tmpKILLED/runtime/zarvo2.exe", "left by a killed launcher");

    offer("game.zip", archive_digest("game.zip"));
    RunningUpdater second;
    EXPECT_EQ(second.lines_to_the_end(), (std::vector<std::string> { CHECKING, DOWNLOADING, INSTALLING, STARTING, "started" }));
    EXPECT_EQ(temporary_names(), held) << "the first launcher's folder must stay, the abandoned one go";

    EXPECT_EQ(first.lines_to_the_end(), (std::vector<std::string> { INSTALLING, STARTING, "started" }));
    EXPECT_EQ(folder_names(versions()), (std::vector<std::string> { INSTALLED, OFFERED }));
    expect_complete(OFFERED);
    EXPECT_EQ(runtime::find_current_build(config()), build_of(OFFERED));
    EXPECT_EQ(temporary_names(), std::vector<std::string> {});
}

TEST_F(UpdateFaults, NewBuildAndRecordReachTheDiskBeforeAndAfterTheirRenames)
{
    offer("game.zip", archive_digest("game.zip"));
    test_support::SystemCallTrace trace(scratch / "calls", "fsync,syncfs,rename,renameat,renameat2",
        { test_support::test_program("update_runner").native() });
    auto const run = trace.finish();
    ASSERT_EQ(run.exit_status, 0) << run.standard_output << run.standard_error;

    using test_support::path_pattern;
    std::string const temporary = path_pattern(data_folder()) + R"(/\.tmp[A-Za-z0-9]{6})";
    size_t const published = trace.first(R"(renameat2\(AT_FDCWD[^,]*, ")" + temporary + R"(/runtime", AT_FDCWD[^,]*, ")"
        + path_pattern(versions() / OFFERED) + R"(", RENAME_NOREPLACE\))");
    ASSERT_LT(published, trace.size()) << "the build was never published" << trace.text();
    EXPECT_LT(trace.first(R"(syncfs\(\d+<)" + temporary + R"(/runtime>\))"), published)
        << "the unpacked files were not flushed before the build was published" << trace.text();
    EXPECT_LT(trace.first(R"(fsync\(\d+<)" + path_pattern(versions()) + R"(>\))", published), trace.size())
        << "the versions folder was not flushed after the build was published" << trace.text();

    size_t const recorded
        = trace.first(R"(rename\(")" + temporary + R"(", ")" + path_pattern(record()) + R"("\))", published);
    ASSERT_LT(recorded, trace.size()) << "the record was never replaced" << trace.text();
    EXPECT_LT(trace.first(R"(fsync\(\d+<)" + temporary + R"(>\))", published), recorded)
        << "the record was not flushed before it replaced the old one" << trace.text();
    EXPECT_LT(trace.first(R"(fsync\(\d+<)" + path_pattern(data_folder()) + R"(>\))", recorded), trace.size())
        << "the data folder was not flushed after the record was replaced" << trace.text();
}
