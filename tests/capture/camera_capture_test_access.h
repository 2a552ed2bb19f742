#pragma once

#include <memory>

#include "capture/camera_capture.h"

namespace KST {

// Reaches inside CameraCapture for states its operations cannot set up and for
// the sources it keeps to itself.
struct CameraCaptureTestAccess {
    static void SetFourChannelSource(CameraCapture* capture, bool fourChannel) {
        capture->fourChannelSource_ = fourChannel;
    }
    static void SetNewFrame(CameraCapture* capture, bool newFrame) { capture->newFrame_ = newFrame; }
    static CameraModel& Camera(CameraCapture* capture) { return capture->camera_; }
    static CaptureKit* Webcam(CameraCapture* capture) { return capture->webcam_.get(); }
    static std::unique_ptr<CaptureKit> TakeWebcam(CameraCapture* capture) { return std::move(capture->webcam_); }
    static StereoCamera* Stereo(CameraCapture* capture) { return capture->zedCamera_.get(); }
    static StereoImage* StereoSdkImage(CameraCapture* capture) { return capture->zedImage_.get(); }
};

}  // namespace KST
