#pragma once

#include <SDL.h>

#include "tool/view_renderer.h"

namespace KST {

// The camera view on an OpenGL 3.3 core context of the SDL window; the panel is
// drawn with the panel library's OpenGL back-end.
class GlViewRenderer : public ViewRenderer {
public:
    // Null when the window has no usable GL 3.3 context.
    static std::shared_ptr<GlViewRenderer> Create(SDL_Window* window);
    ~GlViewRenderer() override;

    void SetClientSize(int32_t width, int32_t height) override;
    void BeginFrame() override;
    bool HasCameraTexture() const override { return texture != 0; }
    bool CreateCameraTexture(const uint8_t* pixels, int32_t width, int32_t height) override;
    void UpdateCameraTexture(const uint8_t* pixels, int32_t width, int32_t height) override;
    void ReleaseCameraTexture() override;
    void DrawCameraTexture(const Rect2i& area) override;
    void RenderPanel(ImDrawData* drawData) override;
    void Present() override;

    SDL_Window* Window() const { return window; }
    SDL_GLContext Context() const { return context; }

private:
    GlViewRenderer(SDL_Window* window, SDL_GLContext context);
    bool CreatePipeline();

    SDL_Window* window;
    SDL_GLContext context;
    int32_t clientWidth = 0;
    int32_t clientHeight = 0;
    unsigned int texture = 0;
    unsigned int program = 0;
    unsigned int vertexArray = 0;
    int32_t textureWidth = 0;
    int32_t textureHeight = 0;
};

}  // namespace KST
