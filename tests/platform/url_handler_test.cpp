/*
 * Tests URL-scheme registration on a freedesktop desktop: the quoting of the program for a desktop
 * entry's Exec key, the pure edit of a mimeapps.list text, and full registration, checked by
 * asking xdg-mime and gio which program handles the scheme. The UrlHandler fixture gives each test
 * a temporary home and points the session bus and the system data and config folders at paths
 * inside its scratch folder, so only the files the test writes count. Changing PATH decides
 * whether registration can run an xdg-mime or must edit the list itself. Two tests run a helper
 * program, one under a system-call trace to check the order of file writes and one made to fail a
 * flush or a close.
 */
#include "platform/url_handler.hpp"

#include "support/captured_output.hpp"
#include "support/system_call_trace.hpp"
#include "support/test_environment.hpp"

#include <gtest/gtest.h>

#include <array>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

using platform::Path;
using test_support::ScopedEnvironmentVariable;
using test_support::ScratchFolder;
using test_support::TemporaryHome;

namespace {

// The tools are called by full path because many tests change PATH, and the queries must still
// reach the real tools.
constexpr char const* XDG_MIME = "/usr/bin/xdg-mime";
constexpr char const* GIO = "/usr/bin/gio";
// This must match the scheme given in handler_for, behind the "x-scheme-handler/" prefix.
constexpr char const* MIME_TYPE = "x-scheme-handler/zarvo2";
// This is both the entry's file name under the applications folder and the value written into the
// list.
constexpr char const* ENTRY = "zarvo2-launcher.desktop";

TEST(DesktopExecArgument, QuotesAndEscapesByTheDesktopEntryRules)
{
    struct Case {
        std::string_view argument;
        std::string_view exec;
    };
    // A path with no special characters stays bare, and a space forces quotes. A percent sign is
    // doubled even without quotes. Backslashes are escaped twice: for /a\b the quoting gives
    // /a\\b, and the key's value rule doubles that again to four. An empty argument becomes "" so
    // it is still an argument. A single quote is not special. A real newline is written as the two
    // characters backslash and n.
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
    // The cases show the rules. An absent key gets a new line at the start of the Default
    // Applications group, and if there is no such group one is appended after a blank line. An
    // existing key, even with spaces around the equals sign, is replaced where it stands. Keys in
    // other groups and a longer type that only starts with the key are left alone. A missing final
    // line end stays missing.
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
            "[Default Applications]\nx-scheme-handler/zarvo2=new.desktop\nx-scheme-handler/zarvo2x=a.desktop" },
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
        // The folder name holds a double quote, an ampersand, an apostrophe, $HOME and spaces, so
        // every quoting rule is exercised on the way to the shell.
        Path const program = scratch / "my \"games\" & it's $HOME/zarvo2 launcher";
        // The script writes report.part and then renames it to report, so wait_for_report never
        // sees a half-written report.
        test_support::write_file(program,
            "#!/bin/sh\n"
            "{ echo \"$#\"; for argument in \"$@\"; do printf '<%s>' \"$argument\"; done; } > '"
                + (scratch / "report.part").native() + "'\n"
                + "mv '" + (scratch / "report.part").native() + "' '" + report().native() + "'\n");
        // Without the execute bit the desktop could not start the script.
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        return program;
    }

    platform::UrlHandler handler_for(Path const& program) const
    {
        return { "zarvo2", "ZARVO 2 Launcher", ENTRY, program };
    }

    // A desktop entry that also declares the scheme, for lists to name.
    void install_other_entry(std::string const& name) const
    {
        // old.desktop and other.desktop are installed this way so that the names in the lists
        // refer to real entries; their Exec does nothing.
        test_support::write_file(home.data_home() / "applications" / name,
            "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=/bin/true %u\n"
            "MimeType=x-scheme-handler/zarvo2;\nNoDisplay=true\n");
    }

    // Registers with no xdg-mime to be found, so the list is edited here.
    platform::Status register_editing_the_list(Path const& program) const
    {
        // The folder is never created, so no xdg-mime can be found; the guard puts PATH back when
        // the call returns.
        ScopedEnvironmentVariable path("PATH", (scratch / "no-tools").native());
        return platform::register_url_handler(handler_for(program));
    }

    // The default application of the scheme as GLib answers, "" for none.
    static std::string glib_default()
    {
        auto const run = test_support::run_captured(GIO, { "mime", MIME_TYPE });
        EXPECT_EQ(run.exit_status, 0) << run.standard_error;
        // Only the first line of gio's output is read, and the name is taken from after the last
        // ": " in it; any other first line counts as no default.
        std::string const line = run.standard_output.substr(0, run.standard_output.find('\n'));
        if (!line.starts_with("Default application for "))
            return {};
        return line.substr(line.rfind(": ") + 2);
    }

    static std::string query_default()
    {
        auto const run = test_support::run_captured(XDG_MIME, { "query", "default", MIME_TYPE });
        EXPECT_EQ(run.exit_status, 0) << run.standard_error;
        // The answer keeps its line end, so callers compare it with ENTRY followed by "\n".
        return run.standard_output;
    }

    [[nodiscard]] Path report() const { return scratch / "report"; }

    bool wait_for_report() const
    {
        // Polling every 20 ms with a 20-second limit; because the report arrives by rename, its
        // existence means it is complete.
        auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!std::filesystem::exists(report()) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return std::filesystem::exists(report());
    }

    TemporaryHome home;
    // Members are built in declaration order, and the guards below use scratch's path, so scratch
    // must stay declared before them; they are destroyed in reverse, so the variables are restored
    // before the folders go.
    ScratchFolder scratch;
    // A session bus that is not there: GLib neither reaches the user's own
    // nor starts one.
    ScopedEnvironmentVariable no_session_bus { "DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (scratch / "no-bus").native() };
    // This keeps GIO on its local file backend.
    ScopedEnvironmentVariable local_files_only { "GIO_USE_VFS", "local" };
    // Neither the system's handlers nor a desktop's own list take part.
    ScopedEnvironmentVariable no_system_data { "XDG_DATA_DIRS", (scratch / "system").native() };
    ScopedEnvironmentVariable no_system_config { "XDG_CONFIG_DIRS", (scratch / "system").native() };
    ScopedEnvironmentVariable no_desktop { "XDG_CURRENT_DESKTOP", std::nullopt };
};

