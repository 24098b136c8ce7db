// The floor of the launcher window's first frame: the least work that showing
// the same window takes. SDL2, Dear ImGui and an OpenGL 3.2 core context; a
// 920 x 584 window; DejaVu Sans in every face the launcher draws, rasterised
// at the start as Dear ImGui programs do; both splash pictures decoded and
// uploaded as textures; one frame drawn and presented. After that it waits for events
// and redraws only when the window is exposed, until it is closed or killed.
//
//   zarvo2-bench-first-frame-floor [--exit-after-frame | --redraw-every MILLISECONDS]
//
// --redraw-every also redraws at that interval, as the launcher does while a
// task runs: it lets the harness check that the window probe counts frames.
//
// Prints, in milliseconds since main() began, when each step ended:
//   window_and_context=… decode=… font_atlas=… renderer=… texture_upload=… first_frame=…
// (renderer: the back ends set up, their shaders compiled and the font atlas
// uploaded).

#include "ui/assets.hpp"
#include "ui/fonts.hpp"
#include "ui/jpeg_picture.hpp"

#include "stopwatch.hpp"

#include <SDL.h>
#include <SDL_opengl.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int WINDOW_WIDTH = 920;
constexpr int WINDOW_HEIGHT = 584;

struct Texture {
    GLuint name = 0;
    int width = 0;
    int height = 0;
};

Texture upload(ui::RgbaPicture const& picture)
{
    Texture texture { 0, picture.width, picture.height };
    glGenTextures(1, &texture.name);
    glBindTexture(GL_TEXTURE_2D, texture.name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, picture.width, picture.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
        picture.pixels.data());
    return texture;
}

// The window's contents in the launcher's manner: the splash picture over the
// whole window, a title, a few lines of text and a button.
void draw(SDL_Window* window, ui::Fonts const& fonts, Texture const& splash)
{
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();

    ImGuiViewport const* viewport = ImGui::GetMainViewport();
    if (splash.name != 0)
        ImGui::GetBackgroundDrawList()->AddImage(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(splash.name)),
            viewport->Pos, ImVec2(viewport->Pos.x + viewport->Size.x, viewport->Pos.y + viewport->Size.y));
    ImGui::SetNextWindowPos(ImVec2(viewport->Pos.x + 24, viewport->Pos.y + 24));
    ImGui::SetNextWindowSize(ImVec2(360, viewport->Size.y - 48));
    ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
    {
        ui::ScopedFont const title(fonts.regular(27));
        ImGui::TextUnformatted("ZARVO 2");
    }
    {
        ui::ScopedFont const heading(fonts.bold(16));
        ImGui::TextUnformatted("Release notes");
    }
    for (ui::FontFace const& face : ui::FONT_FACES) {
        ui::ScopedFont const body(fonts.get(face.size, face.weight));
        ImGui::Text("%g pt \u2022 the quick brown fox \u2026", static_cast<double>(face.size));
    }
    {
        ui::ScopedFont const button(fonts.bold(20));
        ImGui::Button("\u25b6  Play", ImVec2(140, 45));
    }
    ImGui::End();

    ImGui::Render();
    int width = 0;
    int height = 0;
    SDL_GL_GetDrawableSize(window, &width, &height);
    glViewport(0, 0, width, height);
    glClearColor(0.08f, 0.05f, 0.12f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    SDL_GL_SwapWindow(window);
}

}

int main(int argc, char** argv)
{
    bench::Stopwatch stopwatch;
    bool const exit_after_frame = argc > 1 && std::strcmp(argv[1], "--exit-after-frame") == 0;
    int const redraw_interval = argc > 2 && std::strcmp(argv[1], "--redraw-every") == 0 ? std::atoi(argv[2]) : 0;

    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
        return 1;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_Window* window = SDL_CreateWindow("ZARVO 2 first-frame floor", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
        WINDOW_WIDTH, WINDOW_HEIGHT, SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN);
    if (!window) {
        std::fprintf(stderr, "SDL_CreateWindow: %s\n", SDL_GetError());
        return 1;
    }
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context || SDL_GL_MakeCurrent(window, context) != 0) {
        std::fprintf(stderr, "OpenGL context: %s\n", SDL_GetError());
        return 1;
    }
    SDL_GL_SetSwapInterval(0);
    stopwatch.mark("window_and_context");

    std::array<ui::RgbaPicture, ui::SPLASH_IMAGES.size()> pictures;
    for (size_t index = 0; index < pictures.size(); ++index) {
        auto decoded = ui::decode_jpeg(ui::SPLASH_IMAGES[index].jpeg);
        if (!decoded) {
            std::fprintf(stderr, "decode: %s\n", decoded.error().chain_text().c_str());
            return 1;
        }
        pictures[index] = std::move(*decoded);
    }
    stopwatch.mark("decode");

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    ui::Fonts const fonts = ui::rasterise_font_atlas(*io.Fonts);
    stopwatch.mark("font_atlas");

    ImGui_ImplSDL2_InitForOpenGL(window, context);
    ImGui_ImplOpenGL3_Init("#version 150");
    ImGui_ImplOpenGL3_CreateDeviceObjects();
    stopwatch.mark("renderer");
    std::vector<Texture> textures;
    for (auto const& picture : pictures)
        textures.push_back(upload(picture));
    stopwatch.mark("texture_upload");

    // Shown only now, so that no empty window is ever on screen.
    SDL_ShowWindow(window);
    draw(window, fonts, textures.front());
    glFinish();
    stopwatch.mark("first_frame");
    std::printf("%s\n", stopwatch.report().c_str());
    std::fflush(stdout);

    auto next_redraw = Clock::now() + std::chrono::milliseconds(redraw_interval);
    while (!exit_after_frame) {
        SDL_Event event;
        bool received = false;
        if (redraw_interval > 0) {
            auto const wait = std::chrono::ceil<std::chrono::milliseconds>(next_redraw - Clock::now()).count();
            received = SDL_WaitEventTimeout(&event, static_cast<int>(std::max<long>(wait, 1))) != 0;
            if (Clock::now() >= next_redraw) {
                draw(window, fonts, textures.front());
                next_redraw += std::chrono::milliseconds(redraw_interval);
            }
        } else {
            received = SDL_WaitEvent(&event) != 0;
        }
        if (!received)
            continue;
        ImGui_ImplSDL2_ProcessEvent(&event);
        if (event.type == SDL_QUIT)
            break;
        if (event.type == SDL_WINDOWEVENT
            && (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED))
            draw(window, fonts, textures.front());
    }

    for (Texture const& texture : textures)
        glDeleteTextures(1, &texture.name);
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
