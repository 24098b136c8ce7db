#pragma once

// A launcher window without a window: its state runs frames headless over a
// data folder in a scratch folder.

#include "runtime/installed_builds.hpp"
#include "shell/headless_gui.hpp"
#include "support/test_environment.hpp"
#include "ui/launcher_app.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The window's fonts and pictures, made once for the whole test program (for
// every test they would take most of its time); the GUI contexts of the tests
// share the one font atlas.
inline ui::StartAssets const& start_assets()
{
    static ui::StartAssets const assets = ui::prepare_start_assets();
    return assets;
}

class LauncherWindow : public testing::Test {
protected:
    test_support::ScratchFolder scratch;
    shell::HeadlessGui headless { { 920, 584 }, start_assets().font_atlas.get() };
    runtime::LauncherConfig config = [this] {
        runtime::LauncherConfig result;
        result.data_folder = scratch / "launcher";
        return result;
    }();

    platform::Path install(std::string const& version)
    {
        test_support::write_file(config.data_folder / "versions" / version / "zarvo2.exe", "game");
        return config.data_folder / "versions" / version;
    }

    void uninstall(std::string const& version)
    {
        std::filesystem::remove_all(config.data_folder / "versions" / version);
    }

    ui::LauncherApp make_app(std::optional<std::string> invite_link = std::nullopt,
        std::optional<platform::Path> receipt = std::nullopt)
    {
        auto creation = headless.creation_context();
        return ui::new_launcher_app(creation, config, std::move(invite_link), std::move(receipt),
            start_assets().splash_pictures);
    }

    // The same in a real window, whose GUI shares the fonts given by
    // shared_fonts().
    ui::LauncherApp make_app(shell::CreationContext& creation)
    {
        return ui::new_launcher_app(creation, config, std::nullopt, std::nullopt, start_assets().splash_pictures);
    }

    static shell::FontAtlasSource shared_fonts()
    {
        return [] { return start_assets().font_atlas.get(); };
    }

    // Attaches a channel as a running task would and gives its sending end.
    static ui::WorkerSender attach_channel(ui::LauncherApp& app)
    {
        auto [sender, receiver] = platform::make_channel<ui::WorkerMessage>();
        app.worker = std::move(receiver);
        return std::move(sender);
    }

    // Moves the pointer to `position` and runs a frame there.
    void hover(ui::LauncherApp& app, ImVec2 position)
    {
        headless.move_pointer(position);
        headless.run_frame(app);
    }

    // Clicks at `position` as a person would, one frame to get there, one
    // with the button down and one with it up again: a button reports its
    // press in that last frame.
    void click(ui::LauncherApp& app, ImVec2 position)
    {
        hover(app, position);
        press_and_release(app);
    }

    void press_and_release(ui::LauncherApp& app)
    {
        headless.hold_primary_button(true);
        headless.run_frame(app);
        headless.hold_primary_button(false);
        headless.run_frame(app);
    }

    // Runs frames until the condition holds, or gives up after a while.
    bool run_frames_until(ui::LauncherApp& app, std::function<bool()> const& condition)
    {
        auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end) {
            headless.run_frame(app);
            if (condition())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
};

// Stands in for the launch flow: keeps every request the window hands over,
// and with it the channel, so the window stays busy.
class RecordedTasks {
public:
    std::function<void(ui::LaunchRequest)> body()
    {
        return [this](ui::LaunchRequest request) {
            std::lock_guard lock(m_mutex);
            m_requests.push_back(std::move(request));
        };
    }

    std::size_t count()
    {
        std::lock_guard lock(m_mutex);
        return m_requests.size();
    }

    std::optional<runtime::Build> selected_build(std::size_t index)
    {
        std::lock_guard lock(m_mutex);
        return m_requests.at(index).selected_build;
    }

private:
    std::mutex m_mutex;
    std::vector<ui::LaunchRequest> m_requests;
};
