// The limit of the launcher window's first frame: a bare window of the same
// size and the same kind (SDL2, an OpenGL 3.2 core context) that clears and
// presents one frame and does nothing else: no GUI, no fonts, no pictures.
// After that it waits for events and clears again only when the window is
// exposed, until it is closed or killed.
//
//   zarvo2-bench-bare-window-floor [--exit-after-frame]
//
// The frame is the background colour with a band of another colour across
// it (a second, scissored clear): a window of one flat colour is not drawn
// as far as the window probe can tell.
//
// Prints, in milliseconds since main() began, when each step ended:
//   window_and_context=… first_frame=…

#include "stopwatch.hpp"

#include <SDL.h>
#include <SDL_opengl.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int WINDOW_WIDTH = 920;
constexpr int WINDOW_HEIGHT = 584;

void draw(SDL_Window* window)
{
    int width = 0;
    int height = 0;
    SDL_GL_GetDrawableSize(window, &width, &height);
    glViewport(0, 0, width, height);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0.08f, 0.05f, 0.12f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, height / 3, width, height / 3);
    glClearColor(0.75f, 0.57f, 0.98f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    SDL_GL_SwapWindow(window);
}

}

int main(int argc, char** argv)
{
    bench::Stopwatch stopwatch;
    bool const exit_after_frame = argc > 1 && std::strcmp(argv[1], "--exit-after-frame") == 0;

    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
        return 1;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_Window* window = SDL_CreateWindow("ZARVO 2 bare-window floor", SDL_WINDOWPOS_UNDEFINED,
        SDL_WINDOWPOS_UNDEFINED, WINDOW_WIDTH, WINDOW_HEIGHT, SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI);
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

    draw(window);
    glFinish();
    stopwatch.mark("first_frame");
    std::printf("%s\n", stopwatch.report().c_str());
    std::fflush(stdout);

    while (!exit_after_frame) {
        SDL_Event event;
        if (SDL_WaitEvent(&event) == 0)
            continue;
        if (event.type == SDL_QUIT)
            break;
        if (event.type == SDL_WINDOWEVENT
            && (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED))
            draw(window);
    }

    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
