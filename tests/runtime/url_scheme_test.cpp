#include "runtime/url_scheme.hpp"

#include "platform/url_handler.hpp"
#include "support/captured_output.hpp"
#include "support/reg_stand_in.hpp"
#include "support/test_environment.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using test_support::install_reg_stand_in;
using test_support::logged_reg_runs;
using test_support::ScopedEnvironmentVariable;
using test_support::ScratchFolder;
using test_support::TemporaryHome;

namespace {

std::vector<std::string> expected_runs()
{
    // The registered command names the running test binary, read from /proc/self/exe, quoted and
    // followed by the "%1" placeholder for the URL.
    std::string const launcher = std::filesystem::read_symlink("/proc/self/exe").native();
    // Each entry is one run, with every argument wrapped in angle brackets: the default value
    // (/ve) holding the description, then an empty "URL Protocol" value, then the open command,
    // each forced with /f.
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
    install_reg_stand_in(scratch / "Windows", scratch / "reg.log");
    ScopedEnvironmentVariable system_root("SystemRoot", (scratch / "Windows").native());

    runtime::register_url_scheme();
    EXPECT_EQ(logged_reg_runs(scratch / "reg.log"), expected_runs());
}

TEST(UrlScheme, AFailingRunDoesNotStopTheOthers)
{
    ScratchFolder scratch;
    install_reg_stand_in(scratch / "Windows", scratch / "reg.log", "1 2");
    ScopedEnvironmentVariable system_root("SystemRoot", (scratch / "Windows").native());

    runtime::register_url_scheme();
    EXPECT_EQ(logged_reg_runs(scratch / "reg.log"), expected_runs());
}

TEST(UrlScheme, WithoutSystemRootTheDesktopGetsTheLauncherAndRegRunsNot)
{
    // A reg.exe where an empty SystemRoot would lead, relative to the current
    // folder, must not run either.
    TemporaryHome home;
    ScratchFolder scratch;
    install_reg_stand_in(scratch.path(), scratch / "reg.log");
    ScopedEnvironmentVariable system_root("SystemRoot", std::nullopt);
    auto const previous_folder = std::filesystem::current_path();
    std::filesystem::current_path(scratch.path());

    runtime::register_url_scheme();
    // The previous folder is restored before any check, so later tests see the original current
    // folder.
    std::filesystem::current_path(previous_folder);
    EXPECT_TRUE(logged_reg_runs(scratch / "reg.log").empty());

    std::string const launcher = std::filesystem::read_symlink("/proc/self/exe").native();
    std::string const entry
        = test_support::read_file(home.data_home() / "applications" / std::string(runtime::DESKTOP_ENTRY));
    // The Exec line must hold the launcher exactly as desktop_exec_argument formats it, followed
    // by the %u field code for one URL.
    EXPECT_NE(entry.find("\nExec=" + platform::desktop_exec_argument(launcher) + " %u\n"), std::string::npos) << entry;
    auto const query = test_support::run_captured("/usr/bin/xdg-mime", { "query", "default", "x-scheme-handler/zarvo2" });
    // xdg-mime must report this desktop entry as the default handler for the scheme.
    EXPECT_EQ(query.standard_output, std::string(runtime::DESKTOP_ENTRY) + "\n");
}

TEST(UrlScheme, ARegThatCannotStartIsSkippedSilently)
{
    ScratchFolder scratch;
    install_reg_stand_in(scratch / "Windows", scratch / "reg.log");
    std::filesystem::permissions(scratch / "Windows/System32/reg.exe", std::filesystem::perms::owner_read);
    ScopedEnvironmentVariable system_root("SystemRoot", (scratch / "Windows").native());

    runtime::register_url_scheme();
    EXPECT_TRUE(logged_reg_runs(scratch / "reg.log").empty());
}
