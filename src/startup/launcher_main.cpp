/*
 * Chooses between console mode and window mode and wraps the launcher's start-up in error
 * reporting. A start whose arguments hold one of the print or test options calls the run directly,
 * with no panic hook and no error box. Any other start installs report_panic as the panic hook
 * first, then runs, and a failure is shown in the error box before it is returned. run_as_process
 * sits one level up and turns the entry's outcome into the exit status 0, 1 or PANIC_EXIT_STATUS.
 */
#include "startup/launcher_main.hpp"

#include "platform/console.hpp"
#include "platform/process.hpp"
#include "shell/error_box.hpp"
#include "startup/command_line.hpp"

#include <algorithm>
#include <array>

namespace startup {

namespace {

constexpr std::array<std::string_view, 4> CONSOLE_OPTIONS { "--help", "--version", "--selftest", "--verify-native" };

}

bool selects_console_mode(std::span<std::string const> arguments)
{
    // An empty span has no program path to skip, and subspan(1) needs at least one element.
    if (arguments.empty())
        return false;
    // Arguments that are not valid UTF-8 can equal none of the options, so a
    // byte comparison needs no separate check for them.
    return std::ranges::any_of(arguments.subspan(1), [](std::string const& argument) {
        // Whole-string equality only: "--HELP" or "--help=1" leaves the start in window mode.
        return std::ranges::find(CONSOLE_OPTIONS, argument) != CONSOLE_OPTIONS.end();
    });
}

platform::Status launcher_main(std::span<std::string const> arguments)
{
    return launcher_main(arguments, [](std::span<std::string const> all) { return run_launcher(all); });
}

platform::Status launcher_main(std::span<std::string const> arguments, LauncherRun const& run)
{
    if (selects_console_mode(arguments))
        return run(arguments);

    // Installed before the run, so a panic anywhere in start-up already reaches the error box;
    // console mode skips this so nothing appears on screen.
    platform::set_panic_hook(report_panic);
    auto result = run(arguments);
    if (!result)
        show_error_box("The launcher could not start.\n\n" + result.error().chain_text());
    return result;
}

std::string panic_box_text(platform::PanicInfo const& info)
{
    return "The launcher stopped unexpectedly.\n\n" + platform::panic_description(info);
}

void report_panic(platform::PanicInfo const& info)
{
    show_error_box(panic_box_text(info));
}

void report_panic_once(platform::PanicInfo const& info)
{
    report_panic(info);
}

void show_error_box(std::string_view text)
{
    shell::show_error_box(ERROR_BOX_CAPTION, text);
}

int run_as_process(std::function<platform::Status()> const& entry)
{
    platform::attach_missing_standard_streams();
    platform::ignore_file_size_limit_signal();
    platform::Status result;
    // After a panic, `result` is never read; the hook has already reported it and only the status
    // 101 is returned.
    if (!platform::run_catching_panics([&] { result = entry(); }))
        return PANIC_EXIT_STATUS;
    if (result)
        return 0;
    // Nothing is left to tell the user when even this write fails.
    (void)platform::write_standard_error("Error: " + result.error().debug_text() + "\n");
    return 1;
}

}
