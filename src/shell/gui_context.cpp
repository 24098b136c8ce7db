/*
 * Carries repaint requests from any thread to the window's loop, and gives out move-only texture
 * handles that release their pictures through a registry shared with the loop. GuiShared holds the
 * wake callback, an atomic pending flag and the registry; GuiContext forwards requests to it and
 * checks pictures before handing them to the registry's store. Once close() has run, wakes stop,
 * loads fail and releasing a texture does nothing, even for handles kept past the window's end.
 */
#include "shell/gui_context.hpp"

#include "shell/gui_shared.hpp"

#include <utility>

namespace shell {

namespace detail {

GuiShared::GuiShared(std::function<void()> wake, TextureStore* store)
    : m_wake(std::move(wake))
{
    // The store goes into the registry that every Texture shares, so clearing it in close()
    // reaches all handles at once.
    textures->store = store;
}

void GuiShared::request_repaint()
{
    // One wake-up is enough until the loop has taken it: a flood of status
    // messages must not flood the event queue.
    if (m_repaint_pending.exchange(true))
        return;
    // Taken together with close() under the same mutex, so the wake never runs during or after the
    // callback is cleared.
    std::lock_guard lock(m_mutex);
    if (m_open && m_wake)
        m_wake();
}

bool GuiShared::take_repaint_request()
{
    // Returns the old flag and clears it, so the next request_repaint() wakes the loop again.
    return m_repaint_pending.exchange(false);
}

void GuiShared::close()
{
    std::lock_guard lock(m_mutex);
    m_open = false;
    m_wake = nullptr;
    // Every Texture still held now finds no store: its release does nothing, and load_texture
    // fails with "The window is closed".
    textures->store = nullptr;
}

}

Texture::Texture(std::shared_ptr<detail::TextureRegistry> registry, ImTextureID id, std::string name, int width,
    int height)
    : m_registry(std::move(registry))
    , m_id(id)
    , m_name(std::move(name))
    , m_width(width)
    , m_height(height)
{
}

// The moved-from handle is left with no registry and a null id, so its destructor releases
// nothing.
Texture::Texture(Texture&& other) noexcept
    : m_registry(std::move(other.m_registry))
    , m_id(std::exchange(other.m_id, nullptr))
    , m_name(std::move(other.m_name))
    , m_width(other.m_width)
    , m_height(other.m_height)
{
}

Texture& Texture::operator=(Texture&& other) noexcept
{
    if (this != &other) {
        // Frees this handle's own texture before taking over the other's.
        release();
        m_registry = std::move(other.m_registry);
        m_id = std::exchange(other.m_id, nullptr);
        m_name = std::move(other.m_name);
        m_width = other.m_width;
        m_height = other.m_height;
    }
    return *this;
}

Texture::~Texture()
{
    release();
}

bool Texture::refused() const
{
    return m_registry && m_registry->store && m_id && m_registry->store->refused(m_id);
}

void Texture::release()
{
    if (m_registry && m_registry->store && m_id)
        m_registry->store->destroy_texture(m_id);
    // Clearing both makes a second release, as from the destructor after a move assignment, do
    // nothing.
    m_registry = nullptr;
    m_id = nullptr;
}

GuiContext::GuiContext(std::shared_ptr<detail::GuiShared> shared)
    : m_shared(std::move(shared))
{
}

void GuiContext::request_repaint() const
{
    m_shared->request_repaint();
}

void GuiContext::request_repaint_after(std::chrono::milliseconds delay) const
{
    // Deadline and delay are kept at their minimum separately: asking for 100 ms at t=0 and 30 ms
    // at t=80 keeps the deadline at t=100 but the delay at 30 ms.
    auto const deadline = detail::GuiShared::Clock::now() + delay;
    if (!m_shared->repaint_deadline || deadline < *m_shared->repaint_deadline)
        m_shared->repaint_deadline = deadline;
    if (!m_shared->repaint_delay || delay < *m_shared->repaint_delay)
        m_shared->repaint_delay = delay;
}

namespace {

platform::Status check_picture(int width, int height, size_t pixel_bytes)
{
    // Four bytes per pixel, multiplied in size_t so large sizes do not overflow int: 2 by 3 needs
    // exactly 24 bytes. Zero or negative sizes fail even when the pixels are empty.
    if (width <= 0 || height <= 0 || pixel_bytes != static_cast<size_t>(width) * static_cast<size_t>(height) * 4)
        return platform::fail("The picture's size does not match its pixels");
    return {};
}

}

platform::Result<Texture> GuiContext::load_texture(std::string name, RgbaView picture, TextureOptions options) const
{
    auto const& registry = m_shared->textures;
    if (!registry->store)
        return platform::fail("The window is closed");
    if (auto checked = check_picture(picture.width, picture.height, picture.pixels.size()); !checked)
        return platform::fail(std::move(checked.error()));
    auto id = registry->store->create_texture(picture, options);
    if (!id)
        return platform::fail(std::move(id.error()));
    return Texture(registry, *id, std::move(name), picture.width, picture.height);
}

platform::Result<Texture> GuiContext::load_texture_lazily(std::string name, RgbaImage picture,
    TextureOptions options) const
{
    auto const& registry = m_shared->textures;
    if (!registry->store)
        return platform::fail("The window is closed");
    if (auto checked = check_picture(picture.width, picture.height, picture.pixels.size()); !checked)
        return platform::fail(std::move(checked.error()));
    // Read before the picture is moved into the store.
    int const width = picture.width;
    int const height = picture.height;
    auto id = registry->store->create_deferred_texture(std::move(picture), options);
    if (!id)
        return platform::fail(std::move(id.error()));
    return Texture(registry, *id, std::move(name), width, height);
}

}
