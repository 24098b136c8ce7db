#pragma once

#include "platform/paths.hpp"
#include "runtime/build.hpp"
#include "runtime/config.hpp"
#include "shell/shell_app.hpp"
#include "ui/assets.hpp"
#include "ui/jpeg_picture.hpp"
#include "ui/start_assets.hpp"
#include "ui/worker.hpp"

#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

inline constexpr std::string_view STATUS_READY = "Ready";
inline constexpr std::string_view STATUS_PREPARING = "Preparing to launch\u2026";
inline constexpr std::string_view STATUS_TASK_STOPPED = "The launcher background task stopped.";
inline constexpr std::string_view RECEIPT_ERROR_PREFIX = "Could not confirm the launcher upgrade: ";

// How often the window looks at the channel while a task's channel is held.
inline constexpr std::chrono::milliseconds TASK_REPAINT_INTERVAL { 250 };

// The launcher window's application: everything the window shows, and the
// receiving end of the background task's channel.
struct LauncherApp final : shell::ShellApp {
    // One per splash picture; absent when the picture did not decode or the
    // renderer could not store it.
    std::array<std::optional<shell::Texture>, 2> splash_textures;
    // Present while a task runs (and after a successful one while the
    // window closes); absent means idle.
    std::optional<WorkerReceiver> worker;
    runtime::LauncherConfig config;
    std::string status { STATUS_READY };
    // Newest first.
    std::vector<runtime::Build> installed;
    std::optional<std::string> invite_link;
    std::optional<std::string> current_version;
    // The upgrade receipt still to be created on the first frame.
    std::optional<platform::Path> upgrade_receipt;
    // 0 or 1.
    std::size_t splash_index = 0;
    // 0 when `installed` is empty, else below its length.
    std::size_t selected_index = 0;
    bool show_changelog = false;
    // What every background task that spawn_worker starts runs; tests put a
    // stand-in for the launch flow here.
    std::function<void(LaunchRequest)> task_body = worker_main;

    // Creates a pending upgrade receipt, drains the channel, handles Escape
    // and draws the central panel.
    void update_frame(shell::GuiContext& gui, shell::Frame& frame) override;
};

// Builds the window's state, with a texture for each splash picture decoded
// ahead. With an invite link the background task starts here, before the
// first frame. The fonts are those of the GUI context.
LauncherApp new_launcher_app(shell::CreationContext& creation, runtime::LauncherConfig config,
    std::optional<std::string> invite_link, std::optional<platform::Path> upgrade_receipt,
    SplashPictures splash_pictures);

// The picture as a texture named `title` (linear filtering, clamped, no
// mipmaps), or nothing when the renderer does not take it. The renderer takes
// the picture over and may upload it only once a frame needs it; should that
// upload fail, the texture reports itself refused, draws nothing, and the
// per-frame update lets it go.
std::optional<shell::Texture> load_splash_texture(shell::GuiContext const& gui, std::string_view title,
    RgbaPicture picture);

// Starts a background task running app.task_body for the build (or for the
// current build when none is given), unless one is running.
void spawn_worker(LauncherApp& app, shell::GuiContext const& gui, std::optional<runtime::Build> selected_build);

// spawn_worker with the thread's body given in place of worker_main.
void start_worker(LauncherApp& app, shell::GuiContext const& gui, std::optional<runtime::Build> selected_build,
    std::function<void(LaunchRequest)> body);

}
