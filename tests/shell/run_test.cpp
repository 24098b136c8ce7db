/*
 * Opens real windows through shell::run_native with a scripted app whose body runs every frame.
 * The tests check frame counts, chosen back ends, titles, display and back-end failures, font
 * atlas hand-over, key and click input, idling, repaints asked from other threads or after a
 * delay, and texture drawing read back from the screen. Tests that need a screen skip when DISPLAY
 * is unset. Several start a helper thread from the creation callback that waits for a ready flag,
 * drives an outside tool or the clock, then sets a finish flag and asks for a repaint so the next
 * frame closes the window; a Watchdog does the same after a time limit, so a stuck loop fails
 * instead of hanging.
 */
#include "shell/shell_app.hpp"

#include "platform/process.hpp"
#include "support/test_environment.hpp"

#include <SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using test_support::ScopedEnvironmentVariable;
using test_support::ScratchFolder;

// Runs a body every frame.
class ScriptedApp : public shell::ShellApp {
public:
    using Body = std::function<void(shell::GuiContext&, shell::Frame&, int frame)>;
    explicit ScriptedApp(Body body)
        : m_body(std::move(body))
    {
    }

    // The counter is passed before it is incremented, so the first frame sees index 0 and each
    // index counts the frames drawn before it.
    void update_frame(shell::GuiContext& gui, shell::Frame& frame) override { m_body(gui, frame, m_frames++); }

private:
    Body m_body;
    int m_frames = 0;
};

// Only DISPLAY is checked, so a session with only WAYLAND_DISPLAY counts as having no display.
bool has_display()
{
    return std::getenv("DISPLAY") != nullptr;
}

// Expands to an unbraced if, so GTEST_SKIP returns from the test body when there is no display; it
// has to stand as a statement of its own.
#define REQUIRE_DISPLAY()                                                                                              \
    if (!has_display())                                                                                                \
    GTEST_SKIP() << "needs an X display (tools/run-tests.sh starts one)"

// Tests run side by side on one screen: those that look at the screen or
// click on it keep their windows apart from each other and from the others,
// which open at the top left.
constexpr shell::WindowPosition OPENGL_SCREENSHOT_CORNER { 940, 760 };
constexpr shell::WindowPosition VULKAN_SCREENSHOT_CORNER { 600, 760 };
// The click test aims 60 pixels right of and below this corner, which lands inside the 200 by 120
// button drawn at the window's origin.
constexpr shell::WindowPosition CLICK_CORNER { 260, 760 };
constexpr shell::WindowPosition IDLE_CORNER { 940, 500 };
constexpr shell::WindowPosition DELAY_CORNER { 940, 240 };

// Every window gets a fixed 320 by 240 inner size unless a test overrides it; backends is a
// bitmask of GpuBackends flags, ALL by default, and the default position is the top left kept for
// tests that neither look at nor click on the screen.
shell::WindowOptions options_for(shell::RendererKind renderer, std::uint32_t backends = shell::GpuBackends::ALL,
    shell::WindowPosition position = { 0, 0 })
{
    shell::WindowOptions options;
    options.renderer = renderer;
    options.gpu_setup.backends = shell::GpuBackends { backends };
    options.position = position;
    options.inner_size = shell::WindowSize { 320, 240 };
    return options;
}

// Wraps run_native with a creator that first calls on_create, if given, with the creation context,
// which is where tests copy out the GUI handle and start helper threads, then builds the scripted
// app.
platform::Status run_app(shell::WindowOptions options, ScriptedApp::Body body,
    std::function<void(shell::CreationContext&)> on_create = {})
{
    return shell::run_native("Scripted Window", std::move(options),
        [body = std::move(body), on_create = std::move(on_create)](shell::CreationContext& creation) mutable {
            if (on_create)
                on_create(creation);
            return std::make_unique<ScriptedApp>(std::move(body));
        });
}

