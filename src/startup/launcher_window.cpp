/*
 * Plans the ways to open the launcher window and tries them in order through an injected shell
 * runner. Each attempt starts from the base window options and adds its renderer and, for the GPU
 * layer, an optional back-end mask. Every attempt shares one StartPreparation and one created
 * flag. The display-opened callback starts the asset work, the font atlas and creator callbacks
 * wait for it, and the creator sets the flag so that no attempt runs after one that built the
 * application. The configuration is loaded once before any attempt, and a failure there opens no
 * display at all.
 */
#include "startup/launcher_window.hpp"

#include "platform/environment.hpp"
#include "ui/launcher_app.hpp"

#include <utility>

namespace startup {

namespace {

PlannedAttempt plan_attempt(RendererAttempt attempt)
{
    shell::WindowOptions options = build_window_options();
    options.renderer = attempt.renderer;
    // The mask applies only to the GPU layer; with none, the back ends stay as the shell's default
    // options leave them.
    if (attempt.renderer == shell::RendererKind::GpuLayer && attempt.gpu_api_mask)
        options.gpu_setup.backends = *attempt.gpu_api_mask;
    return PlannedAttempt { attempt, std::move(options) };
}

}

std::vector<PlannedAttempt> make_renderer_plan(bool override_present)
{
    std::vector<PlannedAttempt> plan;
    // A single attempt with no mask, so nothing here narrows the layer's own choice, and there is
    // no fallback after it.
    if (override_present) {
        plan.push_back(plan_attempt({ shell::RendererKind::GpuLayer, std::nullopt }));
        return plan;
    }
    using shell::GpuBackends;
    plan.push_back(plan_attempt({ shell::RendererKind::GpuLayer, GpuBackends { GpuBackends::DIRECT3D12 } }));
    plan.push_back(plan_attempt(
        { shell::RendererKind::GpuLayer, GpuBackends { GpuBackends::VULKAN | GpuBackends::OPENGL } }));
    // Last resort: the OpenGL renderer, which takes no mask.
    plan.push_back(plan_attempt({ shell::RendererKind::DirectGl, std::nullopt }));
    return plan;
}

shell::WindowOptions build_window_options()
{
    shell::WindowOptions options;
    options.app_id = std::string(LAUNCHER_APP_ID);
    options.inner_size = shell::WindowSize { 920, 584 };
    options.min_inner_size = shell::WindowSize { 660, 465 };
    return options;
}

std::unique_ptr<shell::ShellApp> create_launcher_app(shell::CreationContext& creation, runtime::LauncherConfig config,
    std::optional<std::string> invite_link, std::optional<platform::Path> upgrade_receipt,
    AppCreatedFlag const& app_created, ui::StartPreparation& prepared)
{
    *app_created = true;
    // wait() blocks until the preparation has finished; the pictures are moved out, leaving an
    // empty vector, which is why no attempt may follow one that got this far.
    auto pictures = std::exchange(prepared.wait().splash_pictures, {});
    return std::make_unique<ui::LauncherApp>(ui::new_launcher_app(creation, std::move(config), std::move(invite_link),
        std::move(upgrade_receipt), std::move(pictures)));
}

platform::Status run_renderer_plan(std::vector<PlannedAttempt> const& plan, runtime::LauncherConfig const& config,
    std::optional<std::string> const& invite_link, std::optional<platform::Path> const& upgrade_receipt,
    ShellRunner const& run_shell, ui::StartPreparation& prepared)
{
    // Shared by every creator copy, including the one moved into the shell, so the loop sees the
    // flag after run_shell returns.
    auto const app_created = std::make_shared<bool>(false);
    std::string lines;
    for (auto const& planned : plan) {
        // Each pass copies config, link and receipt afresh from the const references, so the moves
        // inside only empty this attempt's own copies.
        shell::AppCreator creator = [config, invite_link, upgrade_receipt, app_created, &prepared](
                                        shell::CreationContext& creation) mutable {
            return create_launcher_app(creation, std::move(config), std::move(invite_link),
                std::move(upgrade_receipt), app_created, prepared);
        };
        shell::FontAtlasSource font_atlas = [&prepared] { return prepared.wait().font_atlas.get(); };
        shell::DisplayOpened display_opened = [&prepared] { prepared.start(); };
        auto status = run_shell(LAUNCHER_APP_NAME, planned.options, std::move(creator), std::move(font_atlas),
            std::move(display_opened));
        if (status)
            return {};
        // Each failed attempt adds "\n<renderer name>: <message>"; two failures give
        // NO_RENDERER_MESSAGE followed by two such lines.
        lines += '\n';
        lines += shell::renderer_name(planned.attempt.renderer);
        lines += ": ";
        lines += status.error().message();
        // The window's state is built once per process at most.
        if (*app_created)
            break;
    }
    // Reached when every attempt failed or one that created the application failed; an empty plan
    // yields the bare message.
    return platform::fail(std::string(NO_RENDERER_MESSAGE) + lines);
}

platform::Status open_launcher_window(std::optional<std::string> local_game, std::optional<std::string> invite_link,
    std::optional<platform::Path> upgrade_receipt)
{
    return open_launcher_window_with(WindowSteps {}, std::move(local_game), std::move(invite_link),
        std::move(upgrade_receipt));
}

platform::Status open_launcher_window_with(WindowSteps const& steps, std::optional<std::string> local_game,
    std::optional<std::string> invite_link, std::optional<platform::Path> upgrade_receipt)
{
    // The fonts and pictures need no window: they are made while the window
    // opens. Their thread starts once the display is open, as it would slow
    // the display's set-up, and never without a display.
    ui::StartPreparation prepared(steps.prepare_assets);
    auto config = runtime::load_config(local_game);
    if (!config)
        return platform::fail(std::move(config.error()));
    // Only whether the variable exists matters; its value is not read here.
    bool const override_present = platform::environment_variable(shell::GPU_BACKEND_VARIABLE).has_value();
    return run_renderer_plan(make_renderer_plan(override_present), *config, invite_link, upgrade_receipt,
        steps.run_shell, prepared);
}

}
