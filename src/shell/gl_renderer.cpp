/*
 * Puts the Renderer interface on an OpenGL 3.2 core context through SDL and Dear ImGui's SDL2 and
 * OpenGL3 backends. prepare_gl_window sets the context attributes for the window SDL makes next.
 * create_gl_renderer then makes that context current and hands it to a GlRenderer, which deletes
 * it when destroyed. Textures reach ImGui as their GL names cast to ImTextureID. A deferred
 * texture gets its name at once but its pixels only when a frame first draws it or
 * store_deferred_textures runs. A texture whose upload fails is refused, and its draw commands are
 * cut from every frame.
 */
#include "shell/gl_renderer.hpp"

#include <SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>

#include <GL/gl.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace shell {

// Holds the SDL context handle that gl_context() exposes; GlRenderer deletes it on destruction.
struct GlContext {
    SDL_GLContext handle = nullptr;
};

namespace {

// GLSL 1.50 goes with OpenGL 3.2 core.
constexpr char const* GLSL_VERSION = "#version 150";

GLint gl_filter(TextureFilter filter)
{
    return filter == TextureFilter::Nearest ? GL_NEAREST : GL_LINEAR;
}

GLint gl_wrap(TextureWrap wrap)
{
    return wrap == TextureWrap::Repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
}

// The GL name rides inside the pointer-sized ImTextureID, and texture_id is the inverse: name 7
// becomes pointer value 7 and back.
GLuint texture_name(ImTextureID id)
{
    return static_cast<GLuint>(reinterpret_cast<std::uintptr_t>(id));
}

ImTextureID texture_id(GLuint texture)
{
    return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(texture));
}

// Makes a texture with its sampling set and no storage yet.
platform::Result<GLuint> make_texture(TextureOptions options)
{
    // Starts at 0, so a call that writes no name is caught below.
    GLuint texture = 0;
    glGenTextures(1, &texture);
    if (texture == 0)
        return platform::fail("OpenGL could not create a texture");
    // The caller's binding is saved and restored afterwards, so making a texture leaves the bound
    // texture as it was.
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, gl_filter(options.magnification));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, gl_filter(options.minification));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, gl_wrap(options.wrap));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, gl_wrap(options.wrap));
    // Only level 0 is ever stored. With a maximum level of 0, the texture needs no other levels to
    // be sampled.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    return texture;
}

// Gives the texture its pixels; the error is OpenGL's, if any.
GLenum store_pixels(GLuint texture, RgbaView picture)
{
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, texture);
    // RGBA8 rows are whole multiples of 4 bytes, and a row length of 0 means rows of exactly width
    // pixels. Together these match a tightly packed picture. Both are set on every upload rather
    // than assumed.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, picture.width, picture.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
        picture.pixels.data());
    // Read straight after the upload, before the binding is restored.
    GLenum const error = glGetError();
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    return error;
}

class GlRenderer final : public Renderer {
public:
    GlRenderer(SDL_Window* window, SDL_GLContext context)
        : m_window(window)
        , m_context { context }
    {
    }

    GlRenderer(GlRenderer const&) = delete;
    GlRenderer& operator=(GlRenderer const&) = delete;

    // The GUI backends shut down while the context their OpenGL objects belong to still exists.
    // Only then is the context deleted.
    ~GlRenderer() override
    {
        stop_gui();
        SDL_GL_DeleteContext(m_context.handle);
    }

    [[nodiscard]] std::string_view backend_name() const override { return "gl"; }

    // Each flag is set only once its backend has started. If the second backend fails, stop_gui
    // shuts down just the first.
    platform::Status start_gui() override
    {
        if (!ImGui_ImplSDL2_InitForOpenGL(m_window, m_context.handle))
            return platform::fail("Dear ImGui could not start on the window");
        m_platform_started = true;
        if (!ImGui_ImplOpenGL3_Init(GLSL_VERSION))
            return platform::fail("Dear ImGui could not start its OpenGL renderer");
        m_renderer_started = true;
        return {};
    }

    // Clearing the flags lets the destructor call this again after an explicit stop without
    // shutting anything down twice.
    void stop_gui() override
    {
        if (m_renderer_started)
            ImGui_ImplOpenGL3_Shutdown();
        if (m_platform_started)
            ImGui_ImplSDL2_Shutdown();
        m_renderer_started = false;
        m_platform_started = false;
    }

    platform::Status upload_fonts() override
    {
        if (!ImGui_ImplOpenGL3_CreateDeviceObjects())
            return platform::fail("The OpenGL renderer could not upload its fonts");
        return {};
    }

    void new_frame() override
    {
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL2_NewFrame();
    }

    // Pending textures this frame draws get their pixels before refused draws are cut. A texture
    // whose deferred upload fails now is therefore already left out of this same frame.
    platform::Status render(ImDrawData* draw_data, std::array<float, 4> clear_color) override
    {
        store_pending_textures_drawn_by(*draw_data);
        leave_out_refused_textures(*draw_data);
        int width = 0;
        int height = 0;
        // The drawable size is in pixels, which can exceed the window's size on high-DPI displays.
        SDL_GL_GetDrawableSize(m_window, &width, &height);
        glViewport(0, 0, width, height);
        glClearColor(clear_color[0], clear_color[1], clear_color[2], clear_color[3]);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(draw_data);
        SDL_GL_SwapWindow(m_window);
        return {};
    }

    // Uploads every texture still waiting, drawn or not. Failures join the refused list.
    void store_deferred_textures() override
    {
        for (auto const& pending : m_pending)
            store(pending);
        m_pending.clear();
    }

