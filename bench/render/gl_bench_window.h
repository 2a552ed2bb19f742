#pragma once
// One SDL window with the GL render device, made on first use and kept for
// the whole benchmark run. Without a display the device stays null and the
// benchmarks that need it skip.
#include <SDL.h>

#include "render/gl/gl_device.h"

namespace KST::Bench {

struct GlBenchWindow {
    GlBenchWindow(int width, int height) {
        if (SDL_Init(SDL_INIT_VIDEO) != 0) return;
        Render::GL::PrepareWindowAttributes();
        window = SDL_CreateWindow("bench", 0, 0, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
        if (!window) return;
        Render::RendererParams params;
        device = Render::GL::CreateDevice(nullptr, params, window, nullptr);
    }
    SDL_Window* window = nullptr;
    Ptr<Render::RenderDevice> device;
};

}  // namespace KST::Bench
