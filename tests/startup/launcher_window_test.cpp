/*
 * Tests the launcher's startup: the window options, the plan of renderer attempts, running that
 * plan against a scripted shell, and opening the real window. ScriptedShell replays one
 * ScriptedOutcome per call, records each call, and invokes the display, font and creator callbacks
 * in the order the real shell would. runner wraps it as the ShellRunner that run_renderer_plan and
 * open_launcher_window_with take. StandInAssets supplies the asset work that StartPreparation runs
 * on its own thread, counting runs atomically so a test can check that the work ran once or not at
 * all. Tests that call open_launcher_window either unset the display variables so every attempt
 * fails, or use a virtual display and a watcher script that ends the run by signalling this
 * process.
 */
#include "startup/launcher_window.hpp"

#include "platform/process.hpp"
#include "shell/headless_gui.hpp"
#include "support/test_environment.hpp"
#include "support/virtual_display.hpp"
#include "ui/launcher_app.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>
#include <unistd.h>

using shell::GpuBackends;
using shell::RendererKind;
using startup::PlannedAttempt;
using test_support::ScopedEnvironmentVariable;
using test_support::ScratchFolder;
using test_support::TemporaryHome;

namespace {

// The heading that starts every combined renderer failure; each failed attempt adds one line after
// it, as the tests below check.
constexpr char const* NO_RENDERER_LINE =
    "No graphics backend could open the launcher window. Update your graphics driver and try again.";

// One call of the window shell, as a stand-in saw it.
struct ShellCall {
    std::string app_name;
    RendererKind renderer;
    GpuBackends backends;
    // The font atlas that the GUI was to share, when the call got that far.
    std::optional<ImFontAtlas*> font_atlas;
};

// A stand-in for the window shell: each call takes its outcome from the
// script. An outcome may open the display (the shell then says so), then the
// window (the shell then takes the fonts, as it does before the GUI's context
// is made) and may build the application.
struct ScriptedOutcome {
    bool create_app = false;
    std::optional<std::string> failure;
    // Default member initializers read earlier members, so omitted fields follow create_app:
    // {true, none} opens display and window, {false, "x"} opens neither, and {false, "x", true}
    // also opens the display because opens_display copies opens_window.
    bool opens_window = create_app;
    bool opens_display = opens_window;
};

// The public calls and app let a test inspect, after the run, what each attempt was given and what
// the creator built.
class ScriptedShell {
public:
    explicit ScriptedShell(std::vector<ScriptedOutcome> script)
        : m_script(std::move(script))
    {
    }

    platform::Status operator()(std::string_view app_name, shell::WindowOptions options, shell::AppCreator creator,
        shell::FontAtlasSource font_atlas, shell::DisplayOpened display_opened)
    {
        // Recording first means calls.size() counts every attempt, including failed ones.
        calls.push_back({ std::string(app_name), options.renderer, options.gpu_setup.backends, std::nullopt });
        // at() throws std::out_of_range when the plan makes more calls than the script holds.
        auto const& outcome = m_script.at(calls.size() - 1);
        // The steps run as display, fonts, then app, so a script can stop a call between any two
        // of them.
        if (outcome.opens_display)
            display_opened();
        if (outcome.opens_window)
            calls.back().font_atlas = font_atlas();
        // The creator gets the headless GUI's creation context, so it runs without a real window;
        // app keeps only the latest creation.
        if (outcome.create_app) {
            auto creation = m_gui.creation_context();
            app = creator(creation);
        }
        // A failure is returned even after an app was built, which is how a test scripts a loss
        // after creation; only the added context shows in the combined message, as in "gpu:
        // first".
        if (outcome.failure)
            return platform::fail(platform::ErrorChain("a cause that is not shown").add_context(*outcome.failure));
        return {};
    }

    std::vector<ShellCall> calls;
    std::unique_ptr<shell::ShellApp> app;

private:
    std::vector<ScriptedOutcome> m_script;
    shell::HeadlessGui m_gui;
};

// The runner holds the shell by reference, so the shell must outlive every use of it and keeps the
// calls it records.
startup::ShellRunner runner(ScriptedShell& shell)
{
    return [&shell](std::string_view name, shell::WindowOptions options, shell::AppCreator creator,
               shell::FontAtlasSource font_atlas, shell::DisplayOpened display_opened) {
        return shell(name, std::move(options), std::move(creator), std::move(font_atlas), std::move(display_opened));
    };
}

// Stands in for making the window's fonts and pictures: takes a while, counts
// its runs and gives an atlas of its own and a picture that no embedded one
// decodes to, so that what the window was built from can be told apart.
class StandInAssets {
public:
    static constexpr int PICTURE_WIDTH = 3;
    static constexpr int PICTURE_HEIGHT = 2;

