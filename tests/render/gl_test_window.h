#pragma once

// A small shown window with the GL device on it, for tests that read pixels
// back. Tests skip when no display can be opened.

#include <gtest/gtest.h>

#include <array>

#include "render/gl/gl_device.h"

namespace KST::Render::Testing {

class GLDeviceTest : public ::testing::Test {
  protected:
    static constexpr int kWidth = 64;
    static constexpr int kHeight = 64;

    void SetUp() override {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "no video driver: " << SDL_GetError();
        GL::PrepareWindowAttributes();
        window = SDL_CreateWindow("render test", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, kWidth, kHeight,
                                  SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
        if (!window) GTEST_SKIP() << "no GL window can be opened: " << SDL_GetError();
        RendererParams params;
        params.width = kWidth;
        params.height = kHeight;
        Ptr<RenderDevice> created = GL::CreateDevice(nullptr, params, window, nullptr);
        device = Ptr<GL::RenderDevice>(static_cast<GL::RenderDevice*>(created.Get()));
        ASSERT_TRUE(device) << "the GL device could not be created";
        device->SetOutputSize(kWidth, kHeight);
        device->StartFrame();
        device->SetCulling(Cull_None);
        device->ClearTargets(0, 0, 0, 1, 1.0f, true, true, 0);
    }

    void TearDown() override {
        device = nullptr;
        if (window) SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    // The back buffer's pixel at (x, y) counted from the top-left corner, RGBA.
    std::array<uint8_t, 4> PixelAt(int x, int y) const {
        std::array<uint8_t, 4> rgba{};
        glFinish();
        glReadBuffer(GL_BACK);
        glReadPixels(x, kHeight - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        return rgba;
    }

    SDL_Window* window = nullptr;
    Ptr<GL::RenderDevice> device;
};

inline std::array<uint8_t, 4> Rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) { return {r, g, b, a}; }

}  // namespace KST::Render::Testing