TEST_F(UrlHandler, TheDesktopOpensALinkWithTheProgramAndTheLinkAlone)
{
    Path const program = install_stand_in();
    // PATH is left as it is here, so registration can go through the real xdg-mime.
    auto registered = platform::register_url_handler(handler_for(program));
    ASSERT_TRUE(registered) << registered.error().chain_text();

    std::string const entry = test_support::read_file(home.data_home() / "applications" / ENTRY);
    EXPECT_NE(entry.find("\nMimeType=x-scheme-handler/zarvo2;\n"), std::string::npos) << entry;
    // The Exec line is the quoted program followed by %u, the code through which the desktop
    // passes the link.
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
    // There is no blank line between the groups, and that layout must come through the edit
    // unchanged.
    test_support::write_file(home.config_home() / "mimeapps.list",
        "[Default Applications]\ntext/plain=editor.desktop\n[Added Associations]\nimage/png=viewer.desktop;\n");
    ScratchFolder tools;
    // This xdg-mime always exits 3, so registration has to fall back to editing the list just as
    // it does when no tool is found.
    test_support::write_file(tools / "xdg-mime", "#!/bin/sh\nexit 3\n");
    std::filesystem::permissions(tools / "xdg-mime", std::filesystem::perms::owner_all);
    ScratchFolder no_tools;
    Path const program = install_stand_in();

    // The second pass starts from the list the first pass wrote, so the edit must also leave an
    // already updated list exactly as it is.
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

TEST_F(UrlHandler, GLibNamesTheProgramWhereverTheListHadTheKeyAndTheRestIsKept)
{
    struct Case {
        char const* name;
        std::string_view list;
        // What GLib names before the edit, to show that it reads this list.
        std::string_view before;
        std::string_view updated;
    };
    // In each case, before is the old.desktop or other.desktop that GLib reads, which is the last
    // line for the key in a Default Applications group. That line is the one replaced, and every
    // earlier one is dropped, down to leaving an empty group header. Comment lines do not count,
    // so before is empty and the new line goes first in the group with the comments kept. CRLF
    // line ends are used for the new line too. When the key is only in other groups, GLib names
    // the Added Associations entry. The final line gets a line end before the new group is
    // appended after a blank line.
    Case const cases[] = {
        { "a second key in the group",
            "[Default Applications]\nx-scheme-handler/zarvo2=other.desktop\ntext/plain=editor.desktop\n"
            "x-scheme-handler/zarvo2=old.desktop\n",
            "old.desktop",
            "[Default Applications]\ntext/plain=editor.desktop\nx-scheme-handler/zarvo2=zarvo2-launcher.desktop\n" },
        { "a second group of defaults",
            "[Default Applications]\nx-scheme-handler/zarvo2=other.desktop\n\n[Added Associations]\n"
            "image/png=viewer.desktop;\n\n[Default Applications]\nx-scheme-handler/zarvo2=old.desktop\n",
            "old.desktop",
            "[Default Applications]\n\n[Added Associations]\nimage/png=viewer.desktop;\n\n[Default Applications]\n"
            "x-scheme-handler/zarvo2=zarvo2-launcher.desktop\n" },
        { "leading spaces and tabs",
            "[Default Applications]\nx-scheme-handler/zarvo2=other.desktop\n \t x-scheme-handler/zarvo2=old.desktop\n",
            "old.desktop", "[Default Applications]\nx-scheme-handler/zarvo2=zarvo2-launcher.desktop\n" },
        { "spaces around the equals sign",
            "[Default Applications]\nx-scheme-handler/zarvo2=other.desktop\n"
            "x-scheme-handler/zarvo2 \t=\t old.desktop\n",
            "old.desktop", "[Default Applications]\nx-scheme-handler/zarvo2=zarvo2-launcher.desktop\n" },
        { "line ends of carriage return and line feed",
            "[Default Applications]\r\ntext/plain=editor.desktop\r\nx-scheme-handler/zarvo2=other.desktop\r\n"
            "x-scheme-handler/zarvo2=old.desktop\r\n",
            "old.desktop",
            "[Default Applications]\r\ntext/plain=editor.desktop\r\n"
            "x-scheme-handler/zarvo2=zarvo2-launcher.desktop\r\n" },
        { "no line end at the end",
            "[Default Applications]\nx-scheme-handler/zarvo2=other.desktop\nx-scheme-handler/zarvo2=old.desktop",
            "old.desktop", "[Default Applications]\nx-scheme-handler/zarvo2=zarvo2-launcher.desktop" },
        { "a header with spaces around it", "  [Default Applications] \nx-scheme-handler/zarvo2=old.desktop\n",
            "old.desktop", "  [Default Applications] \nx-scheme-handler/zarvo2=zarvo2-launcher.desktop\n" },
        { "comments that look like the key",
            "[Default Applications]\n#x-scheme-handler/zarvo2=old.desktop\n  # x-scheme-handler/zarvo2=old.desktop\n",
            "",
            "[Default Applications]\nx-scheme-handler/zarvo2=zarvo2-launcher.desktop\n"
            "#x-scheme-handler/zarvo2=old.desktop\n  # x-scheme-handler/zarvo2=old.desktop\n" },
        { "the key in other groups",
            "[Added Associations]\nx-scheme-handler/zarvo2=other.desktop;\n[Removed Associations]\n"
            "x-scheme-handler/zarvo2=old.desktop;",
            "other.desktop",
            "[Added Associations]\nx-scheme-handler/zarvo2=other.desktop;\n[Removed Associations]\n"
            "x-scheme-handler/zarvo2=old.desktop;\n\n[Default Applications]\n"
            "x-scheme-handler/zarvo2=zarvo2-launcher.desktop\n" },
        { "an empty file", "", "", "[Default Applications]\nx-scheme-handler/zarvo2=zarvo2-launcher.desktop\n" },
    };
    install_other_entry("old.desktop");
    install_other_entry("other.desktop");
    Path const program = install_stand_in();
    Path const list = home.config_home() / "mimeapps.list";

    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::write_file(list, std::string(c.list));
        EXPECT_EQ(glib_default(), c.before);
        auto registered = register_editing_the_list(program);
        ASSERT_TRUE(registered) << registered.error().chain_text();
        EXPECT_EQ(test_support::read_file(list), c.updated);
        // After each edit GLib names the new entry, which shows it reads the list as it was
        // written.
        EXPECT_EQ(glib_default(), ENTRY);
    }
}

