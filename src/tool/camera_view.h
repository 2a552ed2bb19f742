#pragma once

#include <cstdint>
#include <functional>
#include <opencv2/core.hpp>

#include "calibration/picture_memory.h"
#include "platform/platform_core.h"
#include "tool/calibration_engines.h"
#include "tool/tool_data.h"
#include "tool/view_renderer.h"

namespace KST {

// Window layout and the per-frame path of the camera image to the screen.
class CameraView {
  public:
    CameraView(ToolData& data_, CalibrationEngines engines);

    void SetPlatform(KstPlatform::PlatformCore* platform) { platform_ = platform; }
    void SetRenderer(ViewRenderer* renderer) { renderer_ = renderer; }
    // What makes the picture of a frame (the stage shown): fills its second
    // argument for an area of the third's pixels, or returns false when the
    // frame is shown as it came (its picture for the screen).
    using PictureMaker = std::function<bool(const CameraFrame& frame, cv::Mat* out, cv::Size shown)>;
    void SetPictureMaker(PictureMaker maker) { pictureMaker_ = std::move(maker); }

    // The size of the camera's images, which the layout makes room for.
    void SetImageSize(Size2i image) { image_ = image; }
    Size2i ImageSize() const { return image_; }
    // Sizes the window to show the whole image beside the panel, within the screen.
    void FitWindowToImage();
    // Places the image area in the current window and resizes the device.
    void ApplyLayout();
    // The overlay projection from the current field-of-view tangents.
    void RebuildProjection();

    // When a new frame arrived (`newFrame`, else null) at `frameTime`: matches
    // it to the pose history and uploads its picture, mirrored if asked. Then
    // draws the camera texture into the image area.
    void UploadAndDrawFrame(const CameraFrame* newFrame, double frameTime);
    // Frames shown from a picture of the view's own (guidance drawn on a copy,
    // the chroma preview) rather than from the frame as it came.
    uint64_t OwnPictures() const { return ownPictures_; }
    // The size of the last picture uploaded (the camera's, or about the size shown).
    cv::Size UploadedSize() const { return uploaded_; }
    // The memory the view's own pictures are drawn in from now on, made and
    // touched where waiting does no harm (see CameraOpening): the first
    // picture then costs the tool's thread no page faults.
    void AdoptPictureMemory(Calibration::TouchedBlock block);
    const Calibration::PictureMemory& OwnPictureMemory() const { return pictureMemory_; }

  private:
    // What the screen shows of the frame: the stage's own picture (guidance
    // drawn on the view's own copy, the chroma preview), or else the frame's
    // picture for the screen, which nobody here writes.
    const cv::Mat& Picture(const CameraFrame& frame);
    // Writes the picture into the texture's upload memory: three-byte pixels
    // expanded, four-byte ones (the stereo camera, the chroma preview) copied.
    void UploadPicture(const cv::Mat& picture, const CameraFrame& frame);
    // The picture itself, or, when half of it or less still covers the image
    // area, that half (quarter, ...), each pixel the mean of the ones it
    // stands for, so thin guide lines stay visible: the upload then costs
    // what the window shows.
    const cv::Mat& FittedToArea(const cv::Mat& picture);

    ToolData& data_;
    CalibrationEngines engines_;
    // Where display_ is made; declared first, so it outlives the picture.
    Calibration::PictureMemory pictureMemory_;
    // The view's own picture of the newest frame (guidance, chroma preview).
    cv::Mat display_;
    // A large picture thinned out for the upload.
    cv::Mat fitted_;
    KstPlatform::PlatformCore* platform_ = nullptr;
    ViewRenderer* renderer_ = nullptr;
    PictureMaker pictureMaker_;
    uint64_t ownPictures_ = 0;
    cv::Size uploaded_;
    Size2i image_{1920, 1080};
};

}  // namespace KST
