#pragma once

#include "platform/error_chain.hpp"
#include "platform/panic.hpp"

#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace startup {

inline constexpr std::string_view ERROR_BOX_CAPTION = "ZARVO 2 Launcher";
inline constexpr int PANIC_EXIT_STATUS = 101;

// The start-up proper, given the whole command line (program path first).
using LauncherRun = std::function<platform::Status(std::span<std::string const>)>;

// Whether an argument after the program's path is exactly one of the options
// that only print or test ("--help", "--version", "--selftest",
// "--verify-native"). Such a start shows nothing on screen.
bool selects_console_mode(std::span<std::string const> arguments);

// Chooses console or window mode from the arguments and runs the launcher.
// In window mode every panic, on any thread, is shown in the error box from
// here on, and a failed start-up is shown there before it is returned.
platform::Status launcher_main(std::span<std::string const> arguments);
platform::Status launcher_main(std::span<std::string const> arguments, LauncherRun const& run);

// The panic hook of window mode: shows the panic in the error box on the
// panicking thread, and nothing else.
void report_panic(platform::PanicInfo const& info);
// The same, for a caller that reports a single panic.
void report_panic_once(platform::PanicInfo const& info);
// "The launcher stopped unexpectedly." and the panic's description.
std::string panic_box_text(platform::PanicInfo const& info);

// The launcher's error box; blocks only the calling thread until closed. A
// box that cannot be shown is skipped.
void show_error_box(std::string_view text);

// Runs the program's entry on the main thread and gives the exit status: 0
// on success; 1 after writing "Error: " and the error's debug form to the
// standard error stream; 101 when a panic, or an exception of any kind,
// ended the thread (reported through the panic hook, nothing else written).
int run_as_process(std::function<platform::Status()> const& entry);

}