// Asks the window to close from outside after a while, so that a loop that
// never wakes fails the test instead of hanging it.
class Watchdog {
public:
    // The thread checks the stop flag every 10 ms, so the destructor waits about that long at
    // most. When the limit passes first it sets fired and asks for a repaint, which wakes an idle
    // loop so the frame body can see fired and close the window.
    explicit Watchdog(std::chrono::milliseconds limit)
        : m_thread([this, limit] {
            auto const end = std::chrono::steady_clock::now() + limit;
            while (!m_stop && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(10ms);
            if (m_stop)
                return;
            fired = true;
            // If the creation callback has not set a GUI handle yet, only the flag is raised.
            if (gui)
                gui->request_repaint();
        })
    {
    }
    // Stops and joins the thread, so no repaint request is made through gui after the Watchdog is
    // gone.
    ~Watchdog()
    {
        m_stop = true;
        m_thread.join();
    }

    // Read by frame bodies and helper threads to give up early.
    std::atomic<bool> fired { false };
    // Set by the creation callback to a copy of the creation context's GUI handle, through which
    // the thread asks for a repaint.
    std::optional<shell::GuiContext> gui;

private:
    std::atomic<bool> m_stop { false };
    // Declared last, so fired, gui and m_stop are constructed before the thread starts reading
    // them.
    std::thread m_thread;
};

// What run_for_frames records: how often the creator ran, how many frames were drawn, and the
// title, back end and display size last seen.
struct Seen {
    int creator_calls = 0;
    int frames = 0;
    std::string title;
    std::string backend;
    ImVec2 display_size;
};

// Each frame draws a small ImGui window and records what it sees; frames before the last ask for a
// repaint so the loop keeps drawing, and the last one closes. With frames at 3, indices 0 and 1
// ask for repaints and index 2 closes, leaving seen.frames at 3.
platform::Status run_for_frames(shell::WindowOptions options, Seen& seen, int frames)
{
    return shell::run_native("Scripted Window", std::move(options), [&](shell::CreationContext& creation) {
        ++seen.creator_calls;
        seen.backend = creation.renderer.backend;
        // seen is captured by reference, so it must outlive run_native, which returns only after
        // the loop ends.
        return std::make_unique<ScriptedApp>([&seen, frames](shell::GuiContext& gui, shell::Frame& frame, int index) {
            ImGui::Begin("Scripted");
            ImGui::TextUnformatted("frame");
            ImGui::End();
            seen.frames = index + 1;
            seen.title = frame.window_title();
            seen.display_size = ImGui::GetIO().DisplaySize;
            if (index + 1 >= frames)
                frame.close();
            else
                gui.request_repaint();
        });
    });
}

TEST(RunNative, OpenGlRendererDrawsUntilTheAppCloses)
{
    REQUIRE_DISPLAY();
    auto options = options_for(shell::RendererKind::DirectGl);
    // The display size ImGui reports must equal this inner size exactly.
    options.inner_size = shell::WindowSize { 920, 584 };
    Seen seen;
    auto status = run_for_frames(std::move(options), seen, 3);
    ASSERT_TRUE(status) << status.error().chain_text();
    EXPECT_EQ(seen.creator_calls, 1);
    EXPECT_EQ(seen.frames, 3);
    EXPECT_EQ(seen.backend, "gl");
    EXPECT_EQ(seen.title, "Scripted Window");
    EXPECT_EQ(seen.display_size.x, 920.0f);
    EXPECT_EQ(seen.display_size.y, 584.0f);
}

TEST(RunNative, GpuLayerDrawsWithVulkanFirst)
{
    REQUIRE_DISPLAY();
    auto options = options_for(shell::RendererKind::GpuLayer);
    // The title in the options wins over the one passed to run_native.
    options.title = "Own Title";
    Seen seen;
    auto status = run_for_frames(std::move(options), seen, 3);
    ASSERT_TRUE(status) << status.error().chain_text();
    EXPECT_EQ(seen.creator_calls, 1);
    EXPECT_EQ(seen.backend, "vulkan");
    EXPECT_EQ(seen.title, "Own Title");
}

TEST(RunNative, GpuLayerTakesItsBackEndsFromTheOverrideVariable)
{
    REQUIRE_DISPLAY();
    ScopedEnvironmentVariable backend(shell::GPU_BACKEND_VARIABLE, "gl");
    // Plain options with only the size set; with the variable naming gl, the back end reported to
    // the creator must be gl.
    shell::WindowOptions options;
    options.inner_size = shell::WindowSize { 320, 240 };
    Seen seen;
    auto status = run_for_frames(std::move(options), seen, 1);
    ASSERT_TRUE(status) << status.error().chain_text();
    EXPECT_EQ(seen.backend, "gl");
}

TEST(RunNative, BackEndSetWithNothingAvailableHereFailsBeforeTheCreator)
{
    // Direct3D 12 alone, Metal alone and the empty set offer nothing here; the run fails before
    // any display is opened, which is why this test needs no display.
    for (std::uint32_t const mask : { shell::GpuBackends::DIRECT3D12, shell::GpuBackends::METAL, 0u }) {
        SCOPED_TRACE(mask);
        Seen seen;
        auto status = run_for_frames(options_for(shell::RendererKind::GpuLayer, mask), seen, 1);
        ASSERT_FALSE(status);
        EXPECT_EQ(seen.creator_calls, 0);
        EXPECT_NE(status.error().message().find("The GPU layer has no back end for the requested set"),
            std::string::npos)
            << status.error().message();
    }
    // A temporary Seen is enough here; it lives until the end of the statement, after
    // run_for_frames has returned.
    auto status = run_for_frames(options_for(shell::RendererKind::GpuLayer, shell::GpuBackends::DIRECT3D12),
        *std::make_unique<Seen>(), 1);
    // The full message names the requested set and then what this system offers, Vulkan and
    // OpenGL.
    EXPECT_EQ(status.error().message(),
        "The GPU layer has no back end for the requested set (Direct3D 12) on this system, which offers Vulkan, "
        "OpenGL");
}

TEST(RunNative, WithoutADisplayEveryRendererFailsBeforeTheCreator)
{
    // Both the X and the Wayland display variables are cleared for the test's scope, so opening a
    // display fails for every renderer.
    ScopedEnvironmentVariable no_display("DISPLAY", std::nullopt);
    ScopedEnvironmentVariable no_wayland("WAYLAND_DISPLAY", std::nullopt);
    for (auto const renderer : { shell::RendererKind::DirectGl, shell::RendererKind::GpuLayer }) {
        Seen seen;
        auto status = run_for_frames(options_for(renderer), seen, 1);
        ASSERT_FALSE(status);
        EXPECT_EQ(seen.creator_calls, 0);
        EXPECT_TRUE(status.error().message().starts_with("Could not open a display (")) << status.error().message();
    }
}

// Also: the caller hears once that the display is open, before the fonts
// are asked for.
TEST(RunNative, TheGuiSharesTheFontAtlasGivenOnceTheWindowIsOpenBeforeItsContextExists)
{
    REQUIRE_DISPLAY();
    for (auto const renderer : { shell::RendererKind::DirectGl, shell::RendererKind::GpuLayer }) {
        SCOPED_TRACE(shell::renderer_name(renderer));
        ImFontAtlas atlas;
        ImFont* const font = atlas.AddFontDefault();
        ASSERT_TRUE(atlas.Build());
        int asked = 0;
        int told_display_open = 0;
        int told_before_asked = 0;
        // An optional, so that never asked stays distinct from asked while no context was current.
        std::optional<ImGuiContext*> context_when_asked;
        ImFontAtlas* atlas_at_creation = nullptr;
        ImFont* font_in_frame = nullptr;

        // run_native here also takes a font atlas provider and a callback for when the display is
        // open. The provider must run once, after that callback and while no ImGui context is
        // current. The context then uses that atlas, so creation sees it as io.Fonts and frames
        // draw with its default font.
        auto status = shell::run_native(
            "Scripted Window", options_for(renderer),
            [&](shell::CreationContext&) {
                atlas_at_creation = ImGui::GetIO().Fonts;
                return std::make_unique<ScriptedApp>([&](shell::GuiContext&, shell::Frame& frame, int) {
                    font_in_frame = ImGui::GetFont();
                    frame.close();
                });
            },
            [&] {
                ++asked;
                told_before_asked = told_display_open;
                context_when_asked = ImGui::GetCurrentContext();
                return &atlas;
            },
            [&] { ++told_display_open; });

        ASSERT_TRUE(status) << status.error().chain_text();
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(told_display_open, 1);
        EXPECT_EQ(told_before_asked, 1);
        // Passes only when the optional holds a value equal to nullptr; an empty optional compares
        // unequal.
        EXPECT_EQ(context_when_asked, nullptr);
        EXPECT_EQ(atlas_at_creation, &atlas);
        EXPECT_EQ(font_in_frame, font);
    }

    int asked = 0;
    int told_display_open = 0;
    // With only Direct3D 12 requested the run fails before any window, so the creator, which would
    // return an empty app, and both callbacks are never called.
    auto status = shell::run_native(
        "Scripted Window", options_for(shell::RendererKind::GpuLayer, shell::GpuBackends::DIRECT3D12),
        [](shell::CreationContext&) { return std::unique_ptr<shell::ShellApp>(); },
        [&] {
            ++asked;
            return nullptr;
        },
        [&] { ++told_display_open; });
    EXPECT_FALSE(status);
    EXPECT_EQ(asked, 0) << "no window, so no GUI";
    EXPECT_EQ(told_display_open, 0) << "no back end, so no display opened";
}

TEST(RunNative, KeyPressedAndReleasedBetweenTwoFramesStillCountsAsPressed)
{
    REQUIRE_DISPLAY();
    std::vector<int> frames_with_the_press;
    auto status = run_app(options_for(shell::RendererKind::DirectGl), [&](shell::GuiContext& gui, shell::Frame& frame, int index) {
        // repeat is false, so only a fresh press counts, not key repeat.
        if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Space), false))
            frames_with_the_press.push_back(index);
        if (index == 0) {
            // A tap quicker than a frame: both events wait for the next one.
            for (auto const type : { SDL_KEYDOWN, SDL_KEYUP }) {
                SDL_Event event {};
                event.key.type = type;
                event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
                event.key.keysym.scancode = SDL_SCANCODE_SPACE;
                event.key.keysym.sym = SDLK_SPACE;
                ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
            }
        }
        // Frames 0 to 3 ask for a repaint and frame 4 closes, so four frames follow the tap and
        // only frame 1 may report it.
        if (index >= 4)
            frame.close();
        else
            gui.request_repaint();
    });
    ASSERT_TRUE(status) << status.error().chain_text();
    EXPECT_EQ(frames_with_the_press, std::vector<int> { 1 });
}

