#pragma once

#include "support/captured_output.hpp"
#include "support/test_environment.hpp"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace test_support {

// A virtual X server of the test's own, named in DISPLAY for its scope, so
// that the windows a test waits for are the only ones there. It runs with
// -noreset: otherwise the server resets whenever its last client leaves, and
// a window that connects just then fails.
class VirtualDisplay {
public:
    VirtualDisplay();

    // Whether the server came up; DISPLAY is set only then.
    [[nodiscard]] bool started() const { return m_display.has_value(); }

private:
    CapturedChild m_server;
    std::optional<ScopedEnvironmentVariable> m_display;
    ScopedEnvironmentVariable m_wayland_display { "WAYLAND_DISPLAY", std::nullopt };
};

// A window as the X server lists it.
struct ListedWindow {
    std::string id;
    std::string title;
    // WM_CLASS: instance and class name; empty when the window has none.
    std::vector<std::string> class_names;
};

// Every window below the root of the display in DISPLAY (unnamed ones left out).
std::vector<ListedWindow> list_windows();

// The first listed window that `wanted` accepts, once one shows up within
// `limit` and while the process `owner` still runs.
std::optional<ListedWindow> await_window(
    std::function<bool(ListedWindow const&)> const& wanted, pid_t owner, std::chrono::milliseconds limit);

// Sends the Return key to the window (an error box takes it as OK). Throws
// when xdotool fails.
void press_return_in(std::string const& window);

}