    // The work captures this, so the StandInAssets must outlive the StartPreparation that runs it;
    // runs and atlas are atomic because the work runs on another thread.
    ui::StartPreparation::Work work()
    {
        return [this](std::stop_token) {
            // With this delay, a start that returned without joining the work's thread would still
            // see runs at 0, which the OpenLauncherWindow case test catches.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            ui::StartAssets assets;
            assets.font_atlas = std::make_unique<ImFontAtlas>();
            // Stored before the atlas is moved out with assets, so tests can compare it with what
            // each shell call received.
            atlas = assets.font_atlas.get();
            // Only slot 0 gets a picture: 3 by 2 pixels at 4 bytes each, 24 bytes of 0x80. The
            // other slots stay empty, so the app must leave their textures out.
            assets.splash_pictures[0] = ui::RgbaPicture { PICTURE_WIDTH, PICTURE_HEIGHT,
                std::vector<std::uint8_t>(PICTURE_WIDTH * PICTURE_HEIGHT * 4, 0x80) };
            ++runs;
            return assets;
        };
    }

    std::atomic<int> runs { 0 };
    std::atomic<ImFontAtlas*> atlas { nullptr };
};

// The data folder points into the scratch folder so a run writes nothing outside it; other fields
// keep LauncherConfig's defaults.
runtime::LauncherConfig scratch_config(ScratchFolder const& scratch)
{
    runtime::LauncherConfig config;
    config.data_folder = scratch / "launcher";
    return config;
}

// Only DISPLAY is checked, so a session with only WAYLAND_DISPLAY set skips the window test.
bool has_display()
{
    return std::getenv("DISPLAY") != nullptr;
}

}

TEST(WindowOptions, ChangeOnlyTheIdentifierAndTheSizes)
{
    // A value-initialized WindowOptions: the baseline that every field other than the identifier
    // and sizes must still equal.
    shell::WindowOptions const defaults;
    shell::WindowOptions const options = startup::build_window_options();
    EXPECT_EQ(options.app_id, "game.zarvo2.desk-launcher");
    EXPECT_EQ(options.app_id->size(), 25u);
    EXPECT_EQ(options.inner_size, (shell::WindowSize { 920, 584 }));
    EXPECT_EQ(options.min_inner_size, (shell::WindowSize { 660, 465 }));

    EXPECT_EQ(options.renderer, defaults.renderer);
    EXPECT_EQ(options.title, std::nullopt);
    EXPECT_FALSE(options.icon);
    EXPECT_EQ(options.position, std::nullopt);
    EXPECT_FALSE(options.centered);
    EXPECT_EQ(options.max_inner_size, std::nullopt);
    EXPECT_EQ(options.resizable, defaults.resizable);
    EXPECT_EQ(options.vsync, defaults.vsync);
    EXPECT_EQ(options.hardware_acceleration, defaults.hardware_acceleration);
    EXPECT_EQ(options.gpu_setup.backends, defaults.gpu_setup.backends);
    EXPECT_EQ(options.gpu_setup.power_preference, defaults.gpu_setup.power_preference);
}

TEST(RendererPlan, ThreeAttemptsWithoutTheOverrideOneWithIt)
{
    // The variable is unset for the first plan and set to "gl" for the second; the flag passed to
    // make_renderer_plan gives three attempts when false and one when true.
    ScopedEnvironmentVariable unset(shell::GPU_BACKEND_VARIABLE, std::nullopt);
    auto const three = startup::make_renderer_plan(false);
    ASSERT_EQ(three.size(), 3u);
    EXPECT_EQ(three[0].attempt.renderer, RendererKind::GpuLayer);
    EXPECT_EQ(three[0].attempt.gpu_api_mask, GpuBackends { 8 });
    EXPECT_EQ(three[0].options.gpu_setup.backends, GpuBackends { 8 });
    EXPECT_EQ(three[1].attempt.renderer, RendererKind::GpuLayer);
    EXPECT_EQ(three[1].attempt.gpu_api_mask, GpuBackends { 18 });
    EXPECT_EQ(three[1].options.gpu_setup.backends, GpuBackends { 18 });
    EXPECT_EQ(three[2].attempt.renderer, RendererKind::DirectGl);
    // The last attempt uses DirectGl and carries no GPU mask.
    EXPECT_EQ(three[2].attempt.gpu_api_mask, std::nullopt);
    // Each planned attempt keeps build_window_options' size and identifier; only the renderer and
    // backends change.
    for (auto const& planned : three) {
        EXPECT_EQ(planned.options.renderer, planned.attempt.renderer);
        EXPECT_EQ(planned.options.inner_size, (shell::WindowSize { 920, 584 }));
        EXPECT_EQ(planned.options.app_id, "game.zarvo2.desk-launcher");
    }

    ScopedEnvironmentVariable only_gl(shell::GPU_BACKEND_VARIABLE, "gl");
    auto const one = startup::make_renderer_plan(true);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].attempt.renderer, RendererKind::GpuLayer);
    EXPECT_EQ(one[0].attempt.gpu_api_mask, std::nullopt);
    EXPECT_EQ(one[0].options.renderer, RendererKind::GpuLayer);
    EXPECT_EQ(one[0].options.gpu_setup.backends, GpuBackends { GpuBackends::OPENGL }) << "left to the GPU layer";
}