TEST(RunNative, IdleWindowDrawsOnlyWhenAskedFromAnotherThread)
{
    REQUIRE_DISPLAY();
    // Everything shared with the poker thread is atomic, because the frame body runs on the
    // window's thread.
    std::atomic<int> frames { 0 };
    std::atomic<bool> finish { false };
    std::atomic<int> idle_start { -1 };
    std::atomic<int> idle_end { -1 };
    std::atomic<int> after_request { -1 };
    // Started from the creation callback and joined after run_app returns, because it captures
    // these locals by reference.
    std::optional<std::thread> poker;
    Watchdog watchdog(20s);

    auto status = run_app(
        options_for(shell::RendererKind::DirectGl, shell::GpuBackends::ALL, IDLE_CORNER),
        [&](shell::GuiContext&, shell::Frame& frame, int) {
            ++frames;
            if (finish || watchdog.fired)
                frame.close();
        },
        [&](shell::CreationContext& creation) {
            watchdog.gui = creation.gui;
            poker.emplace([&, gui = creation.gui] {
                // The first frame can take a while on a loaded machine or
                // under a sanitizer; after it, give the window time to settle.
                auto const first_frame_deadline = std::chrono::steady_clock::now() + 10s;
                while (frames.load() == 0 && std::chrono::steady_clock::now() < first_frame_deadline)
                    std::this_thread::sleep_for(5ms);
                std::this_thread::sleep_for(500ms);
                // From here, half a second with no input and no repaint request should add almost
                // no frames.
                idle_start = frames.load();
                std::this_thread::sleep_for(500ms);
                idle_end = frames.load();
                // A repaint asked from this other thread must wake the idle loop.
                gui.request_repaint();
                auto const end = std::chrono::steady_clock::now() + 10s;
                while (frames.load() == idle_end && std::chrono::steady_clock::now() < end)
                    std::this_thread::sleep_for(5ms);
                after_request = frames.load();
                // finish is only read inside a frame, so a last request wakes the loop to see it
                // and close.
                finish = true;
                gui.request_repaint();
            });
        });
    // run_app has returned, so the window is gone; the thread must finish before the locals it
    // uses are destroyed.
    poker->join();

    ASSERT_TRUE(status) << status.error().chain_text();
    EXPECT_FALSE(watchdog.fired);
    // A count above zero shows the first frame came before sampling began.
    EXPECT_GT(idle_start.load(), 0);
    // A loop that redraws all the time draws hundreds of frames in half a
    // second here; windows of tests running alongside may cause a few.
    EXPECT_LT(idle_end.load() - idle_start.load(), 20) << "frames were drawn while nothing happened";
    // A higher count shows the request from the other thread woke the loop.
    EXPECT_GT(after_request.load(), idle_end.load());
}

