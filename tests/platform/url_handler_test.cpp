#include "platform/url_handler.hpp"

#include "support/captured_output.hpp"
#include "support/test_environment.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

using platform::Path;
using test_support::ScopedEnvironmentVariable;
using test_support::ScratchFolder;
using test_support::TemporaryHome;

namespace {

constexpr char const* XDG_MIME = "/usr/bin/xdg-mime";
constexpr char const* GIO = "/usr/bin/gio";
constexpr char const* MIME_TYPE = "x-scheme-handler/zarvo2";
constexpr char const* ENTRY = "zarvo2-launcher.desktop";

TEST(DesktopExecArgument, QuotesAndEscapesByTheDesktopEntryRules)
{
    struct Case {
        std::string_view argument;
        std::string_view exec;
    };
    Case const cases[] = {
        { "/opt/zarvo2/zarvo2-launcher", "/opt/zarvo2/zarvo2-launcher" },
        { "/opt/my games/launcher", R"("/opt/my games/launcher")" },
        // A double quote, a backslash, a dollar sign and a backtick are
        // escaped inside the quotes, and each backslash once more for the
        // key's value.
        { R"(/a "b"/c)", R"("/a \\"b\\"/c")" },
        { R"(/a\b)", R"("/a\\\\b")" },
        { "/a$HOME/b", R"("/a\\$HOME/b")" },
        { "/a`b`", R"("/a\\`b\\`")" },
        { "/it's", R"("/it's")" },
        { "/100%/x", "/100%%/x" },
        { "/a b/100%", R"("/a b/100%%")" },
        { "/a\nb", R"("/a\nb")" },
        { "", R"("")" },
    };
    for (Case const& c : cases)
        EXPECT_EQ(platform::desktop_exec_argument(c.argument), c.exec) << testing::PrintToString(std::string(c.argument));
}

TEST(WithDefaultApplication, ReplacesOrAddsTheOneLineAndKeepsTheRest)
{
    struct Case {
        char const* name;
        std::string_view list;
        std::string_view updated;
    };
    Case const cases[] = {
        { "empty", "", "[Default Applications]\nx-scheme-handler/zarvo2=new.desktop\n" },
        { "other groups only", "[Added Associations]\ntext/plain=a.desktop;\n",
            "[Added Associations]\ntext/plain=a.desktop;\n\n[Default Applications]\n"
            "x-scheme-handler/zarvo2=new.desktop\n" },
        { "other defaults", "[Default Applications]\ntext/plain=a.desktop\n\n[Removed Associations]\nx=y\n",
            "[Default Applications]\nx-scheme-handler/zarvo2=new.desktop\ntext/plain=a.desktop\n\n"
            "[Removed Associations]\nx=y\n" },
        { "an older handler", "[Default Applications]\ntext/plain=a.desktop\nx-scheme-handler/zarvo2 = old.desktop;\n",
            "[Default Applications]\ntext/plain=a.desktop\nx-scheme-handler/zarvo2=new.desktop\n" },
        { "the same key in another group", "[Added Associations]\nx-scheme-handler/zarvo2=old.desktop;\n",
            "[Added Associations]\nx-scheme-handler/zarvo2=old.desktop;\n\n[Default Applications]\n"
            "x-scheme-handler/zarvo2=new.desktop\n" },
        { "a longer type", "[Default Applications]\nx-scheme-handler/zarvo2x=a.desktop",
            "[Default Applications]\nx-scheme-handler/zarvo2=new.desktop\nx-scheme-handler/zarvo2x=a.desktop\n" },
    };
    for (Case const& c : cases)
        EXPECT_EQ(platform::with_default_application(c.list, MIME_TYPE, "new.desktop"), c.updated) << c.name;
}

// A home of its own with the desktop's tools kept from the user's session.
class UrlHandler : public testing::Test {
protected:
    // A stand-in launcher in a folder whose name needs quoting: it writes
    // how many arguments it got and each in angle brackets.
    Path install_stand_in()
    {
        Path const program = scratch / "my \"games\" & it's $HOME/zarvo2 launcher";
        test_support::write_file(program,
            "#!/bin/sh\n"
            "{ echo \"$#\"; for argument in \"$@\"; do printf '<%s>' \"$argument\"; done; } > '"
                + (scratch / "report.part").native() + "'\n"
                + "mv '" + (scratch / "report.part").native() + "' '" + report().native() + "'\n");
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        return program;
    }

    platform::UrlHandler handler_for(Path const& program) const
    {
        return { "zarvo2", "ZARVO 2 Launcher", ENTRY, program };
    }

    static std::string query_default()
    {
        auto const run = test_support::run_captured(XDG_MIME, { "query", "default", MIME_TYPE });
        EXPECT_EQ(run.exit_status, 0) << run.standard_error;
        return run.standard_output;
    }

    [[nodiscard]] Path report() const { return scratch / "report"; }

    bool wait_for_report() const
    {
        auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!std::filesystem::exists(report()) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return std::filesystem::exists(report());
    }

    TemporaryHome home;
    ScratchFolder scratch;
    // A session bus that is not there: GLib neither reaches the user's own
    // nor starts one.
    ScopedEnvironmentVariable no_session_bus { "DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (scratch / "no-bus").native() };
    ScopedEnvironmentVariable local_files_only { "GIO_USE_VFS", "local" };
};

TEST_F(UrlHandler, TheDesktopOpensALinkWithTheProgramAndTheLinkAlone)
{
    Path const program = install_stand_in();
    auto registered = platform::register_url_handler(handler_for(program));
    ASSERT_TRUE(registered) << registered.error().chain_text();

    std::string const entry = test_support::read_file(home.data_home() / "applications" / ENTRY);
    EXPECT_NE(entry.find("\nMimeType=x-scheme-handler/zarvo2;\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nExec=" + platform::desktop_exec_argument(program.native()) + " %u\n"), std::string::npos)
        << entry;
    EXPECT_EQ(query_default(), std::string(ENTRY) + "\n");

    auto const opened = test_support::run_captured(GIO, { "open", "zarvo2://join/x" });
    ASSERT_EQ(opened.exit_status, 0) << opened.standard_error;
    ASSERT_TRUE(wait_for_report()) << "the launcher did not start";
    EXPECT_EQ(test_support::read_file(report()), "1\n<zarvo2://join/x>");
}

TEST_F(UrlHandler, WithoutAWorkingXdgMimeTheListIsWrittenDirectlyAndKeepsTheRest)
{
    test_support::write_file(home.config_home() / "mimeapps.list",
        "[Default Applications]\ntext/plain=editor.desktop\n[Added Associations]\nimage/png=viewer.desktop;\n");
    ScratchFolder tools;
    test_support::write_file(tools / "xdg-mime", "#!/bin/sh\nexit 3\n");
    std::filesystem::permissions(tools / "xdg-mime", std::filesystem::perms::owner_all);
    ScratchFolder no_tools;
    Path const program = install_stand_in();

    for (Path const& search_path : { tools.path(), no_tools.path() }) {
        SCOPED_TRACE(search_path.native());
        {
            ScopedEnvironmentVariable path("PATH", search_path.native());
            auto registered = platform::register_url_handler(handler_for(program));
            ASSERT_TRUE(registered) << registered.error().chain_text();
        }
        EXPECT_EQ(test_support::read_file(home.config_home() / "mimeapps.list"),
            "[Default Applications]\nx-scheme-handler/zarvo2=zarvo2-launcher.desktop\ntext/plain=editor.desktop\n"
            "[Added Associations]\nimage/png=viewer.desktop;\n");
        EXPECT_EQ(query_default(), std::string(ENTRY) + "\n");
    }
}

TEST_F(UrlHandler, WithoutAHomeNothingIsWritten)
{
    Path const program = install_stand_in();
    ScopedEnvironmentVariable no_home("HOME", std::nullopt);
    EXPECT_FALSE(platform::register_url_handler(handler_for(program)));
    EXPECT_FALSE(std::filesystem::exists(home.data_home() / "applications"));
}

}
