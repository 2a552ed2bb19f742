/*
 * Sizes the window around the camera image and the panel, and each frame brings the camera picture
 * to the screen. The layout calls write the window, panel and image-area sizes into data_.view,
 * and the per-frame path reads them back. On each new frame, its time is matched to the pose
 * history, a picture is chosen (the view's own display_ or the frame's own), shrunk by halves
 * toward the image area, written into the renderer's camera texture and drawn there. display_ is
 * allocated from pictureMemory_, so the view's own pictures live in whatever block was last
 * adopted.
 */
#include "tool/camera_view.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "kernel/debug_print.h"
#include "tool/pixel_expand.h"

namespace KST {

CameraView::CameraView(ToolData& d, CalibrationEngines engines) : data_(d), engines_(engines) {
    // Every buffer OpenCV creates for display_ from now on comes from pictureMemory_ rather than
    // the default heap.
    display_.allocator = &pictureMemory_;
}

void CameraView::AdoptPictureMemory(Calibration::TouchedBlock block) {
    // The next picture is made in the new block.
    display_.release();
    pictureMemory_.Adopt(std::move(block));
}

void CameraView::FitWindowToImage() {
    ViewState& view = data_.view;
    const Size2i panel{view.panelWidthWanted, view.minimumWindowHeight};
    // Without a platform, the screen is taken as just big enough for image and panel side by side;
    // for example, a 1920x1080 image with a 400x600 panel gives 2320x1080.
    Size2i screen{image_.width + panel.width, std::max(panel.height, image_.height)};
    if (platform_ != nullptr) {
        platform_->GetScreenSize(&screen.width, &screen.height);
    }
    const ViewLayout layout = KST::FitWindowToImage(panel, image_, screen);
    // A missing or non-positive DPI scale counts as 1, so the narrowest panel width is never
    // scaled to zero.
    const float scale = view.dpiScale > 0.0f ? view.dpiScale : 1.0f;
    view.panelWidthWanted = PanelWidthBesidePicture(
        view.panelWidthWanted, static_cast<int32_t>(kNarrowestPanelWidth * scale), layout.windowWidth, image_.width);
    view.windowWidth = layout.windowWidth;
    view.windowHeight = layout.windowHeight;
    ApplyLayout();
}

void CameraView::ApplyLayout() {
    ViewState& view = data_.view;
    if (platform_ != nullptr) {
        platform_->ResizeWindow(view.windowWidth, view.windowHeight);
    }
    // The panel's share depends on whether any image size is known at all.
    view.panelWidth = PanelWidthFor(view.panelWidthWanted, view.windowWidth, image_.width > 0);
    view.panelHeight = view.windowHeight;
    const ViewLayout layout =
        LayoutForWindow(view.windowWidth, view.windowHeight, {view.panelWidth, view.panelHeight}, image_);
    view.imageAreaWidth = layout.imageAreaWidth;
    view.imageAreaHeight = layout.imageAreaHeight;
    view.imageArea = layout.imageArea;
    if (renderer_ != nullptr) {
        renderer_->SetBackBufferSize(view.windowWidth, view.windowHeight);
    }
}

void CameraView::RebuildProjection() {
    const CameraModel& in = engines_.camera;
    data_.view.projection =
        ProjectionFromTangents(in.upTan, in.downTan, in.leftTan, in.rightTan, data_.view.nearClip, data_.view.farClip);
}

const cv::Mat& CameraView::Picture(const CameraFrame& frame) {
    const cv::Size shown(data_.view.imageArea.width, data_.view.imageArea.height);
    // The maker's picture is used only when a maker is set and it reports success; in every other
    // case the frame's own picture is shown unchanged.
    return pictureMaker_ && pictureMaker_(frame, &display_, shown) ? display_ : frame.Shown();
}

const cv::Mat& CameraView::FittedToArea(const cv::Mat& picture) {
    const Rect2i& area = data_.view.imageArea;
    int step = 1;
    // The step doubles while the picture divided by twice the step still covers the area. For a
    // 1920x1080 picture and a 900x500 area, step becomes 2 (960x540 still covers), and 4 would
    // give 480x270, which does not. An empty area leaves step at 1.
    while (area.width > 0 && area.height > 0 && picture.cols / (step * 2) >= area.width &&
           picture.rows / (step * 2) >= area.height) {
        step *= 2;
    }
    if (step == 1) {
        return picture;
    }
    // INTER_AREA averages each block of source pixels instead of sampling one pixel from it.
    cv::resize(picture, fitted_, cv::Size(picture.cols / step, picture.rows / step), 0.0, 0.0, cv::INTER_AREA);
    return fitted_;
}

void CameraView::UploadPicture(const cv::Mat& whole, const CameraFrame& frame) {
    // The texture takes the picture's size: the camera's, or smaller for a
    // picture made at about the size it is shown (the frame's own for the
    // screen, or the view's).
    const bool cameraFrame = frame.FullSize() == cv::Size(image_.width, image_.height);
    const bool viewsOwn = !display_.empty() && whole.data == display_.data;
    // Only 8-bit pictures with three or four channels can be written as four-byte texels.
    if (whole.empty() || (!cameraFrame && !viewsOwn) || whole.depth() != CV_8U ||
        (whole.channels() != 3 && whole.channels() != 4)) {
        // A frame of another size than the camera's is not shown.
        return;
    }
    const cv::Mat& picture = FittedToArea(whole);
    const int32_t width = picture.cols;
    const int32_t height = picture.rows;
    const int channels = picture.channels();
    // Written straight into the upload memory: three-byte pixels expanded on
    // the way, mirrored there when the image is shown so.
    const bool mirrored = data_.camera.flipImage;
    // Checked before filling, so the message is printed only on the call that first creates the
    // texture. renderer_ is used without a null check because the only caller checks it first.
    const bool created = !renderer_->HasCameraTexture();
    const bool filled = renderer_->FillCameraTexture(width, height, [&](uint8_t* rows, int32_t rowPitch) {
        WriteFourByteRows(picture.data, picture.step[0], channels, width, height, mirrored, rows,
                          static_cast<size_t>(rowPitch));
    });
    if (filled) {
        // uploaded_ is updated only after a successful fill, so a failed fill leaves the previous
        // size in place.
        uploaded_ = cv::Size(width, height);
    }
    if (created && filled) {
        DebugPrint("CameraTool: camera texture is created.");
    }
}

void CameraView::UploadAndDrawFrame(const CameraFrame* newFrame, double frameTime) {
    CameraState& camera = data_.camera;
    if (newFrame != nullptr) {
        camera.frameArrival = frameTime;
        // frameTime is handed to the history match by pointer and may be moved there, while
        // frameArrival keeps the moment the frame came in.
        camera.frameTime = frameTime;
        engines_.history.MatchFrameToPoseHistory(&camera.frameTime);
        if (renderer_ != nullptr) {
            const cv::Mat& picture = Picture(*newFrame);
            // The address comparison tells whether Picture returned the view's own picture or the
            // frame's.
            if (&picture == &display_) {
                ++ownPictures_;
            }
            UploadPicture(picture, *newFrame);
        }
    }
    // The texture is drawn even when no new frame came in, so the last picture stays on screen.
    if (renderer_ != nullptr && renderer_->HasCameraTexture()) {
        renderer_->DrawCameraTexture(data_.view.imageArea);
    }
}

}  // namespace KST
