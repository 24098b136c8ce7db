/*
 * Builds the launcher window's state and starts its background task. new_launcher_app makes a
 * texture of each decoded splash picture, lists the installed builds, selects the one with the
 * current version and, given an invite link, starts the task before the first frame. A held worker
 * receiver marks a running task, so start_worker ignores a second start. Otherwise it sets the
 * status, keeps the channel's receiving end in the app and hands the sending end, with the config
 * and invite link, to a detached thread.
 */
#include "ui/launcher_app.hpp"

#include "platform/panic.hpp"
#include "runtime/installed_builds.hpp"

#include <system_error>
#include <thread>
#include <utility>

namespace ui {

LauncherApp new_launcher_app(shell::CreationContext& creation, runtime::LauncherConfig config,
    std::optional<std::string> invite_link, std::optional<platform::Path> upgrade_receipt,
    SplashPictures splash_pictures)
{
    LauncherApp app;
    // Slots follow SPLASH_IMAGES by index, so a picture that did not decode leaves its own slot
    // empty without shifting the others.
    for (std::size_t index = 0; index < splash_pictures.size(); ++index) {
        if (splash_pictures[index])
            app.splash_textures[index]
                = load_splash_texture(creation.gui, SPLASH_IMAGES[index].title, std::move(*splash_pictures[index]));
    }
    app.installed = runtime::list_installed_builds(config);
    if (auto const current = runtime::find_current_build(config)) {
        app.current_version = current->version;
        // With no installed build of the current version, selected_index keeps 0.
        for (std::size_t index = 0; index < app.installed.size(); ++index) {
            if (app.installed[index].version == current->version) {
                app.selected_index = index;
                break;
            }
        }
    }
    app.config = std::move(config);
    app.invite_link = std::move(invite_link);
    app.upgrade_receipt = std::move(upgrade_receipt);

    // The config and invite link are moved into the app first because the request is built from
    // app.config and app.invite_link.
    if (app.invite_link)
        spawn_worker(app, creation.gui, std::nullopt);
    return app;
}

std::optional<shell::Texture> load_splash_texture(shell::GuiContext const& gui, std::string_view title,
    RgbaPicture picture)
{
    shell::TextureOptions const options { shell::TextureFilter::Linear, shell::TextureFilter::Linear,
        shell::TextureWrap::ClampToEdge };
    // The picture not shown first need not delay the first frame.
    auto texture = gui.load_texture_lazily(std::string(title),
        { picture.width, picture.height, std::move(picture.pixels) }, options);
    // A picture the renderer cannot take is left out like one that does not
    // decode.
    if (!texture)
        return std::nullopt;
    return std::move(*texture);
}

void spawn_worker(LauncherApp& app, shell::GuiContext const& gui, std::optional<runtime::Build> selected_build)
{
    start_worker(app, gui, std::move(selected_build), app.task_body);
}

void start_worker(LauncherApp& app, shell::GuiContext const& gui, std::optional<runtime::Build> selected_build,
    std::function<void(LaunchRequest)> body)
{
    if (app.worker)
        return;
    app.status = STATUS_PREPARING;
    auto [sender, receiver] = platform::make_channel<WorkerMessage>();
    app.worker = std::move(receiver);
    LaunchRequest request { std::move(sender), app.config, std::move(selected_build), app.invite_link, gui };
    try {
        std::thread([request = std::move(request), body = std::move(body)]() mutable {
            // A panic in the task ends this thread only; the window then
            // sees the channel close.
            platform::run_catching_panics([&] { body(std::move(request)); });
        }).detach();
    } catch (std::system_error const& error) {
        platform::panic("failed to spawn thread: "
            + platform::ErrorChain::from_os_error(error.code().value()).message());
    }
}

}
