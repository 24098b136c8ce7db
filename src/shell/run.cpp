#include "shell/gl_renderer.hpp"
#include "shell/gui_shared.hpp"
#include "shell/redraw_schedule.hpp"
#include "shell/sdl_window.hpp"
#include "shell/shell_app.hpp"
#include "shell/vulkan_renderer.hpp"

#include <SDL.h>
#include <backends/imgui_impl_sdl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace shell {

namespace {

using Clock = std::chrono::steady_clock;

// A window with the renderer that draws into it; the renderer goes first.
struct OpenWindow {
    WindowHandle window;
    std::unique_ptr<Renderer> renderer;
};

platform::Result<OpenWindow> open_window(std::uint32_t backend, std::string const& title, WindowOptions const& options)
{
    bool const vulkan = backend == GpuBackends::VULKAN;
    if (!vulkan)
        prepare_gl_window(options);
    auto window = create_window(title, options, vulkan ? SDL_WINDOW_VULKAN : SDL_WINDOW_OPENGL);
    if (!window)
        return platform::fail(std::move(window.error()));
    auto renderer
        = vulkan ? create_vulkan_renderer(window->get(), options) : create_gl_renderer(window->get(), options);
    if (!renderer)
        return platform::fail(std::move(renderer.error()));
    return OpenWindow { std::move(*window), std::move(*renderer) };
}

// The back ends to try, in order, or why there are none.
platform::Result<std::vector<std::uint32_t>> backends_to_try(WindowOptions const& options)
{
    if (options.renderer == RendererKind::DirectGl)
        return std::vector<std::uint32_t> { GpuBackends::OPENGL };
    std::vector<std::uint32_t> backends;
    for (std::uint32_t const backend : { GpuBackends::VULKAN, GpuBackends::OPENGL }) {
        if (options.gpu_setup.backends.contains(backend))
            backends.push_back(backend);
    }
    if (backends.empty()) {
        return platform::fail("The GPU layer has no back end for the requested set ("
            + gpu_backend_names(options.gpu_setup.backends) + ") on this system, which offers "
            + gpu_backend_names(GpuBackends { GpuBackends::AVAILABLE }));
    }
    return backends;
}

platform::Result<OpenWindow> open_window_with_any(std::vector<std::uint32_t> const& backends, std::string const& title,
    WindowOptions const& options)
{
    std::string failures;
    for (std::uint32_t const backend : backends) {
        auto opened = open_window(backend, title, options);
        if (opened)
            return opened;
        if (options.renderer == RendererKind::DirectGl)
            return opened;
        if (!failures.empty())
            failures += "; ";
        failures += gpu_backend_names(GpuBackends { backend }) + ": " + opened.error().message();
    }
    return platform::fail("The GPU layer could not start a back end (" + failures + ")");
}

// Dear ImGui's context for one window, with its back ends started.
class GuiSession {
public:
    // Shares `font_atlas` when given, else makes an atlas of its own.
    GuiSession(Renderer& renderer, ImFontAtlas* font_atlas)
        : m_renderer(renderer)
        , m_context(ImGui::CreateContext(font_atlas))
    {
        ImGui::SetCurrentContext(m_context);
        ImGuiIO& io = ImGui::GetIO();
        // The window's GUI state is never written to disk.
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        // The focused control follows the keyboard, and Space presses it.
        io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
        ImGui::StyleColorsDark();
    }

    GuiSession(GuiSession const&) = delete;
    GuiSession& operator=(GuiSession const&) = delete;

    ~GuiSession()
    {
        ImGui::SetCurrentContext(m_context);
        m_renderer.stop_gui();
        ImGui::DestroyContext(m_context);
    }

private:
    Renderer& m_renderer;
    ImGuiContext* m_context;
};

bool is_input(SDL_Event const& event)
{
    switch (event.type) {
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
    case SDL_KEYDOWN:
    case SDL_KEYUP:
    case SDL_TEXTINPUT:
    case SDL_TEXTEDITING:
    case SDL_FINGERDOWN:
    case SDL_FINGERUP:
    case SDL_FINGERMOTION:
    case SDL_WINDOWEVENT:
    case SDL_DROPFILE:
    case SDL_DROPTEXT:
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:
        return true;
    default:
        return false;
    }
}

class WindowLoop {
public:
    WindowLoop(SDL_Window* window, Renderer& renderer, detail::GuiShared& shared, std::uint32_t wake_event,
        ShellApp& app, RendererInfo renderer_info)
        : m_window(window)
        , m_renderer(renderer)
        , m_shared(shared)
        , m_wake_event(wake_event)
        , m_app(app)
        , m_frame(std::move(renderer_info), SDL_GetWindowTitle(window))
        , m_last_save(Clock::now())
    {
    }

    platform::Status run(GuiContext& gui)
    {
        for (;;) {
            if (m_held.empty() && !m_schedule.frame_due())
                wait_for_event();
            take_held_events();
            SDL_Event event;
            while (m_held.empty() && SDL_PollEvent(&event))
                take(event);
            if (m_quit)
                return {};
            if (m_shared.take_repaint_request())
                m_schedule.on_repaint_request();
            if (m_shared.repaint_deadline && Clock::now() >= *m_shared.repaint_deadline)
                m_schedule.on_repaint_request();
            if (!m_schedule.frame_due())
                continue;
            if (auto status = draw_frame(gui); !status)
                return status;
            if (m_frame.close_requested())
                return {};
            autosave_if_due();
        }
    }

    void save(Storage& storage)
    {
        m_app.save_state(storage);
        if (m_app.keep_gui_memory())
            storage.set("gui", ImGui::SaveIniSettingsToMemory());
    }

