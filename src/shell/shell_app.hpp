#pragma once

#include "shell/gui_context.hpp"
#include "shell/window_options.hpp"

#include <imgui.h>

#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

// The OpenGL context of a window drawn by the OpenGL renderer. Opaque to the
// application.
struct GlContext;

// Which renderer, and for the GPU layer which back end, draws the window.
struct RendererInfo {
    RendererKind renderer = RendererKind::DirectGl;
    // "vulkan" or "gl".
    std::string backend;
};

// Key-value storage the application may save into. The shell keeps it for
// the window's life only: nothing is written to disk.
class Storage {
public:
    void set(std::string key, std::string value) { m_values[std::move(key)] = std::move(value); }
    [[nodiscard]] std::optional<std::string> get(std::string const& key) const;

private:
    std::map<std::string, std::string> m_values;
};

// The shell's handle of the frame being drawn.
class Frame {
public:
    explicit Frame(RendererInfo renderer, std::string window_title = {});

    // Closes the window once this frame is done; the run then ends normally.
    void close() { m_close_requested = true; }
    [[nodiscard]] bool close_requested() const { return m_close_requested; }

    [[nodiscard]] RendererInfo const& renderer() const { return m_renderer; }
    [[nodiscard]] std::string const& window_title() const { return m_window_title; }

private:
    RendererInfo m_renderer;
    std::string m_window_title;
    bool m_close_requested = false;
};

// What the creator is given to build the application.
struct CreationContext {
    GuiContext gui;
    RendererInfo renderer;
    // Present when the OpenGL renderer draws.
    GlContext* gl = nullptr;
};

// The colour red, green, blue (0..255) at `alpha` (0..255, unmultiplied),
// premultiplied the way the GUI blends: in linear light, then back to sRGB,
// each component then divided by 255.
std::array<float, 4> premultiplied_color(int red, int green, int blue, int alpha);

// An application that the shell runs in its window. Every operation is called
// on the thread that runs the window.
class ShellApp {
public:
    ShellApp() = default;
    ShellApp(ShellApp&&) = default;
    ShellApp& operator=(ShellApp&&) = default;
    virtual ~ShellApp() = default;

    // Draws one frame with Dear ImGui; the shell has begun the GUI frame.
    virtual void update_frame(GuiContext& gui, Frame& frame) = 0;
    // Called every autosave_interval() and when the window closes.
    virtual void save_state(Storage& storage);
    // Called before the window and its renderer go away.
    virtual void on_shutdown(GlContext* gl);
    virtual std::chrono::seconds autosave_interval() const;
    // The colour behind everything, premultiplied, components 0..1.
    virtual std::array<float, 4> window_clear_color(ImGuiStyle const& style) const;
    // Whether the GUI's own memory (window positions and the like) is saved
    // with the application's state.
    virtual bool keep_gui_memory() const;
    // Sees, and may change, the frame's input before the GUI frame begins.
    virtual void inspect_raw_input(GuiContext& gui, ImGuiIO& raw_input);
};

// Builds the application once the window is open. Called at most once.
using AppCreator = std::move_only_function<std::unique_ptr<ShellApp>(CreationContext&)>;

// Gives a built font atlas for the window's GUI to share instead of making
// one of its own; its owner keeps it until the run has ended. Called at most
// once, once the window is open and before the GUI's context exists, so it
// may wait for work that no GUI context may overlap. nullptr: the GUI makes
// its own.
using FontAtlasSource = std::move_only_function<ImFontAtlas*()>;

// Told once the display is open, before the window is made, on each attempt
// that gets that far: work that needs no window can start there without
// competing with the display's own set-up.
using DisplayOpened = std::move_only_function<void()>;

// Opens a window with the options' renderer, builds the application through
// `creator` and runs the window's event loop on the calling thread until the
// window is closed by the user or by the application. The window is titled
// `app_name` when the options give no title. An error's message is its
// display text.
platform::Status run_native(std::string_view app_name, WindowOptions options, AppCreator creator,
    FontAtlasSource font_atlas = nullptr, DisplayOpened display_opened = nullptr);

}