TEST(RunNative, DelayedRepaintDrawsWithoutInput)
{
    REQUIRE_DISPLAY();
    Watchdog watchdog(20s);
    // Time of the first frame; waited is how long after it the closing frame ran.
    std::optional<std::chrono::steady_clock::time_point> asked;
    std::optional<std::chrono::steady_clock::duration> waited;
    auto status = run_app(
        options_for(shell::RendererKind::GpuLayer, shell::GpuBackends::ALL, DELAY_CORNER),
        [&](shell::GuiContext& gui, shell::Frame& frame, int) {
            auto const now = std::chrono::steady_clock::now();
            if (watchdog.fired) {
                frame.close();
                return;
            }
            if (!asked)
                asked = now;
            // Every frame asks again: a frame drawn for any other reason
            // replaces the request.
            auto const remaining = *asked + 300ms - now;
            if (remaining <= 0ms) {
                waited = now - *asked;
                frame.close();
                return;
            }
            // Rounded up so the wait never ends before the deadline: for 12.3 ms left it asks for
            // 13 ms, where truncating to 12 ms would wake early and need one more request.
            gui.request_repaint_after(std::chrono::ceil<std::chrono::milliseconds>(remaining));
        },
        [&](shell::CreationContext& creation) { watchdog.gui = creation.gui; });

    ASSERT_TRUE(status) << status.error().chain_text();
    EXPECT_FALSE(watchdog.fired);
    ASSERT_TRUE(waited);
    // Far below the watchdog's 20 s, so a delayed repaint that arrives but late shows as this
    // failure instead of as the watchdog firing.
    EXPECT_LT(*waited, 5s) << "the delayed repaint came late";
}