TEST(RendererPlan, EveryFailureBeforeTheAppIsOneLineInAttemptOrder)
{
    ScratchFolder scratch;
    // Every entry fails before the creator runs, so the plan uses up all its attempts.
    ScriptedShell shell({ { false, "first" }, { false, "second" }, { false, "third" } });
    StandInAssets assets;
    ui::StartPreparation prepared(assets.work());
    auto status = startup::run_renderer_plan(startup::make_renderer_plan(false), scratch_config(scratch),
        std::nullopt, std::nullopt, runner(shell), prepared);

    ASSERT_FALSE(status);
    // The error joins the heading with one line per attempt in attempt order, prefixed "gpu:" for
    // GpuLayer attempts and "gl:" for the DirectGl one.
    EXPECT_EQ(status.error().chain_text(), std::string(NO_RENDERER_LINE) + "\ngpu: first\ngpu: second\ngl: third");
    EXPECT_EQ(status.error().messages().size(), 1u) << "one message, no cause";
    ASSERT_EQ(shell.calls.size(), 3u);
    for (auto const& call : shell.calls)
        EXPECT_EQ(call.app_name, "ZARVO 2 Launcher");
    EXPECT_EQ(shell.calls[0].backends, GpuBackends { 8 });
    EXPECT_EQ(shell.calls[1].backends, GpuBackends { 18 });
    EXPECT_EQ(shell.calls[2].renderer, RendererKind::DirectGl);
}

TEST(RendererPlan, NoFurtherAttemptOnceTheAppWasCreated)
{
    ScratchFolder scratch;
    // The first entry builds the app and then fails; the other two entries would succeed quietly
    // if they were ever called.
    ScriptedShell shell({ { true, "lost the device" }, { false, std::nullopt }, { false, std::nullopt } });
    StandInAssets assets;
    ui::StartPreparation prepared(assets.work());
    auto status = startup::run_renderer_plan(startup::make_renderer_plan(false), scratch_config(scratch),
        std::nullopt, std::nullopt, runner(shell), prepared);

    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().message(), std::string(NO_RENDERER_LINE) + "\ngpu: lost the device");
    // Only one call: once the creator has run, the plan gives up rather than trying the next
    // renderer.
    EXPECT_EQ(shell.calls.size(), 1u);
    EXPECT_TRUE(dynamic_cast<ui::LauncherApp*>(shell.app.get()));
}

TEST(RendererPlan, SuccessOnALaterAttemptHidesTheEarlierFailuresAndGetsFreshValues)
{
    ScratchFolder scratch;
    // Two failures before the app, then an attempt that builds it; the status is success with no
    // trace of the first two.
    ScriptedShell shell({ { false, "no Direct3D 12" }, { false, "no Vulkan" }, { true, std::nullopt } });
    auto const receipt = scratch / "staging" / "ready";
    StandInAssets assets;
    ui::StartPreparation prepared(assets.work());
    auto status = startup::run_renderer_plan(startup::make_renderer_plan(false), scratch_config(scratch),
        std::nullopt, receipt, runner(shell), prepared);

    ASSERT_TRUE(status) << status.error().chain_text();
    EXPECT_EQ(shell.calls.size(), 3u);
    auto const* app = dynamic_cast<ui::LauncherApp*>(shell.app.get());
    ASSERT_TRUE(app);
    // The receipt and the config reach the app built on the third attempt.
    EXPECT_EQ(app->upgrade_receipt, receipt);
    EXPECT_EQ(app->config.data_folder, scratch / "launcher");
}

