#pragma once

#include <memory>

#include "render/render_device.h"
#include "tool/view_renderer.h"

namespace KST {

// The camera view on the render device: the camera image is a dynamic
// blue-green-red-alpha texture, updated with write-discard mapping.
class DeviceViewRenderer : public ViewRenderer {
  public:
    explicit DeviceViewRenderer(Render::RenderDevice* device);

    void SetBackBufferSize(int32_t width, int32_t height) override;
    void BeginFrame(const Rect2i& imageArea, bool clearDepth) override;
    bool HasCameraTexture() const override { return static_cast<bool>(cameraTexture_); }
    bool CreateCameraTexture(const uint8_t* pixels, int32_t width, int32_t height) override;
    void UpdateCameraTexture(const uint8_t* pixels, int32_t width, int32_t height) override;
    bool FillCameraTexture(int32_t width, int32_t height, const TextureFill& fill) override;
    void ReleaseCameraTexture() override { cameraTexture_.Clear(); }
    void WarmUp() override;
    void DrawCameraTexture(const Rect2i& area) override;
    void RenderPanel(ImDrawData* drawData) override;
    void Present() override;

  private:
    Render::RenderDevice* device_;
    Ptr<Render::Texture> cameraTexture_;
    Render::RendererParams params_;
};

// Null when there is no device.
std::unique_ptr<ViewRenderer> CreateDeviceViewRenderer(Render::RenderDevice* device);

}  // namespace KST
