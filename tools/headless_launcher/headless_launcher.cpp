// The launcher without a screen, which tools/run-launcher.sh runs where there
// is no display: the launcher's own command line and start-up, its window
// state drawn frame after frame into a headless GUI, and its launch flow.
// It prints every status text that the window would show as it changes and,
// since nobody can press Play here, presses Play itself when the window waits
// for it. It ends once the window closes itself (the game runs), or once a
// launch has ended with an error, which the window would go on showing.
#include "runtime/config.hpp"
#include "shell/headless_gui.hpp"
#include "startup/command_line.hpp"
#include "startup/launcher_main.hpp"
#include "ui/launcher_app.hpp"
#include "ui/start_assets.hpp"

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// How often a frame is drawn; the window asks for one at least this often
// while a launch runs.
constexpr std::chrono::milliseconds FRAME_INTERVAL { 20 };

void say(std::string const& line)
{
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

platform::Status run_window(runtime::LauncherConfig config, std::optional<std::string> invite_link,
    std::optional<platform::Path> upgrade_receipt)
{
    // The window's fonts and pictures, made here where nothing waits for them.
    ui::StartAssets assets = ui::prepare_start_assets();
    shell::HeadlessGui headless({ 920, 584 }, assets.font_atlas.get());
    auto creation = headless.creation_context();
    auto app = ui::new_launcher_app(creation, std::move(config), std::move(invite_link), std::move(upgrade_receipt),
        std::move(assets.splash_pictures));
    std::optional<std::string> shown;
    auto show_status = [&] {
        if (app.status != shown)
            say("Status: " + *(shown = app.status));
    };
    // What the window holds once it is made: with an invite link its launch
    // has begun, and its first frame may already show a later status.
    show_status();
    bool launched = app.worker.has_value();
    for (;;) {
        headless.run_frame(app);
        show_status();
        if (headless.frame().close_requested()) {
            say("The launcher window closes itself: the game runs.");
            return {};
        }
        if (!app.worker) {
            if (launched)
                return platform::fail("The launch ended with the error above, which the window would go on showing");
            say("Nobody can press Play without a display: pressing it.");
            ui::spawn_worker(app, headless.gui(), std::nullopt);
            launched = true;
            show_status();
        }
        std::this_thread::sleep_for(FRAME_INTERVAL);
    }
}

}

int main(int argc, char** argv)
{
    std::vector<std::string> const arguments(argv, argv + argc);
    startup::StartupOperations operations = startup::launcher_operations();
    operations.open_launcher_window = [](std::optional<std::string> local_game, std::optional<std::string> invite_link,
                                          std::optional<platform::Path> upgrade_receipt) -> platform::Status {
        auto config = runtime::load_config(local_game);
        if (!config)
            return platform::fail(std::move(config.error()));
        return run_window(std::move(*config), std::move(invite_link), std::move(upgrade_receipt));
    };
    return startup::run_as_process([&] { return startup::run_launcher(arguments, operations); });
}
