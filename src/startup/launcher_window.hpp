#pragma once

#include "platform/error_chain.hpp"
#include "platform/paths.hpp"
#include "runtime/config.hpp"
#include "shell/shell_app.hpp"
#include "ui/start_assets.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace startup {

inline constexpr std::string_view LAUNCHER_APP_NAME = "ZARVO 2 Launcher";
inline constexpr std::string_view LAUNCHER_APP_ID = "game.zarvo2.desk-launcher";
inline constexpr std::string_view NO_RENDERER_MESSAGE =
    "No graphics backend could open the launcher window. Update your graphics driver and try again.";

// One way of opening the window.
struct RendererAttempt {
    shell::RendererKind renderer = shell::RendererKind::GpuLayer;
    // GPU layer only: the back ends it may use; absent leaves the choice to it.
    std::optional<shell::GpuBackends> gpu_api_mask;
};

struct PlannedAttempt {
    RendererAttempt attempt;
    shell::WindowOptions options;
};

// The attempts in order: with the GPU layer's override variable present one
// attempt that leaves the back ends to the layer, else Direct3D 12 alone,
// then Vulkan and OpenGL, then the OpenGL renderer. Each with its options.
std::vector<PlannedAttempt> make_renderer_plan(bool override_present);

// The shell's default options with the application identifier, the inner
// size 920 x 584 and the minimum inner size 660 x 465.
shell::WindowOptions build_window_options();

// Set by the first creator that runs; never cleared.
using AppCreatedFlag = std::shared_ptr<bool>;

// The creator's body: marks the application as created, then builds it with
// the splash pictures that `prepared` decoded (waiting for them if need be),
// which it takes: no attempt follows one that created the application.
std::unique_ptr<shell::ShellApp> create_launcher_app(shell::CreationContext& creation, runtime::LauncherConfig config,
    std::optional<std::string> invite_link, std::optional<platform::Path> upgrade_receipt,
    AppCreatedFlag const& app_created, ui::StartPreparation& prepared);

// Runs the window shell: shell::run_native or a stand-in.
using ShellRunner = std::function<platform::Status(
    std::string_view, shell::WindowOptions, shell::AppCreator, shell::FontAtlasSource, shell::DisplayOpened)>;

// Tries the attempts in order until one succeeds or one has created the
// application; the error has one line per failed attempt. `prepared` starts
// once an attempt has opened the display, and every attempt's GUI shares its
// font atlas.
platform::Status run_renderer_plan(std::vector<PlannedAttempt> const& plan, runtime::LauncherConfig const& config,
    std::optional<std::string> const& invite_link, std::optional<platform::Path> const& upgrade_receipt,
    ShellRunner const& run_shell, ui::StartPreparation& prepared);

// What opening the window runs; tests put stand-ins here.
struct WindowSteps {
    ShellRunner run_shell = shell::run_native;
    // Runs on a thread of its own while the window opens, from the moment the
    // display is open.
    ui::StartPreparation::Work prepare_assets = ui::prepare_start_assets;
};

// Opens the launcher's window and runs it on the calling thread until it
// closes. `local_game` is the "--game" value, `upgrade_receipt` an already
// validated receipt path.
platform::Status open_launcher_window(std::optional<std::string> local_game, std::optional<std::string> invite_link,
    std::optional<platform::Path> upgrade_receipt);
platform::Status open_launcher_window_with(WindowSteps const& steps, std::optional<std::string> local_game,
    std::optional<std::string> invite_link, std::optional<platform::Path> upgrade_receipt);

}
