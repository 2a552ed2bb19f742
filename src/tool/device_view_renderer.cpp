#include "tool/device_view_renderer.h"

#include <backends/imgui_impl_opengl3.h>

#include <cstring>

namespace KST {

DeviceViewRenderer::DeviceViewRenderer(Render::RenderDevice* d) : device_(d) {}

void DeviceViewRenderer::SetBackBufferSize(int32_t width, int32_t height) {
    params_.width = width;
    params_.height = height;
    params_.extraInt0 = 2;
    params_.srgbBackBuffer = false;
    device_->SetDeviceParams(params_);
}

namespace {

constexpr float kAroundPicture = 0.16f;

}  // namespace

void DeviceViewRenderer::BeginFrame(const Rect2i& imageArea, bool clearDepth) {
    device_->StartFrame();
    // Colour is cleared only when some of the window lies outside the image,
    // and then in one call: the software GL driver turns a clear limited by a
    // scissor into a drawn quad, which costs more than clearing everything.
    const bool imageCoversWindow = AreaAround({0, 0, params_.width, params_.height}, imageArea).empty();
    // The room the picture leaves (below it, when the panel is wide) is dark
    // like the panel, not a white band that draws the eye from the picture.
    device_->ClearTargets(kAroundPicture, kAroundPicture, kAroundPicture, 1.0f, 1.0f, !imageCoversWindow, clearDepth,
                          0);
}

bool DeviceViewRenderer::CreateCameraTexture(const uint8_t* pixels, int32_t width, int32_t height) {
    cameraTexture_ = device_->CreateTexture(Render::Texture_BGRA | Render::Texture_Dynamic, width, height, pixels, 1);
    return static_cast<bool>(cameraTexture_);
}

void DeviceViewRenderer::UpdateCameraTexture(const uint8_t* pixels, int32_t width, int32_t height) {
    if (!cameraTexture_) {
        return;
    }
    FillCameraTexture(width, height, [&](uint8_t* rows, int32_t rowPitch) {
        const size_t rowBytes = static_cast<size_t>(width) * 4;
        for (int32_t row = 0; row < height; ++row) {
            std::memcpy(rows + static_cast<size_t>(row) * static_cast<size_t>(rowPitch),
                        pixels + static_cast<size_t>(row) * rowBytes, rowBytes);
        }
    });
}

bool DeviceViewRenderer::FillCameraTexture(int32_t width, int32_t height, const TextureFill& fill) {
    if (!cameraTexture_ || cameraTexture_->GetWidth() != width || cameraTexture_->GetHeight() != height) {
        if (!CreateCameraTexture(nullptr, width, height)) {
            return false;
        }
    }
    uint8_t* mapped = nullptr;
    int32_t rowPitch = 0;
    if (!cameraTexture_->MapForWrite(&mapped, &rowPitch)) {
        return false;
    }
    fill(mapped, rowPitch);
    cameraTexture_->Unmap();
    return true;
}

void DeviceViewRenderer::DrawCameraTexture(const Rect2i& area) {
    if (cameraTexture_ && area.width > 0 && area.height > 0) {
        device_->DrawTextureRect(cameraTexture_.Get(), area.x, area.y, area.width, area.height);
    }
}

void DeviceViewRenderer::WarmUp() {
    // A small texture of the camera texture's format, drawn once into one
    // pixel of the back buffer, which the first frame clears.
    constexpr int32_t kSide = 16;
    Ptr<Render::Texture> warm =
        device_->CreateTexture(Render::Texture_BGRA | Render::Texture_Dynamic, kSide, kSide, nullptr, 1);
    if (!warm) {
        return;
    }
    uint8_t* rows = nullptr;
    int32_t rowPitch = 0;
    if (!warm->MapForWrite(&rows, &rowPitch)) {
        return;
    }
    for (int32_t row = 0; row < kSide; ++row) {
        std::memset(rows + static_cast<size_t>(row) * static_cast<size_t>(rowPitch), 0xFF, kSide * 4);
    }
    warm->Unmap();
    device_->DrawTextureRect(warm.Get(), 0, 0, 1, 1);
}

void DeviceViewRenderer::RenderPanel(ImDrawData* drawData) { ImGui_ImplOpenGL3_RenderDrawData(drawData); }

void DeviceViewRenderer::Present() { device_->PresentFrame(false); }

std::unique_ptr<ViewRenderer> CreateDeviceViewRenderer(Render::RenderDevice* device) {
    if (device == nullptr) {
        return nullptr;
    }
    return std::make_unique<DeviceViewRenderer>(device);
}

}  // namespace KST
