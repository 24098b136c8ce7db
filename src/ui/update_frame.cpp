#include "ui/launcher_app.hpp"

#include "platform/file.hpp"
#include "runtime/installed_builds.hpp"
#include "ui/main_panel.hpp"
#include "ui/panel_drawing.hpp"

#include <algorithm>
#include <utility>

namespace ui {

namespace {

// Creates the receipt the previous launcher waits for, on the first frame only.
void confirm_upgrade(LauncherApp& app)
{
    auto receipt = std::exchange(app.upgrade_receipt, std::nullopt);
    if (!receipt)
        return;
    auto file = platform::File::create_new(*receipt);
    if (!file)
        app.status = std::string(RECEIPT_ERROR_PREFIX) + file.error().chain_text();
}

void refresh_builds(LauncherApp& app)
{
    app.installed = runtime::list_installed_builds(app.config);
    auto const current = runtime::find_current_build(app.config);
    app.current_version = current ? std::optional<std::string>(current->version) : std::nullopt;
    app.selected_index = app.installed.empty() ? 0 : std::min(app.selected_index, app.installed.size() - 1);
}

void drain_worker(LauncherApp& app, shell::GuiContext const& gui, shell::Frame& frame)
{
    while (app.worker) {
        auto received = app.worker->try_receive();
        if (!received) {
            if (received.error() == platform::ReceiveError::Empty) {
                gui.request_repaint_after(TASK_REPAINT_INTERVAL);
            } else {
                app.status = STATUS_TASK_STOPPED;
                app.worker.reset();
            }
            return;
        }
        if (auto* changed = std::get_if<StatusChanged>(&*received)) {
            app.status = std::move(changed->text);
            continue;
        }
        auto& ended = std::get<TaskEnded>(*received);
        if (!ended.error) {
            // The game runs: the window closes and keeps the channel, so
            // that nothing can start another task meanwhile.
            frame.close();
            gui.request_repaint_after(TASK_REPAINT_INTERVAL);
            return;
        }
        app.status = std::move(*ended.error);
        app.worker.reset();
        refresh_builds(app);
        return;
    }
}

// A splash picture that the renderer could not store is left out from now
// on, like one that did not decode.
void forget_refused_splash_textures(LauncherApp& app)
{
    for (auto& texture : app.splash_textures) {
        if (texture && texture->refused())
            texture.reset();
    }
}

void draw_central_panel(LauncherApp& app, shell::GuiContext const& gui, bool focus_toggle)
{
    ImGuiViewport const* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->Pos);
    ImGui::SetNextWindowSize(viewport->Size);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, palette::PLUM);
    // The panel is laid out by hand to fit the window: it never scrolls.
    ImGuiWindowFlags const flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove
        | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus
        | ImGuiWindowFlags_NoScrollWithMouse;
    bool const shown = ImGui::Begin("##central_panel", nullptr, flags);
    // The panel took its frame when it began; hover texts and the version
    // list, windows of their own, keep the usual padding.
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(3);
    if (shown) {
        // The keyboard's focus frame, in the panel's colours.
        ImGui::PushStyleColor(ImGuiCol_NavHighlight, palette::LAVENDER);
        ImVec2 const min = ImGui::GetWindowPos();
        ImVec2 const size = ImGui::GetWindowSize();
        draw_main_panel(app, gui, PanelRect { min, ImVec2(min.x + size.x, min.y + size.y) }, focus_toggle);
        ImGui::PopStyleColor();
    }
    ImGui::End();
}

}

void LauncherApp::update_frame(shell::GuiContext& gui, shell::Frame& frame)
{
    confirm_upgrade(*this);
    drain_worker(*this, gui, frame);
    // Whatever had the keyboard focus in the changelog is gone with it: the
    // focus goes on from the toggle.
    bool const leave_changelog = show_changelog && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
    if (leave_changelog)
        show_changelog = false;
    forget_refused_splash_textures(*this);
    draw_central_panel(*this, gui, leave_changelog);
}

}