TEST_F(UrlHandler, ALinkedListIsEditedWhereItLeadsAndKeepsItsLinksAndMode)
{
    using std::filesystem::perms;
    // This prints a mode in octal, so a mismatch shows up as, say, 600 against 640 rather than as
    // an enum value.
    auto const octal = [](perms mode) {
        std::array<char, 8> text {};
        return std::string(text.data(), std::to_chars(text.begin(), text.end(), static_cast<unsigned>(mode), 8).ptr);
    };
    struct Case {
        char const* name;
        // Each a link below the home and its target as written.
        std::vector<std::pair<std::string, std::string>> links;
        // Below the home: the file the list's contents are in, and its mode
        // when it is there before.
        std::string file;
        std::optional<perms> mode;
    };
    // Relative targets resolve from the link's own folder: from config, ../dotfiles/current leads
    // to dotfiles/current, which leads on to dotfiles/desktop/mimeapps.list, the file that must be
    // edited.
    Case const cases[] = {
        { "a private file", {}, "config/mimeapps.list", perms::owner_read | perms::owner_write },
        { "an absolute link", { { "config/mimeapps.list", (home.home() / "dotfiles/mimeapps.list").native() } },
            "dotfiles/mimeapps.list", perms::owner_read | perms::owner_write | perms::group_read },
        { "a chain of relative links",
            { { "config/mimeapps.list", "../dotfiles/current" }, { "dotfiles/current", "desktop/mimeapps.list" } },
            "dotfiles/desktop/mimeapps.list", perms::owner_read | perms::owner_write },
        { "a link to no file yet", { { "config/mimeapps.list", "../dotfiles/mimeapps.list" } },
            "dotfiles/mimeapps.list", std::nullopt },
    };
    install_other_entry("old.desktop");
    Path const program = install_stand_in();
    // The mode any new file gets.
    test_support::write_file(scratch / "new-file", "");
    // The mode a plain new file gets under the current umask, which is what a list that did not
    // exist must end up with.
    perms const new_mode = std::filesystem::status(scratch / "new-file").permissions();

    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no config folder and no dotfiles folder, so links and files from
        // the previous case cannot interfere.
        std::filesystem::remove_all(home.config_home());
        std::filesystem::remove_all(home.home() / "dotfiles");
        Path const file = home.home() / c.file;
        std::filesystem::create_directories(file.parent_path());
        std::string updated = "[Default Applications]\nx-scheme-handler/zarvo2=zarvo2-launcher.desktop\n";
        if (c.mode) {
            // The extra line x=y must survive after the replaced line.
            test_support::write_file(file, "[Default Applications]\nx-scheme-handler/zarvo2=old.desktop\nx=y\n");
            std::filesystem::permissions(file, *c.mode);
            updated += "x=y\n";
        }
        for (auto const& [link, target] : c.links) {
            std::filesystem::create_directories((home.home() / link).parent_path());
            std::filesystem::create_symlink(target, home.home() / link);
        }

        auto registered = register_editing_the_list(program);
        ASSERT_TRUE(registered) << registered.error().chain_text();
        // Each link is still a link with its target exactly as written; only the file at the end
        // of the chain is replaced, and it keeps its old mode.
        for (auto const& [link, target] : c.links) {
            ASSERT_TRUE(std::filesystem::is_symlink(home.home() / link)) << link;
            EXPECT_EQ(std::filesystem::read_symlink(home.home() / link).native(), target);
        }
        EXPECT_FALSE(std::filesystem::is_symlink(file));
        EXPECT_EQ(test_support::read_file(file), updated);
        EXPECT_EQ(octal(std::filesystem::status(file).permissions()), octal(c.mode.value_or(new_mode)));
        EXPECT_EQ(glib_default(), ENTRY);
    }
}

