// A stand-in for the game that the demo update endpoint ships as "zarvo2.exe":
// it opens a small window titled with its build and invite link and runs until
// the window is closed.
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#ifndef DEMO_GAME_VERSION
// The version must be a string literal, since it is joined to another literal at compile time.
#define DEMO_GAME_VERSION "demo"
#endif

int main(int argc, char** argv)
{
    std::string title = "ZARVO 2 - demo build " DEMO_GAME_VERSION;
    // Only the first argument is used, after a dash.
    if (argc > 1)
        title += std::string(" - ") + argv[1];
    std::printf("%s\n", title.c_str());
    // Flushed at once rather than when the process ends, which happens only after the window
    // closes.
    std::fflush(stdout);

    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "demo game: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Window* window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640, 360, 0);
    // No renderer is tried without a window, so one check covers both failures.
    SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, 0) : nullptr;
    if (!renderer) {
        std::fprintf(stderr, "demo game: %s\n", SDL_GetError());
        SDL_Quit();
        return 1;
    }

    bool running = true;
    while (running) {
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            if (event.type == SDL_QUIT)
                running = false;
        }
        // Each 4-row band, 90 in all, swings in colour over time; row 180 has depth 0.5, so green
        // swings by 20 around 40.
        double const phase = SDL_GetTicks() / 1000.0;
        for (int row = 0; row < 360; row += 4) {
            double const depth = row / 360.0;
            auto const shade = [&](double base, double swing) {
                return static_cast<Uint8>(std::clamp(base + swing * std::sin(phase + depth * 6.0), 0.0, 255.0));
            };
            SDL_SetRenderDrawColor(renderer, shade(10, 8), shade(60 - 40 * depth, 20), shade(120 - 60 * depth, 30), 255);
            SDL_Rect const band { 0, row, 640, 4 };
            SDL_RenderFillRect(renderer, &band);
        }
        SDL_RenderPresent(renderer);
        // About 30 frames a second.
        SDL_Delay(33);
    }

    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
