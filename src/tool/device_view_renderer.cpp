#include "tool/device_view_renderer.h"

#include <backends/imgui_impl_opengl3.h>

#include <cstring>

namespace KST {

DeviceViewRenderer::DeviceViewRenderer(Render::RenderDevice* d) : device(d) {}

void DeviceViewRenderer::SetBackBufferSize(int32_t width, int32_t height) {
    params.width = width;
    params.height = height;
    params.extraInt0 = 2;
    params.srgbBackBuffer = false;
    device->SetDeviceParams(params);
}

void DeviceViewRenderer::BeginFrame() {
    device->StartFrame();
    device->ClearTargets(1.0f, 1.0f, 1.0f, 1.0f, 1.0f, true, true, 0);
}

bool DeviceViewRenderer::CreateCameraTexture(const uint8_t* pixels, int32_t width, int32_t height) {
    cameraTexture = device->CreateTexture(Render::Texture_BGRA | Render::Texture_Dynamic, width, height, pixels, 1);
    return static_cast<bool>(cameraTexture);
}

void DeviceViewRenderer::UpdateCameraTexture(const uint8_t* pixels, int32_t width, int32_t height) {
    uint8_t* mapped = nullptr;
    int32_t rowPitch = 0;
    if (!cameraTexture || !cameraTexture->MapForWrite(&mapped, &rowPitch)) {
        return;
    }
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    for (int32_t row = 0; row < height; ++row) {
        std::memcpy(mapped + static_cast<size_t>(row) * static_cast<size_t>(rowPitch),
                    pixels + static_cast<size_t>(row) * rowBytes, rowBytes);
    }
    cameraTexture->Unmap();
}

void DeviceViewRenderer::DrawCameraTexture(const Rect2i& area) {
    if (cameraTexture && area.width > 0 && area.height > 0) {
        device->DrawTextureRect(cameraTexture.Get(), area.x, area.y, area.width, area.height);
    }
}

void DeviceViewRenderer::RenderPanel(ImDrawData* drawData) { ImGui_ImplOpenGL3_RenderDrawData(drawData); }

void DeviceViewRenderer::Present() { device->PresentFrame(false); }

std::unique_ptr<ViewRenderer> CreateDeviceViewRenderer(Render::RenderDevice* device) {
    if (device == nullptr) {
        return nullptr;
    }
    return std::make_unique<DeviceViewRenderer>(device);
}

}  // namespace KST
