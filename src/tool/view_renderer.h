#pragma once

#include <cstdint>

#include "tool/view_math.h"

struct ImDrawData;

namespace KST {

// What the camera view draws with: a cleared frame, the camera texture drawn
// into the image area, the 3-D overlays, the panel, the present.
class ViewRenderer {
public:
    virtual ~ViewRenderer() = default;
    // The back buffer follows the window size.
    virtual void SetBackBufferSize(int32_t width, int32_t height) = 0;
    // Starts the frame; clears colour to opaque white and depth to 1.
    virtual void BeginFrame() = 0;
    virtual bool HasCameraTexture() const = 0;
    // Creates the camera texture from the pixels (four bytes per pixel, blue,
    // green, red, alpha; row pitch width * 4); false when that fails.
    virtual bool CreateCameraTexture(const uint8_t* pixels, int32_t width, int32_t height) = 0;
    // Replaces the texture's pixels (write-discard).
    virtual void UpdateCameraTexture(const uint8_t* pixels, int32_t width, int32_t height) = 0;
    virtual void ReleaseCameraTexture() = 0;
    // Draws the camera texture stretched into `area` (window pixels, origin top-left).
    virtual void DrawCameraTexture(const Rect2i& area) = 0;
    virtual void RenderPanel(ImDrawData* drawData) = 0;
    virtual void Present() = 0;
};

}  // namespace KST