// Each file is written beside the one it replaces: created with its final
// mode in the one call (a private list is never readable by others), flushed
// and closed before it is renamed over the old one, its folder flushed after.
TEST_F(UrlHandler, EachFileIsCreatedWithItsModeAndReachesTheDiskBeforeItReplacesTheOld)
{
    Path const entry = home.data_home() / "applications" / ENTRY;
    Path const list = home.config_home() / "mimeapps.list";
    test_support::write_file(list, "[Default Applications]\nx-scheme-handler/zarvo2=old.desktop\n");
    std::filesystem::permissions(list, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    Path const program = install_stand_in();
    // With no tools found, the list is written by the code under test, so its writes show up in
    // the trace.
    ScopedEnvironmentVariable path("PATH", (scratch / "no-tools").native());

    test_support::SystemCallTrace trace(scratch / "calls", "openat,fsync,close,rename",
        { test_support::test_program("url_handler_runner").native(), program.native() });
    auto const run = trace.finish();
    ASSERT_EQ(run.standard_output, "registered\n") << run.standard_error;

    using test_support::path_pattern;
    // The entry is new and is created with 0666, leaving the narrowing to the umask; the list was
    // 0600, and its replacement is created with 0600 straight away.
    for (auto const& [file, mode] : { std::pair(entry, "0666"), std::pair(list, "0600") }) {
        SCOPED_TRACE(file.native());
        std::string const temporary = path_pattern(file.parent_path()) + R"(/\.tmp[A-Za-z0-9]{6})";
        // Each search starts at the index of the step before it, so a step found only out of order
        // counts as missing. An index not below trace.size() means nothing was found, and since
        // every later search then starts there too, the one check on renamed covers the flush and
        // the close as well.
        size_t const created = trace.first(R"(openat\(AT_FDCWD[^,]*, ")" + temporary + R"(", O_RDWR\|O_CREAT\|O_EXCL\|O_CLOEXEC, )" + mode + R"(\))");
        ASSERT_LT(created, trace.size()) << "not created with its mode" << trace.text();
        size_t const flushed = trace.first(R"(fsync\(\d+<)" + temporary + R"(>\))", created);
        size_t const closed = trace.first(R"(close\(\d+<)" + temporary + R"(>\))", flushed);
        size_t const renamed = trace.first(R"(rename\(")" + temporary + R"(", ")" + path_pattern(file) + R"("\))", closed);
        ASSERT_LT(renamed, trace.size()) << "not flushed and closed before its rename" << trace.text();
        EXPECT_LT(trace.first(R"(fsync\(\d+<)" + path_pattern(file.parent_path()) + R"(>\))", renamed), trace.size())
            << "the folder was not flushed after the rename" << trace.text();
    }
    EXPECT_EQ(test_support::read_file(list), "[Default Applications]\nx-scheme-handler/zarvo2=" + std::string(ENTRY) + "\n");
}

// A flush or a close that fails (a network file system may report a full
// disk only at the close) fails the registration before the file it was
// meant to replace is touched. Both files are written by the same code; the
// desktop entry comes first.
TEST_F(UrlHandler, AFlushOrCloseThatFailsReplacesNothing)
{
    Path const entry = home.data_home() / "applications" / ENTRY;
    Path const list = home.config_home() / "mimeapps.list";
    test_support::write_file(entry, "the old entry");
    test_support::write_file(list, "the old list");
    Path const program = install_stand_in();
    ScopedEnvironmentVariable path("PATH", (scratch / "no-tools").native());

    // Two errors for each of two calls give four runs of the helper, each told to fail the flush
    // or the close with that error.
    for (int const error : { EIO, EDQUOT }) {
        for (std::string const call : { "flush:", "close:" }) {
            SCOPED_TRACE(call + std::to_string(error));
            auto const run = test_support::run_captured(test_support::test_program("url_handler_runner"),
                { "--refusing", call + std::to_string(error), program.native() });
            // The printed error is the bare system error's chain, with nothing added to it.
            EXPECT_EQ(run.standard_output, "error: " + platform::ErrorChain::from_os_error(error).chain_text() + "\n")
                << run.standard_error;
            EXPECT_EQ(test_support::read_file(entry), "the old entry");
            EXPECT_EQ(test_support::read_file(list), "the old list");
            // The failed temporary file is gone, and the entry is still the only name in its
            // folder.
            EXPECT_EQ(test_support::folder_names(entry.parent_path()), std::vector<std::string> { ENTRY });
        }
    }
}

TEST_F(UrlHandler, AProgramPathThatIsNotUtf8WritesNothing)
{
    std::string const list = "[Default Applications]\nx-scheme-handler/zarvo2=old.desktop\n";
    test_support::write_file(home.config_home() / "mimeapps.list", list);
    ScratchFolder tools;
    // This xdg-mime only leaves a file named ran behind, so that file's absence shows no tool was
    // run.
    test_support::write_file(tools / "xdg-mime", "#!/bin/sh\ntouch '" + (tools / "ran").native() + "'\n");
    std::filesystem::permissions(tools / "xdg-mime", std::filesystem::perms::owner_all);
    // Latin-1, say, where UTF-8 would have "\xc3\xa4".
    Path const program = scratch / "spiel\xe4/zarvo2-launcher";

    // The path is refused whether or not an xdg-mime can be found, and neither the entry nor the
    // list is written.
    for (Path const& search_path : { tools.path(), (scratch / "no-tools") }) {
        SCOPED_TRACE(search_path.native());
        ScopedEnvironmentVariable path("PATH", search_path.native());
        EXPECT_FALSE(platform::register_url_handler(handler_for(program)));
    }
    EXPECT_FALSE(std::filesystem::exists(home.data_home() / "applications" / ENTRY));
    EXPECT_FALSE(std::filesystem::exists(tools / "ran"));
    EXPECT_EQ(test_support::read_file(home.config_home() / "mimeapps.list"), list);
}

TEST_F(UrlHandler, WithoutAHomeNothingIsWritten)
{
    Path const program = install_stand_in();
    ScopedEnvironmentVariable no_home("HOME", std::nullopt);
    // With HOME unset registration fails, and not even the applications folder is created.
    EXPECT_FALSE(platform::register_url_handler(handler_for(program)));
    EXPECT_FALSE(std::filesystem::exists(home.data_home() / "applications"));
}

}
