#include "tool/camera_view.h"

#include <opencv2/core.hpp>

#include "kernel/debug_print.h"
#include "tool/pixel_expand.h"

namespace KST {

CameraView::CameraView(ToolData& d, CalibrationBackend& c) : data(d), calibration(c) {}

void CameraView::FitWindowToImage() {
    ViewState& view = data.view;
    const CameraState& camera = data.camera;
    if (!camera.fourChannelSource) {
        const size_t bytes = static_cast<size_t>(camera.imageWidth > 0 ? camera.imageWidth : 0) *
                             static_cast<size_t>(camera.imageHeight > 0 ? camera.imageHeight : 0) * 4;
        view.pixelBuffer.resize(bytes, 255);
    }
    Size2i screen{camera.imageWidth + view.panelWidth, std::max(view.panelHeight, camera.imageHeight)};
    if (platform != nullptr) {
        platform->GetScreenSize(&screen.width, &screen.height);
    }
    const ViewLayout layout = KST::FitWindowToImage({view.panelWidth, view.panelHeight},
                                                    {camera.imageWidth, camera.imageHeight}, screen);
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
    const IntrinsicResults& in = data.intrinsics;
    data.view.projection =
        ProjectionFromTangents(in.upTan, in.downTan, in.leftTan, in.rightTan, data.view.nearClip, data.view.farClip);
}

const uint8_t* CameraView::PrepareFramePixels() {
    CameraState& camera = data.camera;
    const size_t pixelCount = static_cast<size_t>(camera.imageWidth) * static_cast<size_t>(camera.imageHeight);
    if (data.mode == kModeChromaKey) {
        calibration.ChromaKeyPreview(data);
        const cv::Mat& preview = camera.chromaPreview;
        const bool fits = preview.isContinuous() && preview.elemSize() == 4 && preview.total() == pixelCount;
        return fits ? preview.data : nullptr;
    }
    const cv::Mat& frame = camera.frameImage;
    if (!frame.isContinuous() || frame.total() != pixelCount) {
        // A frame of another size than the texture would be read out of bounds.
        return nullptr;
    }
    if (camera.fourChannelSource) {
        return frame.elemSize() == 4 ? frame.data : nullptr;
    }
    if (frame.elemSize() != 3 || data.view.pixelBuffer.size() != pixelCount * 4) {
        return nullptr;
    }
    ExpandThreeToFour(frame.data, data.view.pixelBuffer.data(), pixelCount);
    return data.view.pixelBuffer.data();
}

void CameraView::UploadPixels(const uint8_t* pixels) {
    const int32_t width = data.camera.imageWidth;
    const int32_t height = data.camera.imageHeight;
    if (renderer->HasCameraTexture()) {
        renderer->UpdateCameraTexture(pixels, width, height);
        return;
    }
    if (renderer->CreateCameraTexture(pixels, width, height)) {
        DebugPrint("CameraTool: camera texture is created.");
    }
}

void CameraView::UploadAndDrawFrame() {
    CameraState& camera = data.camera;
    if (camera.newFrame) {
        calibration.MatchFrameToPoseHistory(data);
        if (camera.flipImage && !camera.frameImage.empty()) {
            cv::flip(camera.frameImage, camera.frameImage, 1);
        }
        const uint8_t* pixels = PrepareFramePixels();
        if (pixels != nullptr && renderer != nullptr) {
            UploadPixels(pixels);
        }
    }
    if (renderer != nullptr && renderer->HasCameraTexture()) {
        renderer->DrawCameraTexture(data.view.imageArea);
    }
}

}  // namespace KST
