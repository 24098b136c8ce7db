// Where the launcher's first frame goes: the steps that the launcher takes
// before its first frame, made with the same calls, in the same order, through
// the same shell and ui code, each timed on its own. Nothing is added to the
// launcher for this.
//
//   zarvo2-bench-launcher-split
//
// The window is opened with the OpenGL renderer: the shell opens it the same
// way for the plain OpenGL renderer and for the GPU layer limited to OpenGL
// (ZARVO2_GPU_BACKEND=gl), which is what the launcher is timed with.
//
// As in the launcher, the fonts are rasterised and the pictures decoded on a
// thread of their own from the moment the display is open, while the window
// opens.
//
// Prints, in milliseconds, how long each step of the window's thread took:
//   window_and_context=… assets_wait=… renderer=… texture_upload=…
//   font_upload=… first_frame=… total=…
// how long the assets' thread took for its work, beside them:
//   assets_fonts=… assets_decode=…
// and what followed the first frame: after_first_frame=…
// (assets_wait: what was left of the assets' work when the window was open;
// renderer: Dear ImGui's context, sharing the prepared atlas, and its SDL and
// OpenGL back ends started; texture_upload: both pictures handed to the
// renderer, which uploads them lazily as the launcher's do; font_upload: the
// atlas uploaded and the shaders compiled; first_frame: the first picture
// uploaded and one frame of it and text drawn and presented; total: from the
// start of main() to the end of the first frame; after_first_frame: the
// second picture uploaded once the first frame was presented.)

#include "shell/gl_renderer.hpp"
#include "shell/renderer.hpp"
#include "shell/sdl_window.hpp"
#include "startup/launcher_window.hpp"
#include "ui/assets.hpp"
#include "ui/fonts.hpp"
#include "ui/jpeg_picture.hpp"
#include "ui/start_assets.hpp"

#include <SDL.h>
#include <imgui.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

class StepTimer {
public:
    // Adds the time since the last mark to `step` (steps may recur).
    void mark(std::string const& step)
    {
        auto const now = Clock::now();
        double const elapsed = std::chrono::duration<double, std::milli>(now - m_last).count();
        m_last = now;
        for (auto& entry : m_steps) {
            if (entry.first == step) {
                entry.second += elapsed;
                return;
            }
        }
        m_steps.emplace_back(step, elapsed);
    }

    [[nodiscard]] std::string report() const
    {
        std::string text;
        for (auto const& [step, milliseconds] : m_steps)
            text += step + "=" + std::to_string(milliseconds) + " ";
        text += "total=" + std::to_string(std::chrono::duration<double, std::milli>(m_last - m_start).count());
        return text;
    }

private:
    Clock::time_point m_start = Clock::now();
    Clock::time_point m_last = m_start;
    std::vector<std::pair<std::string, double>> m_steps;
};

int fail(char const* step, platform::ErrorChain const& error)
{
    std::fprintf(stderr, "%s: %s\n", step, error.chain_text().c_str());
    return 1;
}

double milliseconds_between(Clock::time_point start, Clock::time_point end)
{
    return std::chrono::duration<double, std::milli>(end - start).count();
}

}

int main()
{
    StepTimer timer;
    // The assets' thread, timed from inside.
    std::atomic<double> fonts_time { 0 };
    std::atomic<double> decode_time { 0 };
    ui::StartPreparation prepared([&](std::stop_token) {
        auto const start = Clock::now();
        ui::StartAssets assets;
        assets.font_atlas = std::make_unique<ImFontAtlas>();
        ui::build_font_atlas(*assets.font_atlas);
        unsigned char* pixels = nullptr;
        int width = 0;
        int height = 0;
        assets.font_atlas->GetTexDataAsRGBA32(&pixels, &width, &height);
        auto const fonts_done = Clock::now();
        assets.splash_pictures = ui::decode_splash_pictures();
        fonts_time = milliseconds_between(start, fonts_done);
        decode_time = milliseconds_between(fonts_done, Clock::now());
        return assets;
    });
    shell::WindowOptions options = startup::build_window_options();
    options.renderer = shell::RendererKind::DirectGl;

    // The window and its renderer, as the shell opens them.
    auto video = shell::SdlVideo::start();
    if (!video)
        return fail("video", video.error());
    prepared.start();
    shell::prepare_gl_window(options);
    auto window = shell::create_window("ZARVO 2", options, SDL_WINDOW_OPENGL);
    if (!window)
        return fail("window", window.error());
    auto renderer = shell::create_gl_renderer(window->get(), options);
    if (!renderer)
        return fail("renderer", renderer.error());
    timer.mark("window_and_context");

    ui::StartAssets& assets = prepared.wait();
    timer.mark("assets_wait");
    ImGuiContext* context = ImGui::CreateContext(assets.font_atlas.get());
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::StyleColorsDark();
    if (auto status = (*renderer)->start_gui(); !status)
        return fail("start_gui", status.error());
    timer.mark("renderer");

    // What the launcher's application does when it is built.
    ui::Fonts const fonts = ui::Fonts::find_in(*ImGui::GetIO().Fonts);
    shell::TextureOptions const texture_options { shell::TextureFilter::Linear, shell::TextureFilter::Linear,
        shell::TextureWrap::ClampToEdge };
    std::vector<ImTextureID> textures;
    for (auto& picture : assets.splash_pictures) {
        if (!picture)
            return fail("decode", platform::ErrorChain("a splash picture did not decode"));
        auto texture = (*renderer)->create_deferred_texture(
            { picture->width, picture->height, std::move(picture->pixels) }, texture_options);
        if (!texture)
            return fail("texture", texture.error());
        textures.push_back(*texture);
    }
    timer.mark("texture_upload");

    if (auto status = (*renderer)->upload_fonts(); !status)
        return fail("upload_fonts", status.error());
    timer.mark("font_upload");

    (*renderer)->new_frame();
    ImGui::NewFrame();
    ImGuiViewport const* viewport = ImGui::GetMainViewport();
    ImGui::GetBackgroundDrawList()->AddImage(textures.front(), viewport->Pos,
        ImVec2(viewport->Pos.x + viewport->Size.x, viewport->Pos.y + viewport->Size.y));
    ImGui::SetNextWindowPos(ImVec2(viewport->Pos.x + 24, viewport->Pos.y + 24));
    ImGui::SetNextWindowSize(ImVec2(360, viewport->Size.y - 48));
    ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
    for (ui::FontFace const& face : ui::FONT_FACES) {
        ui::ScopedFont const body(fonts.get(face.size, face.weight));
        ImGui::Text("%g pt: the quick brown fox", static_cast<double>(face.size));
    }
    ImGui::End();
    ImGui::Render();
    if (auto status = (*renderer)->render(ImGui::GetDrawData(), { 0.08f, 0.05f, 0.12f, 1.0f }); !status)
        return fail("render", status.error());
    timer.mark("first_frame");
    std::string const report = timer.report();
    auto const presented = Clock::now();
    (*renderer)->store_deferred_textures();
    std::printf("%s assets_fonts=%f assets_decode=%f after_first_frame=%f\n", report.c_str(), fonts_time.load(),
        decode_time.load(), milliseconds_between(presented, Clock::now()));
    std::fflush(stdout);

    for (ImTextureID texture : textures)
        (*renderer)->destroy_texture(texture);
    (*renderer)->stop_gui();
    ImGui::DestroyContext(context);
    return 0;
}