TEST(RendererPlan, EveryAttemptSharesTheAssetsMadeOnceAndTheCreatorBuildsFromThem)
{
    ScratchFolder scratch;
    // The second entry's third field opens the window, and through the default also the display,
    // yet the call fails; the first entry opens nothing.
    ScriptedShell shell({ { false, "no Direct3D 12" }, { false, "lost the context", true }, { true, std::nullopt } });
    StandInAssets assets;
    ui::StartPreparation prepared(assets.work());
    auto status = startup::run_renderer_plan(startup::make_renderer_plan(false), scratch_config(scratch),
        std::nullopt, std::nullopt, runner(shell), prepared);

    ASSERT_TRUE(status) << status.error().chain_text();
    // One run across three attempts: the assets are prepared once and reused, never rebuilt per
    // attempt.
    EXPECT_EQ(assets.runs.load(), 1);
    ASSERT_EQ(shell.calls.size(), 3u);
    // The first call never opened a window, so it never asked for the fonts; the later calls get
    // the very atlas the work made.
    EXPECT_EQ(shell.calls[0].font_atlas, std::nullopt) << "no window, so no GUI";
    EXPECT_EQ(shell.calls[1].font_atlas, assets.atlas.load());
    EXPECT_EQ(shell.calls[2].font_atlas, assets.atlas.load());
    auto const* app = dynamic_cast<ui::LauncherApp*>(shell.app.get());
    ASSERT_TRUE(app);
    ASSERT_TRUE(app->splash_textures[0]);
    // The texture takes the first splash image's name and the 3 by 2 size of the prepared picture,
    // so the creator built it from the shared assets.
    EXPECT_EQ(app->splash_textures[0]->name(), ui::SPLASH_IMAGES[0].title);
    EXPECT_EQ(app->splash_textures[0]->width(), StandInAssets::PICTURE_WIDTH);
    EXPECT_EQ(app->splash_textures[0]->height(), StandInAssets::PICTURE_HEIGHT);
    EXPECT_FALSE(app->splash_textures[1]) << "a picture that did not decode is left out";
}

// The assets' work starts once a display is open, never without one, and its
// thread has ended when the start returns, also when no window opened.
TEST(OpenLauncherWindow, AStartThatFailsBeforeTheCreatorStillWaitsForTheAssetsThread)
{
    // runs is how many times the asset work must have finished by the time the start returns.
    struct Case {
        char const* name;
        bool missing_game;
        std::vector<ScriptedOutcome> script;
        int runs;
    };
    // The configuration case has an empty script because the shell must never be called when the
    // configuration fails to load.
    Case const cases[] = {
        { "configuration error", true, {}, 0 },
        { "every attempt fails before the display", false,
            { { false, "first" }, { false, "second" }, { false, "third" } }, 0 },
        { "every attempt fails between the display and the window", false,
            { { false, "first", false, true }, { false, "second", false, true }, { false, "third", false, true } },
            1 },
    };
    for (auto const& entry : cases) {
        SCOPED_TRACE(entry.name);
        TemporaryHome home;
        ScopedEnvironmentVariable no_override(shell::GPU_BACKEND_VARIABLE, std::nullopt);
        ScriptedShell shell(entry.script);
        StandInAssets assets;
        std::optional<std::string> game;
        // A path under the temporary home that does not exist, so loading the configuration fails
        // before any window attempt.
        if (entry.missing_game)
            game = (home.home() / "missing" / "zarvo2.exe").native();

        // The scripted runner and the counted work replace the real shell and asset loading.
        auto status = startup::open_launcher_window_with({ runner(shell), assets.work() }, game, std::nullopt,
            std::nullopt);

        ASSERT_FALSE(status);
        // Each case's script must be used up exactly.
        EXPECT_EQ(shell.calls.size(), entry.script.size());
        EXPECT_EQ(assets.runs.load(), entry.runs) << "the thread ended before the start returned";
    }
}