TEST(RunNative, ClickOnAButtonReachesTheApplication)
{
    REQUIRE_DISPLAY();
    std::atomic<bool> ready { false };
    std::atomic<bool> clicked { false };
    std::optional<std::thread> clicker;
    Watchdog watchdog(20s);

    auto status = run_app(
        options_for(shell::RendererKind::DirectGl, shell::GpuBackends::ALL, CLICK_CORNER),
        [&](shell::GuiContext& gui, shell::Frame& frame, int index) {
            // A full-window ImGui window without decoration puts the button at the window's top
            // left.
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
            ImGui::Begin("Buttons", nullptr, ImGuiWindowFlags_NoDecoration);
            if (ImGui::Button("Press", ImVec2(200, 120)))
                clicked = true;
            ImGui::End();
            if (clicked || watchdog.fired)
                frame.close();
            // By frame 3 the window has been drawn several times; no repaint follows, so the loop
            // idles until the click's input wakes it.
            if (index == 3)
                ready = true;
            else if (index < 3)
                gui.request_repaint();
        },
        [&](shell::CreationContext& creation) {
            watchdog.gui = creation.gui;
            clicker.emplace([&] {
                // Waits for the window to be ready, or gives up once the watchdog fires.
                while (!ready && !watchdog.fired)
                    std::this_thread::sleep_for(10ms);
                // --sync waits until the pointer has moved before clicking; the exit status is
                // ignored because the test asserts on clicked, and if no click arrives the
                // watchdog closes the window.
                auto xdotool = platform::Process::start("/usr/bin/xdotool",
                    { "mousemove", "--sync", std::to_string(CLICK_CORNER.x + 60), std::to_string(CLICK_CORNER.y + 60),
                        "click", "1" });
                if (xdotool)
                    (void)xdotool->wait();
            });
        });
    clicker->join();

    ASSERT_TRUE(status) << status.error().chain_text();
    EXPECT_FALSE(watchdog.fired);
    EXPECT_TRUE(clicked);
}

