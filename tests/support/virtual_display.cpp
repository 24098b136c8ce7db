/*
 * Starts a private Xvfb server and exports its DISPLAY, lists the X windows that xwininfo reports,
 * polls that list until a wanted window appears, and sends keys through xdotool. list_windows and
 * the other helpers act on whatever DISPLAY names, so they see the virtual server only while a
 * VirtualDisplay is alive.
 */
#include "support/virtual_display.hpp"

#include "support/child_processes.hpp"

#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace test_support {

// -displayfd 1 makes the server write its display number to its standard output, which
// read_output_line then reads.
VirtualDisplay::VirtualDisplay()
    : m_server("/usr/bin/Xvfb", { "-displayfd", "1", "-nolisten", "tcp", "-noreset", "-screen", "0", "1280x800x24" })
{
    // The server writes its display number once it accepts clients.
    std::string const number = m_server.read_output_line(std::chrono::seconds(20));
    // An empty line, meaning no number came within 20 seconds, leaves DISPLAY unset.
    if (!number.empty())
        m_display.emplace("DISPLAY", ":" + number);
}

std::vector<ListedWindow> list_windows()
{
    // One line per window: id, "title": ("instance" "class") or (), geometry.
    static std::regex const window_line(R"re(^\s*(0x[0-9a-f]+) "(.*)": \((.*)\)\s+\d+x\d+.*$)re");
    static std::regex const quoted(R"re("([^"]*)")re");

    std::vector<ListedWindow> windows;
    auto const tree = run_captured("/usr/bin/xwininfo", { "-root", "-tree" });
    std::istringstream lines(tree.standard_output);
    for (std::string line; std::getline(lines, line);) {
        // For 0x1a00003 "Notes": ("notes" "Notes")  600x400+0+0 the groups are the id, the title
        // and the text inside the parentheses. A window with no quoted title does not match and is
        // skipped.
        std::smatch match;
        if (!std::regex_match(line, match, window_line))
            continue;
        ListedWindow window { match[1], match[2], {} };
        std::string const classes = match[3];
        // Each quoted name inside the parentheses becomes one entry, so "()" leaves the list
        // empty.
        for (std::sregex_iterator name(classes.begin(), classes.end(), quoted), end; name != end; ++name)
            window.class_names.push_back((*name)[1]);
        windows.push_back(std::move(window));
    }
    return windows;
}

std::optional<ListedWindow> await_window(
    std::function<bool(ListedWindow const&)> const& wanted, pid_t owner, std::chrono::milliseconds limit)
{
    auto const deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        auto const state = process_state(owner);
        // An owner with no state, or a zombie one ('Z'), will open no window, so waiting ends
        // early.
        if (!state || *state == 'Z')
            return std::nullopt;
        for (auto& window : list_windows()) {
            if (wanted(window))
                return std::move(window);
        }
        // Polls every 50 ms until the deadline.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
}

void press_return_in(std::string const& window)
{
    auto const pressed = run_captured("/usr/bin/xdotool", { "key", "--window", window, "Return" });
    if (pressed.exit_status != 0)
        throw std::runtime_error("xdotool could not press Return: " + pressed.standard_error);
}

}
