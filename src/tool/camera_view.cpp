#include "tool/camera_view.h"

#include <opencv2/core.hpp>

#include "kernel/debug_print.h"
#include "tool/pixel_expand.h"

namespace KST {

CameraView::CameraView(ToolData& d, CalibrationBackend& c) : data(d), calibration(c) {}

void CameraView::FitWindowToImage() {
    ViewState& view = data.view;
    const CameraState& camera = data.camera;
    Size2i screen{camera.imageWidth + view.panelWidth, std::max(view.panelHeight, camera.imageHeight)};
    if (platform != nullptr) {
        platform->GetScreenSize(&screen.width, &screen.height);
    }
    const ViewLayout layout =
        KST::FitWindowToImage({view.panelWidth, view.panelHeight}, {camera.imageWidth, camera.imageHeight}, screen);
    view.windowWidth = layout.windowWidth;
    view.windowHeight = layout.windowHeight;
    ApplyLayout();
}

void CameraView::ApplyLayout() {
    ViewState& view = data.view;
    if (platform != nullptr) {
        platform->ResizeWindow(view.windowWidth, view.windowHeight);
    }
    const ViewLayout layout = LayoutForWindow(view.windowWidth, view.windowHeight, {view.panelWidth, view.panelHeight},
                                              {data.camera.imageWidth, data.camera.imageHeight});
    view.imageAreaWidth = layout.imageAreaWidth;
    view.imageAreaHeight = layout.imageAreaHeight;
    view.imageArea = layout.imageArea;
    if (renderer != nullptr) {
        renderer->SetBackBufferSize(view.windowWidth, view.windowHeight);
    }
}

void CameraView::RebuildProjection() {
    const CameraModel& in = calibration.Camera();
    data.view.projection =
        ProjectionFromTangents(in.upTan, in.downTan, in.leftTan, in.rightTan, data.view.nearClip, data.view.farClip);
}

const uint8_t* CameraView::FourChannelPixels() {
    CameraState& camera = data.camera;
    const size_t pixelCount = static_cast<size_t>(camera.imageWidth) * static_cast<size_t>(camera.imageHeight);
    if (data.mode == kModeChromaKey) {
        calibration.ChromaKeyPreview(data);
        const cv::Mat& preview = camera.chromaPreview;
        const bool fits = preview.isContinuous() && preview.elemSize() == 4 && preview.total() == pixelCount;
        return fits ? preview.data : nullptr;
    }
    const cv::Mat& frame = camera.frameImage;
    const bool fits = frame.isContinuous() && frame.total() == pixelCount && frame.elemSize() == 4;
    return camera.fourChannelSource && fits ? frame.data : nullptr;
}

void CameraView::UploadFrame() {
    CameraState& camera = data.camera;
    const int32_t width = camera.imageWidth;
    const int32_t height = camera.imageHeight;
    if (data.mode == kModeChromaKey || camera.fourChannelSource) {
        const uint8_t* pixels = FourChannelPixels();
        if (pixels == nullptr) {
            return;
        }
        if (renderer->HasCameraTexture()) {
            renderer->UpdateCameraTexture(pixels, width, height);
        } else if (renderer->CreateCameraTexture(pixels, width, height)) {
            DebugPrint("CameraTool: camera texture is created.");
        }
        return;
    }
    const cv::Mat& frame = camera.frameImage;
    const size_t pixelCount = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (!frame.isContinuous() || frame.total() != pixelCount || frame.elemSize() != 3) {
        // A frame of another size than the texture would be read out of bounds.
        return;
    }
    // Three-byte frames are expanded straight into the upload memory.
    const bool created = !renderer->HasCameraTexture();
    const bool filled = renderer->FillCameraTexture(width, height, [&](uint8_t* rows, int32_t rowPitch) {
        const size_t rowPixels = static_cast<size_t>(width);
        if (static_cast<size_t>(rowPitch) == rowPixels * 4) {
            ExpandThreeToFour(frame.data, rows, pixelCount);
            return;
        }
        for (int32_t row = 0; row < height; ++row) {
            ExpandThreeToFour(frame.ptr(row), rows + static_cast<size_t>(row) * static_cast<size_t>(rowPitch),
                              rowPixels);
        }
    });
    if (created && filled) {
        DebugPrint("CameraTool: camera texture is created.");
    }
}

void CameraView::UploadAndDrawFrame() {
    CameraState& camera = data.camera;
    if (camera.newFrame) {
        camera.frameArrival = camera.frameTime;
        calibration.MatchFrameToPoseHistory(data);
        if (camera.flipImage && !camera.frameImage.empty()) {
            cv::flip(camera.frameImage, camera.frameImage, 1);
        }
        if (renderer != nullptr) {
            UploadFrame();
        }
    }
    if (renderer != nullptr && renderer->HasCameraTexture()) {
        renderer->DrawCameraTexture(data.view.imageArea);
    }
}

}  // namespace KST
