#pragma once

#include "platform/error_chain.hpp"

#include <imgui.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace shell {

namespace detail {
struct GuiShared;
struct TextureRegistry;
}

// 8-bit RGBA rows, top to bottom, alpha not premultiplied.
struct RgbaView {
    int width = 0;
    int height = 0;
    std::span<std::uint8_t const> pixels;
};

// The same, owned: a picture that the shell takes over.
struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

enum class TextureFilter {
    Nearest,
    Linear,
};

enum class TextureWrap {
    ClampToEdge,
    Repeat,
};

// How a texture is sampled. Textures have no mipmaps.
struct TextureOptions {
    TextureFilter magnification = TextureFilter::Linear;
    TextureFilter minification = TextureFilter::Linear;
    TextureWrap wrap = TextureWrap::ClampToEdge;
    friend bool operator==(TextureOptions, TextureOptions) = default;
};

// A picture uploaded to the renderer, released with this handle. Draw it with
// Dear ImGui's image functions through id().
class Texture {
public:
    Texture(Texture&& other) noexcept;
    Texture& operator=(Texture&& other) noexcept;
    Texture(Texture const&) = delete;
    Texture& operator=(Texture const&) = delete;
    ~Texture();

    [[nodiscard]] ImTextureID id() const { return m_id; }
    [[nodiscard]] std::string const& name() const { return m_name; }
    // In pixels.
    [[nodiscard]] int width() const { return m_width; }
    [[nodiscard]] int height() const { return m_height; }
    // Whether the renderer could not store the picture when it came to
    // upload it (see GuiContext::load_texture_lazily). Such a texture draws
    // nothing, so its holder may as well let it go.
    [[nodiscard]] bool refused() const;

private:
    friend class GuiContext;
    Texture(std::shared_ptr<detail::TextureRegistry> registry, ImTextureID id, std::string name, int width, int height);
    void release();

    std::shared_ptr<detail::TextureRegistry> m_registry;
    ImTextureID m_id = nullptr;
    std::string m_name;
    int m_width = 0;
    int m_height = 0;
};

// A handle of one window's GUI, cheap to copy; every copy refers to the same
// window. request_repaint() may be called from any thread, also after the
// window has closed (it then does nothing). Everything else belongs to the
// thread that runs the window.
class GuiContext {
public:
    explicit GuiContext(std::shared_ptr<detail::GuiShared> shared);

    // Asks for a frame as soon as possible.
    void request_repaint() const;
    // Asks for a frame within `delay` at the latest. Of the requests made
    // during one frame the earliest counts.
    void request_repaint_after(std::chrono::milliseconds delay) const;

    // Uploads a picture as a texture named `name`.
    [[nodiscard]] platform::Result<Texture> load_texture(std::string name, RgbaView picture,
        TextureOptions options) const;
    // The same for a picture that the shell takes over. The renderer may keep
    // it and upload it only before the first frame that draws the texture or
    // right after the next frame is presented, whichever comes first, so that
    // a texture that the first frame does not show does not delay it. Should
    // that later upload fail, the texture reports it through refused() and
    // draws nothing from then on.
    [[nodiscard]] platform::Result<Texture> load_texture_lazily(std::string name, RgbaImage picture,
        TextureOptions options) const;

private:
    std::shared_ptr<detail::GuiShared> m_shared;
};

}
