#pragma once

#include <cstdint>

#include "platform/render_surface.h"
#include "tool/view_math.h"

struct ImDrawData;

namespace KST {

// What the camera view draws with: a cleared frame, the camera texture drawn
// into the image area, the panel, the present.
class ViewRenderer : public KstPlatform::RenderSurface {
public:
    // Clears colour to opaque white and depth to 1.
    virtual void BeginFrame() = 0;
    virtual bool HasCameraTexture() const = 0;
    // Creates the camera texture from the pixels (four bytes per pixel, row
    // pitch width * 4); returns false when that fails.
    virtual bool CreateCameraTexture(const uint8_t* pixels, int32_t width, int32_t height) = 0;
    // Replaces the texture's pixels.
    virtual void UpdateCameraTexture(const uint8_t* pixels, int32_t width, int32_t height) = 0;
    virtual void ReleaseCameraTexture() = 0;
    // Draws the camera texture stretched into `area` (window pixels, origin top-left).
    virtual void DrawCameraTexture(const Rect2i& area) = 0;
    virtual void RenderPanel(ImDrawData* drawData) = 0;
    virtual void Present() = 0;
};

}  // namespace KST
