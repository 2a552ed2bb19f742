#pragma once

#include <cstdint>
#include <functional>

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
    // Starts the frame; clears colour to opaque white unless `imageArea`
    // (window pixels, origin top-left), which the camera image is about to
    // cover, is the whole window; clears depth to 1 when `clearDepth` (only the
    // 3-D overlays test depth).
    virtual void BeginFrame(const Rect2i& imageArea, bool clearDepth) = 0;
    virtual bool HasCameraTexture() const = 0;
    // Creates the camera texture from the pixels (four bytes per pixel, blue,
    // green, red, alpha; row pitch width * 4); false when that fails.
    virtual bool CreateCameraTexture(const uint8_t* pixels, int32_t width, int32_t height) = 0;
    // Replaces the texture's pixels (write-discard).
    virtual void UpdateCameraTexture(const uint8_t* pixels, int32_t width, int32_t height) = 0;
    // Writes the texture's pixels in place, creating the texture first when
    // there is none: `fill` gets the mapped upload memory (same layout, rows
    // `rowPitch` bytes apart, nothing in it worth keeping) and writes every
    // pixel. Saves a copy when the pixels are produced anyway. False when the
    // memory cannot be had; `fill` is then not called.
    using TextureFill = std::function<void(uint8_t* rows, int32_t rowPitch)>;
    virtual bool FillCameraTexture(int32_t width, int32_t height, const TextureFill& fill) = 0;
    virtual void ReleaseCameraTexture() = 0;
    // Has the driver build what drawing the camera texture needs (its shader)
    // now, at start-up, rather than on the camera's first frame; the window
    // shows nothing of it.
    virtual void WarmUp() {}
    // Draws the camera texture stretched into `area` (window pixels, origin top-left).
    virtual void DrawCameraTexture(const Rect2i& area) = 0;
    virtual void RenderPanel(ImDrawData* drawData) = 0;
    virtual void Present() = 0;
};

}  // namespace KST