    [[nodiscard]] bool refused(ImTextureID id) const override
    {
        return std::ranges::find(m_refused, texture_name(id)) != m_refused.end();
    }

    GlContext* gl_context() override { return &m_context; }

    // A failed upload here deletes the name at once and returns the error. The deferred path
    // instead keeps the name and refuses it.
    platform::Result<ImTextureID> create_texture(RgbaView picture, TextureOptions options) override
    {
        auto texture = make_texture(options);
        if (!texture)
            return platform::fail(std::move(texture.error()));
        if (GLenum const error = store_pixels(*texture, picture); error != GL_NO_ERROR) {
            glDeleteTextures(1, &*texture);
            return platform::fail("OpenGL could not store a texture (error " + std::to_string(error) + ")");
        }
        return texture_id(*texture);
    }

    // Storing a picture makes the driver copy it into memory of its own,
    // some milliseconds for a large one, which a first frame that does not
    // show it need not wait for.
    platform::Result<ImTextureID> create_deferred_texture(RgbaImage picture, TextureOptions options) override
    {
        // The picture moves into m_pending, and the name is returned before any pixels are stored.
        auto texture = make_texture(options);
        if (!texture)
            return platform::fail(std::move(texture.error()));
        m_pending.push_back({ *texture, std::move(picture) });
        return texture_id(*texture);
    }

    // The name leaves both lists before it is deleted. A later texture that OpenGL gives the same
    // name then starts neither pending nor refused.
    void destroy_texture(ImTextureID id) override
    {
        GLuint const texture = texture_name(id);
        std::erase_if(m_pending, [&](PendingTexture const& pending) { return pending.texture == texture; });
        std::erase(m_refused, texture);
        glDeleteTextures(1, &texture);
    }

private:
    // Owns the pixels until store uploads them.
    struct PendingTexture {
        GLuint texture;
        RgbaImage picture;
    };

    // A texture whose upload fails keeps no storage, and OpenGL would sample
    // it as black: it is refused instead, and no frame draws it. Its name
    // stays taken until its holder releases it, so that no new texture
    // inherits the refusal.
    void store(PendingTexture const& pending)
    {
        GLenum const error
            = store_pixels(pending.texture, { pending.picture.width, pending.picture.height, pending.picture.pixels });
        if (error != GL_NO_ERROR)
            m_refused.push_back(pending.texture);
    }

    // Drops the frame's draws of refused textures, so that whatever lies
    // beneath shows through.
    void leave_out_refused_textures(ImDrawData& draw_data) const
    {
        if (m_refused.empty())
            return;
        for (int list = 0; list < draw_data.CmdListsCount; ++list) {
            // Each command names its own vertices and indices: leaving one
            // out moves nothing else.
            ImVector<ImDrawCmd>& commands = draw_data.CmdLists[list]->CmdBuffer;
            // Walking backwards means an erase shifts only commands already visited.
            for (int index = commands.Size - 1; index >= 0; --index) {
                ImDrawCmd const& command = commands[index];
                // Commands with a user callback are kept: their texture ID names no texture to
                // draw.
                if (command.UserCallback == nullptr && refused(command.GetTexID()))
                    commands.erase(commands.begin() + index);
            }
        }
    }

    void store_pending_textures_drawn_by(ImDrawData const& draw_data)
    {
        if (m_pending.empty())
            return;
        // Scans every command of every list for each pending texture. This cost is paid only while
        // something is pending.
        auto drawn = [&](PendingTexture const& pending) {
            for (int list = 0; list < draw_data.CmdListsCount; ++list) {
                for (ImDrawCmd const& command : draw_data.CmdLists[list]->CmdBuffer) {
                    if (texture_name(command.GetTexID()) == pending.texture)
                        return true;
                }
            }
            return false;
        };
        // A drawn texture leaves the pending list whether its upload succeeds or it is refused.
        std::erase_if(m_pending, [&](PendingTexture const& pending) {
            if (!drawn(pending))
                return false;
            store(pending);
            return true;
        });
    }

    // Not owned; it must outlive the renderer.
    SDL_Window* m_window;
    GlContext m_context;
    std::vector<PendingTexture> m_pending;
    std::vector<GLuint> m_refused;
    bool m_platform_started = false;
    bool m_renderer_started = false;
};

}

void prepare_gl_window(WindowOptions const& options)
{
    // Resetting first keeps attributes set earlier from carrying over into this context.
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // Preferred leaves the attribute at SDL's default, so either kind of context may be made.
    switch (options.hardware_acceleration) {
    case HardwareAcceleration::Required:
        SDL_GL_SetAttribute(SDL_GL_ACCELERATED_VISUAL, 1);
        break;
    case HardwareAcceleration::Off:
        SDL_GL_SetAttribute(SDL_GL_ACCELERATED_VISUAL, 0);
        break;
    case HardwareAcceleration::Preferred:
        break;
    }
}

platform::Result<std::unique_ptr<Renderer>> create_gl_renderer(SDL_Window* window, WindowOptions const& options)
{
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context)
        return platform::fail(std::string("Could not create an OpenGL 3.2 context: ") + SDL_GetError());
    // Until a GlRenderer owns the context, failure must delete it here. The error text is copied
    // before the delete, which could replace SDL's error.
    if (SDL_GL_MakeCurrent(window, context) != 0) {
        std::string const error = SDL_GetError();
        SDL_GL_DeleteContext(context);
        return platform::fail("Could not use the OpenGL context: " + error);
    }
    // Without vsync the loop still draws only when something changed.
    SDL_GL_SetSwapInterval(options.vsync ? 1 : 0);
    // From here the GlRenderer owns the context.
    return std::unique_ptr<Renderer>(new GlRenderer(window, context));
}

}