TEST(OpenLauncherWindow, WithoutADisplayEveryAttemptFails)
{
    TemporaryHome home;
    // With both display variables unset and no override, every attempt of the three-attempt plan
    // fails.
    ScopedEnvironmentVariable no_display("DISPLAY", std::nullopt);
    ScopedEnvironmentVariable no_wayland("WAYLAND_DISPLAY", std::nullopt);
    ScopedEnvironmentVariable no_override(shell::GPU_BACKEND_VARIABLE, std::nullopt);

    auto status = startup::open_launcher_window(std::nullopt, std::nullopt, std::nullopt);

    ASSERT_FALSE(status);
    std::string const text = status.error().message();
    std::vector<std::string> lines;
    // Splits on newlines: on the last piece find returns npos and substr clamps the length, so
    // "a\nb" gives "a" then "b".
    for (size_t start = 0;;) {
        auto const end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    // The heading plus one line for each of the three attempts.
    ASSERT_EQ(lines.size(), 4u) << text;
    EXPECT_EQ(lines[0], NO_RENDERER_LINE);
    // The first attempt fails before any display is tried, because the GPU layer lacks the back
    // end it asked for; the later two fail at the display.
    EXPECT_EQ(lines[1],
        "gpu: The GPU layer has no back end for the requested set (Direct3D 12) on this system, which offers Vulkan, "
        "OpenGL");
    EXPECT_TRUE(lines[2].starts_with("gpu: Could not open a display (")) << lines[2];
    EXPECT_TRUE(lines[3].starts_with("gl: Could not open a display (")) << lines[3];
}

TEST(OpenLauncherWindow, OverrideVariableMakesOneAttempt)
{
    TemporaryHome home;
    ScopedEnvironmentVariable no_display("DISPLAY", std::nullopt);
    ScopedEnvironmentVariable no_wayland("WAYLAND_DISPLAY", std::nullopt);
    {
        // An empty value still counts as an override: one attempt, with an empty back-end set.
        ScopedEnvironmentVariable empty(shell::GPU_BACKEND_VARIABLE, "");
        auto status = startup::open_launcher_window(std::nullopt, std::nullopt, std::nullopt);
        ASSERT_FALSE(status);
        EXPECT_EQ(status.error().message(),
            std::string(NO_RENDERER_LINE)
                + "\ngpu: The GPU layer has no back end for the requested set (none) on this system, which offers "
                  "Vulkan, OpenGL");
    }
    {
        // A named back end gives a single GPU-layer attempt that reaches the display, and no
        // DirectGl attempt follows.
        ScopedEnvironmentVariable vulkan(shell::GPU_BACKEND_VARIABLE, "vulkan");
        auto status = startup::open_launcher_window(std::nullopt, std::nullopt, std::nullopt);
        ASSERT_FALSE(status);
        EXPECT_TRUE(status.error().message().starts_with(
            std::string(NO_RENDERER_LINE) + "\ngpu: Could not open a display ("));
        EXPECT_EQ(status.error().message().find("\ngl:"), std::string::npos);
    }
}

TEST(OpenLauncherWindow, ConfigurationErrorComesBackUnchanged)
{
    TemporaryHome home;
    std::string const missing = (home.home() / "missing" / "zarvo2.exe").native();
    // The expected error comes from loading the same path directly, so the comparison covers every
    // message in the chain.
    auto expected = runtime::load_config(missing);
    ASSERT_FALSE(expected);
    auto status = startup::open_launcher_window(missing, std::nullopt, std::nullopt);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().messages(), expected.error().messages());
}

TEST(OpenLauncherWindow, OpensTheLauncherWindowUntilTheUserClosesIt)
{
    if (!has_display())
        GTEST_SKIP() << "needs an X display (tools/run-tests.sh starts one)";
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the window opens with Vulkan, whose driver ThreadSanitizer cannot see unloaded";
#endif
    // A display of its own: the window is found by its class, which other
    // tests' launcher windows share.
    test_support::VirtualDisplay display;
    ASSERT_TRUE(display.started());
    TemporaryHome home;
    ScopedEnvironmentVariable no_override(shell::GPU_BACKEND_VARIABLE, std::nullopt);
    ScratchFolder scratch;
    // The watcher script writes the window's title and geometry to this file.
    auto const report = scratch / "window";

    // Looks the window up by its class, records its title and size, then
    // asks this process to quit the way a session manager would.
    std::string const script
        = "id=$(timeout 30 xdotool search --sync --classname game.zarvo2.desk-launcher | head -n 1)"
          " && { xdotool getwindowname \"$id\"; xdotool getwindowgeometry \"$id\"; } > '"
        + report.native() + "'; kill -TERM " + std::to_string(::getpid());
    // The watcher runs alongside the blocking call below: the search waits up to 30 seconds for
    // the window, and the SIGTERM sent afterwards is what ends open_launcher_window.
    auto watcher = platform::Process::start("/bin/sh", { "-c", script });
    ASSERT_TRUE(watcher);

    // Blocks until the window closes; the assertion below requires a close driven by SIGTERM to
    // count as success.
    auto status = startup::open_launcher_window(std::nullopt, std::nullopt, std::nullopt);
    (void)watcher->wait();

    ASSERT_TRUE(status) << status.error().chain_text();
    std::string const seen = test_support::read_file(report);
    EXPECT_TRUE(seen.starts_with("ZARVO 2 Launcher\n")) << seen;
    // 920x584 is the inner size that build_window_options sets, as the first test checks.
    EXPECT_NE(seen.find("Geometry: 920x584"), std::string::npos) << seen;
}
