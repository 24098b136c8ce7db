#include "runtime/url_scheme.hpp"

#include "support/test_environment.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using test_support::ScopedEnvironmentVariable;
using test_support::ScratchFolder;

namespace {

// A stand-in reg.exe under a temporary SystemRoot: each run appends one line
// to the log, every argument in angle brackets. Runs listed in `failing_runs`
// (1-based) exit with 5 after logging.
void install_reg(platform::Path const& system_root, platform::Path const& log, std::string const& failing_runs = "")
{
    platform::Path const reg = system_root / "System32/reg.exe";
    test_support::write_file(reg,
        "#!/bin/sh\n"
        "run=$(( $(cat '" + log.native() + "' 2>/dev/null | wc -l) + 1 ))\n"
        "for argument in \"$@\"; do printf '<%s>' \"$argument\"; done >> '" + log.native() + "'\n"
        "echo >> '" + log.native() + "'\n"
        "case \" " + failing_runs + " \" in *\" $run \"*) exit 5;; esac\n"
        "exit 0\n");
    std::filesystem::permissions(reg, std::filesystem::perms::owner_all);
}

std::vector<std::string> logged_runs(platform::Path const& log)
{
    std::vector<std::string> runs;
    if (!std::filesystem::exists(log))
        return runs;
    std::string const contents = test_support::read_file(log);
    size_t start = 0;
    for (size_t end = contents.find('\n'); end != std::string::npos; end = contents.find('\n', start)) {
        runs.push_back(contents.substr(start, end - start));
        start = end + 1;
    }
    return runs;
}

std::vector<std::string> expected_runs()
{
    std::string const launcher = std::filesystem::read_symlink("/proc/self/exe").native();
    return {
        "<ADD><HKCU\\Software\\Classes\\zarvo2></ve></d><URL:ZARVO 2 Invite></f>",
        "<ADD><HKCU\\Software\\Classes\\zarvo2></v><URL Protocol></d><></f>",
        "<ADD><HKCU\\Software\\Classes\\zarvo2\\shell\\open\\command></ve></d><\"" + launcher + "\" \"%1\"></f>",
    };
}

}

TEST(UrlScheme, RunsRegThreeTimesInOrderWithExactArguments)
{
    ScratchFolder scratch;
    install_reg(scratch / "Windows", scratch / "reg.log");
    ScopedEnvironmentVariable system_root("SystemRoot", (scratch / "Windows").native());

    runtime::register_url_scheme();
    EXPECT_EQ(logged_runs(scratch / "reg.log"), expected_runs());
}

TEST(UrlScheme, AFailingRunDoesNotStopTheOthers)
{
    ScratchFolder scratch;
    install_reg(scratch / "Windows", scratch / "reg.log", "1 2");
    ScopedEnvironmentVariable system_root("SystemRoot", (scratch / "Windows").native());

    runtime::register_url_scheme();
    EXPECT_EQ(logged_runs(scratch / "reg.log"), expected_runs());
}

TEST(UrlScheme, NothingRunsWithoutSystemRoot)
{
    // A reg.exe where an empty SystemRoot would lead, relative to the current
    // folder, must not run either.
    ScratchFolder scratch;
    install_reg(scratch.path(), scratch / "reg.log");
    ScopedEnvironmentVariable system_root("SystemRoot", std::nullopt);
    auto const previous_folder = std::filesystem::current_path();
    std::filesystem::current_path(scratch.path());

    runtime::register_url_scheme();
    std::filesystem::current_path(previous_folder);
    EXPECT_TRUE(logged_runs(scratch / "reg.log").empty());
}

TEST(UrlScheme, ARegThatCannotStartIsSkippedSilently)
{
    ScratchFolder scratch;
    install_reg(scratch / "Windows", scratch / "reg.log");
    std::filesystem::permissions(scratch / "Windows/System32/reg.exe", std::filesystem::perms::owner_read);
    ScopedEnvironmentVariable system_root("SystemRoot", (scratch / "Windows").native());

    runtime::register_url_scheme();
    EXPECT_TRUE(logged_runs(scratch / "reg.log").empty());
}