    Storage& storage() { return m_storage; }

private:
    void wait_for_event()
    {
        SDL_Event event;
        int received = 0;
        if (m_shared.repaint_deadline) {
            auto const remaining = std::chrono::ceil<std::chrono::milliseconds>(
                *m_shared.repaint_deadline - Clock::now());
            if (remaining.count() <= 0)
                return;
            received = SDL_WaitEventTimeout(&event, static_cast<int>(std::min<long long>(remaining.count(), 1 << 30)));
        } else {
            received = SDL_WaitEvent(&event);
        }
        if (received)
            take(event);
    }

    // Dear ImGui of this version sees only whether a key is down when a frame
    // begins: a key pressed and released between two frames (a quick tap, or
    // a slow frame) would never count as pressed. Its release therefore waits
    // for the next frame, and everything after it too, so that the order of
    // the input stays as it was.
    void take(SDL_Event const& event)
    {
        bool const released_unseen = event.type == SDL_KEYUP
            && std::ranges::find(m_pressed_unseen, event.key.keysym.scancode) != m_pressed_unseen.end();
        if (released_unseen || !m_held.empty()) {
            m_held.push_back(event);
            m_schedule.on_input();
            return;
        }
        if (event.type == SDL_KEYDOWN)
            m_pressed_unseen.push_back(event.key.keysym.scancode);
        handle(event);
    }

    // Gives the held input to the toolkit up to the next release it has not
    // seen pressed yet.
    void take_held_events()
    {
        std::vector<SDL_Event> held = std::exchange(m_held, {});
        for (auto const& event : held)
            take(event);
    }

    void handle(SDL_Event const& event)
    {
        if (event.type == m_wake_event)
            return;
        ImGui_ImplSDL2_ProcessEvent(&event);
        if (event.type == SDL_QUIT)
            m_quit = true;
        if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE
            && event.window.windowID == SDL_GetWindowID(m_window))
            m_quit = true;
        if (is_input(event))
            m_schedule.on_input();
    }

    platform::Status draw_frame(GuiContext& gui)
    {
        m_renderer.new_frame();
        m_app.inspect_raw_input(gui, ImGui::GetIO());
        // Each frame states afresh when it wants the next one.
        m_shared.repaint_deadline.reset();
        m_shared.repaint_delay.reset();
        ImGui::NewFrame();
        m_pressed_unseen.clear();
        m_app.update_frame(gui, m_frame);
        ImGui::Render();
        ImDrawData* draw_data = ImGui::GetDrawData();
        m_schedule.frame_drawn(draw_fingerprint(*draw_data));
        auto status = m_renderer.render(draw_data, m_app.window_clear_color(ImGui::GetStyle()));
        // The frame is on its way to the screen; what it did not need is
        // uploaded now, before the loop waits for the next event.
        m_renderer.store_deferred_textures();
        return status;
    }

    void autosave_if_due()
    {
        auto const now = Clock::now();
        if (now - m_last_save < m_app.autosave_interval())
            return;
        save(m_storage);
        m_last_save = now;
    }

    SDL_Window* m_window;
    Renderer& m_renderer;
    detail::GuiShared& m_shared;
    std::uint32_t m_wake_event;
    ShellApp& m_app;
    Frame m_frame;
    RedrawSchedule m_schedule;
    Storage m_storage;
    Clock::time_point m_last_save;
    bool m_quit = false;
    // Keys pressed since the last frame began, and the input held back for
    // the next frame because one of them was released.
    std::vector<SDL_Scancode> m_pressed_unseen;
    std::vector<SDL_Event> m_held;
};

// Makes later repaint requests harmless once the window is going away.
struct CloseOnExit {
    detail::GuiShared& shared;
    ~CloseOnExit() { shared.close(); }
};

}

platform::Status run_native(std::string_view app_name, WindowOptions options, AppCreator creator,
    FontAtlasSource font_atlas, DisplayOpened display_opened)
{
    auto backends = backends_to_try(options);
    if (!backends)
        return platform::fail(std::move(backends.error()));
    auto video = SdlVideo::start();
    if (!video)
        return platform::fail(std::move(video.error()));
    if (display_opened)
        std::exchange(display_opened, nullptr)();

    std::string const title = options.title.value_or(std::string(app_name));
    auto opened = open_window_with_any(*backends, title, options);
    if (!opened)
        return platform::fail(std::move(opened.error()));
    Renderer& renderer = *opened->renderer;
    RendererInfo const renderer_info { options.renderer, std::string(renderer.backend_name()) };

    ImFontAtlas* const shared_atlas = font_atlas ? font_atlas() : nullptr;
    font_atlas = nullptr;
    GuiSession session(renderer, shared_atlas);
    if (auto status = renderer.start_gui(); !status)
        return status;

    std::uint32_t const wake_event = SDL_RegisterEvents(1);
    if (wake_event == static_cast<std::uint32_t>(-1))
        return platform::fail("SDL has no event type left for repaint requests");
    auto shared = std::make_shared<detail::GuiShared>(
        [wake_event] {
            SDL_Event event {};
            event.type = wake_event;
            SDL_PushEvent(&event);
        },
        &renderer);
    CloseOnExit close_on_exit { *shared };
    GuiContext gui(shared);

    CreationContext creation { gui, renderer_info, renderer.gl_context() };
    std::unique_ptr<ShellApp> app = creator(creation);
    creator = nullptr;
    if (!app)
        return platform::fail("The application was not created");
    if (auto status = renderer.upload_fonts(); !status)
        return status;

    WindowLoop loop(opened->window.get(), renderer, *shared, wake_event, *app, renderer_info);
    auto status = loop.run(gui);
    loop.save(loop.storage());
    app->on_shutdown(options.renderer == RendererKind::DirectGl ? renderer.gl_context() : nullptr);
    app.reset();
    return status;
}

}