// Draws a backdrop of one colour and over it a texture of another, both over
// the whole window, and reads the colour back from the screen. The texture is
// uploaded at once, or handed over to be uploaded lazily and drawn by the
// first frame or only from a later one; its picture is one the renderer
// stores, or one wider than any GPU takes, which must leave the backdrop
// showing instead of drawing black.
class TextureOnScreen : public testing::TestWithParam<shell::RendererKind> { };

TEST_P(TextureOnScreen, StoredPictureShowsAndRefusedOneLeavesTheBackdrop)
{
    REQUIRE_DISPLAY();
    struct Upload {
        char const* name;
        bool lazily;
        int first_frame_drawing_it;
    };
    // first_frame_drawing_it is the frame index from which the texture is drawn; 2 leaves frames 0
    // and 1 showing only the backdrop.
    Upload const uploads[] = {
        { "uploaded at once", false, 0 },
        { "uploaded lazily, drawn by the first frame", true, 0 },
        { "uploaded lazily, drawn from the third frame", true, 2 },
    };
    struct Picture {
        char const* name;
        int width;
        int height;
        bool stored;
    };
    // llvmpipe and lavapipe take textures up to 16384 pixels wide, the
    // largest GPUs up to 32768.
    Picture const pictures[] = {
        { "stored", 2, 2, true },
        { "too wide to store", 65536, 1, false },
    };
    std::array<std::uint8_t, 4> const picture_colour { 200, 40, 90, 255 };
    std::array<std::uint8_t, 4> const backdrop_colour { 30, 160, 60, 255 };

    for (auto const& upload : uploads) {
        for (auto const& picture : pictures) {
            SCOPED_TRACE(std::string(upload.name) + ", " + picture.name);
            std::vector<std::uint8_t> pixels;
            // Fills width times height pixels of four RGBA bytes each: 16 bytes for 2 by 2, 262144
            // for 65536 by 1.
            for (int index = 0; index < picture.width * picture.height; ++index)
                pixels.insert(pixels.end(), picture_colour.begin(), picture_colour.end());
            std::optional<shell::Texture> texture;
            // Read in the closing frame while the texture still exists.
            std::optional<bool> refused_when_photographed;
            std::atomic<bool> ready { false };
            std::atomic<bool> finish { false };
            std::string texture_error;
            ScratchFolder scratch;
            auto const shot = scratch / "shot.rgb";
            std::optional<std::thread> photographer;
            Watchdog watchdog(30s);
            auto const corner
                = GetParam() == shell::RendererKind::DirectGl ? OPENGL_SCREENSHOT_CORNER : VULKAN_SCREENSHOT_CORNER;

            auto status = run_app(
                options_for(GetParam(), shell::GpuBackends::VULKAN, corner),
                [&](shell::GuiContext& gui, shell::Frame& frame, int index) {
                    // On finish the texture's refused state is read and the texture released
                    // inside a frame, while the renderer still runs, before the window closes.
                    if (finish || watchdog.fired) {
                        if (texture)
                            refused_when_photographed = texture->refused();
                        texture.reset();
                        frame.close();
                        return;
                    }
                    ImVec2 const size = ImGui::GetIO().DisplaySize;
                    ImDrawList& background = *ImGui::GetBackgroundDrawList();
                    background.AddRectFilled(ImVec2(0, 0), size,
                        IM_COL32(backdrop_colour[0], backdrop_colour[1], backdrop_colour[2], backdrop_colour[3]));
                    if (texture && index >= upload.first_frame_drawing_it) {
                        // Stretched over the whole window on top of the backdrop, so the sampled
                        // pixel shows the picture if it was stored.
                        background.AddImage(texture->id(), ImVec2(0, 0), size);
                        // Text after the picture needs the font texture back.
                        ImGui::GetForegroundDrawList()->AddText(ImVec2(4, 4), IM_COL32_WHITE,
                            "text after the picture");
                    }
                    // After frame 3 no repaint is asked for, so the loop idles and the
                    // photographer may take its shot.
                    if (index == 3)
                        ready = true;
                    else if (index < 3)
                        gui.request_repaint();
                },
                [&](shell::CreationContext& creation) {
                    watchdog.gui = creation.gui;
                    // Either path yields a texture or an error whose text is kept for the checks
                    // below.
                    auto loaded = upload.lazily
                        ? creation.gui.load_texture_lazily("solid", { picture.width, picture.height, pixels }, {})
                        : creation.gui.load_texture("solid", { picture.width, picture.height, pixels }, {});
                    if (loaded)
                        texture.emplace(std::move(*loaded));
                    else
                        texture_error = loaded.error().chain_text();
                    photographer.emplace([&, gui = creation.gui] {
                        while (!ready && !watchdog.fired)
                            std::this_thread::sleep_for(10ms);
                        // Crops one pixel at 200, 150 inside the 320 by 240 window and writes it
                        // as three raw 8-bit RGB bytes.
                        auto import = platform::Process::start("/usr/bin/import",
                            { "-window", "root", "-crop",
                                "1x1+" + std::to_string(corner.x + 200) + "+" + std::to_string(corner.y + 150),
                                "-depth", "8", "rgb:" + shot.native() });
                        if (import)
                            (void)import->wait();
                        // The repaint request makes a frame run so it can see finish and close.
                        finish = true;
                        gui.request_repaint();
                    });
                });
            // Joined after the window is gone, since the thread captures this iteration's locals
            // by reference.
            photographer->join();

            ASSERT_TRUE(status) << status.error().chain_text();
            EXPECT_FALSE(watchdog.fired);
            if (picture.stored) {
                ASSERT_EQ(texture_error, "");
                EXPECT_EQ(refused_when_photographed, false);
            } else {
                // Refused when handed over, or when a frame came to store it.
                EXPECT_TRUE(texture_error != "" || refused_when_photographed == true);
            }
            // A stored picture must cover the sampled pixel; a refused one must leave the backdrop
            // there rather than black.
            auto const& expected = picture.stored ? picture_colour : backdrop_colour;
            std::string const colour = test_support::read_file(shot);
            ASSERT_EQ(colour.size(), 3u);
            // Each channel may differ by at most 2 from the expected value.
            for (std::size_t channel = 0; channel < 3; ++channel)
                EXPECT_NEAR(static_cast<unsigned char>(colour[channel]), expected[channel], 2) << "channel " << channel;
        }
    }
}

// Names the instances OpenGl and Vulkan; the GPU layer runs on Vulkan because that is the only
// back end the test requests.
INSTANTIATE_TEST_SUITE_P(Renderers, TextureOnScreen,
    testing::Values(shell::RendererKind::DirectGl, shell::RendererKind::GpuLayer),
    [](auto const& instance) {
        return std::string(instance.param == shell::RendererKind::DirectGl ? "OpenGl" : "Vulkan");
    });

}
