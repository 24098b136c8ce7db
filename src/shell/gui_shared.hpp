#pragma once

// The state behind GuiContext, shared by the shell's window loop and the
// headless frame driver. Not for the application's code.

#include "shell/gui_context.hpp"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace shell {

// What holds the textures of one renderer.
class TextureStore {
public:
    virtual ~TextureStore() = default;
    virtual platform::Result<ImTextureID> create_texture(RgbaView picture, TextureOptions options) = 0;
    // May keep the picture and upload it later (see load_texture_lazily);
    // uploads it at once unless a renderer does better.
    virtual platform::Result<ImTextureID> create_deferred_texture(RgbaImage picture, TextureOptions options)
    {
        return create_texture({ picture.width, picture.height, picture.pixels }, options);
    }
    virtual void destroy_texture(ImTextureID id) = 0;
    // Whether the upload of a deferred texture failed; the renderer then
    // draws nothing for it.
    [[nodiscard]] virtual bool refused(ImTextureID) const { return false; }
};

namespace detail {

// Outlives the renderer when a texture handle is kept past the window's end;
// releasing such a texture then does nothing.
struct TextureRegistry {
    TextureStore* store = nullptr;
};

struct GuiShared {
    using Clock = std::chrono::steady_clock;

    // Wakes the window's loop with a repaint request; runs on any thread.
    explicit GuiShared(std::function<void()> wake, TextureStore* store);

    // Any thread: wakes the loop once until the loop takes the request.
    void request_repaint();
    // The window's thread: whether a request arrived since the last call.
    bool take_repaint_request();
    // The window's thread, when the window closes: later requests do nothing.
    void close();

    // The window's thread only. The timed repaint asked for during the
    // current frame: when it is due, and the shortest delay asked for.
    std::optional<Clock::time_point> repaint_deadline;
    std::optional<std::chrono::milliseconds> repaint_delay;
    std::shared_ptr<TextureRegistry> textures = std::make_shared<TextureRegistry>();

private:
    std::mutex m_mutex;
    std::function<void()> m_wake;
    bool m_open = true;
    std::atomic<bool> m_repaint_pending { false };
};

}

}
