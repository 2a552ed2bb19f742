#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "capture/camera_control.h"
#include "capture/capture_kit.h"
#include "capture/device_catalog.h"
#include "capture/frame_pool.h"
#include "capture/lens_hold.h"
#include "capture/stereo_sdk.h"
#include "common/camera_frame.h"
#include "common/camera_model.h"

namespace KST {

// What the capture state needs from the rest of the tool.
struct CaptureHooks {
    // The clock that tracking samples are stamped with, in seconds (the kst_
    // runtime's clock, or the monotonic clock for the headset link and OpenXR;
    // 0.0 while no runtime is loaded). Frames are stamped on it too.
    std::function<double()> clock;
    // A camera opened and delivers frames of this size: size the per-frame buffers
    // (chroma preview, chroma YUV) and fit the window to the image.
    std::function<void(int32_t deliveredWidth, int32_t deliveredHeight)> cameraOpened;
    // The intrinsics in KnownCamera() are final (factory or default values): take
    // them and mark the intrinsic calibration done.
    std::function<void(const FovTangents& tangents)> intrinsicsKnown;
};

// Everything about the one camera the tool works with: the listed devices, the
// chosen one and its identity, the open source (webcam kit or stereo camera), the
// newest frame and the camera's intrinsics. Owned by the tool; used on its thread.
class CameraCapture {
  public:
    CameraCapture(std::shared_ptr<DeviceCatalog> catalog, std::shared_ptr<StereoSdk> stereoSdk, CaptureHooks hooks);
    ~CameraCapture();

    CameraCapture(const CameraCapture&) = delete;
    CameraCapture& operator=(const CameraCapture&) = delete;

    // Lists the devices (reported on the console, then silently) into CameraNames().
    void ListCamerasAtStartup();
    // Opens the selected entry: "ZED" through the stereo source, every other
    // name through the webcam kit.
    bool OpenCamera(bool fromProfile);
    // Takes the newest frame, if any, into Frame() and sets FrameTime() to the
    // moment it arrived, on the hooks' clock (a frame read late keeps its arrival
    // time). Never waits for a frame. Without a new frame FrameTime() is now and
    // Frame() stays the last one.
    bool ReadFrame();
    // Frames the open webcam delivered, and those replaced before they were read.
    SampleGrabberCallback::Counts FrameCounts() const;
    // Selects the device a loaded profile names: by identity, else by the stored index.
    bool FindProfileCamera(const std::string& identity, int32_t storedCameraId);

    bool OpenWebcam(bool fromProfile);
    bool OpenZedCamera();
    bool CheckZedSdkVersion();
    // Gives an ideal lens for the delivered size: f = the larger half-size, centred.
    void SetDefaultIntrinsics();
    void MarkIntrinsicsKnown();

    // Entry `index` of the device path table; empty outside it.
    std::string DevicePath(int32_t index) const;
    // The webcam kit runs the selected device.
    bool IsWebcamSetUp() const;
    // A frame source is open: the stereo camera, or the webcam kit's device.
    bool IsCameraReady();

    // "Camera Settings": the selected webcam's controls. Nothing while the stereo
    // camera is in use or no webcam runs.
    bool ListCameraControls(std::vector<CameraControl>* out_controls);
    bool SetCameraControl(uint32_t id, int32_t value);

    // The modes (size, format, frame rate) the open webcam offers, and the one
    // it streams in. Empty, and a zero mode, while no webcam runs.
    std::vector<VideoMode> CameraModes() const;
    VideoMode StreamingMode() const;

    // Switches the open webcam's autofocus and automatic exposure off for a
    // calibration and keeps what that did (HoldFocusAndExposure); LensHeld()
    // gives it until the next camera is opened. Nothing on the stereo camera.
    const LensHold& HoldLens();
    const LensHold& LensHeld() const { return lensHold_; }
    // The open webcam's focus and exposure as they are now.
    LensSettings CurrentLens();
    // The lens a loaded profile was calibrated at. A webcam opened from that
    // profile is checked against it: FocusCheck() says whether its focus
    // differs, and SetStoredFocus() sets the profile's focus on it.
    void SetProfileLens(const LensSettings& lens) { profileLens_ = lens; }
    const FocusMismatch& FocusCheck() const { return focusCheck_; }
    bool SetStoredFocus();
    // The lens a profile saved now should name: as held for this calibration,
    // else as the loaded profile named it.
    LensSettings LensForProfile() const;

    // The listed device names, how many devices the listing found, the selected
    // entry and its identity.
    const std::vector<std::string>& CameraNames() const { return cameraNames_; }
    int32_t CameraCount() const { return cameraCount_; }
    int32_t SelectedCamera() const { return selectedCamera_; }
    const std::string& CameraName() const { return cameraName_; }
    // Selects entry `index` of the list and takes its identity from its path.
    void SelectCamera(int32_t index);

    // The wanted size until a device is open; the delivered size afterwards.
    int32_t ImageWidth() const { return imageWidth_; }
    int32_t ImageHeight() const { return imageHeight_; }
    void SetWantedSize(int32_t width, int32_t height);

    // The selected device is the four-channel stereo camera, and whether its SDK answered.
    bool FourChannelSource() const { return fourChannelSource_; }
    bool ZedSdkReady() const { return zedSdkReady_; }
    // A webcam opened outside a profile gets the ideal lens (set once at
    // start-up, where the tracking calibrates the field of view itself).
    void SetIdealLensOnOpen(bool idealLens) { idealLensOnOpen_ = idealLens; }

    // The size the window shows the camera's pictures at: webcam frames are
    // then made that small for the screen, and whole only when read whole
    // (CameraFrame::Full). 0 x 0 makes whole frames only.
    void SetShownSize(int32_t width, int32_t height);

    // The last read brought a new frame; when the newest frame arrived; the
    // newest frame, as the source published it (top row first).
    bool NewFrame() const { return newFrame_; }
    double FrameTime() const { return frameTime_; }
    const KST::FramePtr& Frame() const { return frame_; }

    // The intrinsics the open camera came with (factory or default values):
    // 3 × 3 float64 camera matrix, float64 distortion column, the delivered size
    // and the tangents. Empty while no camera gave any.
    const KST::CameraModel& KnownCamera() const { return camera_; }

  private:
    // Tests set up states the operations cannot reach and look at the sources.
    friend struct CameraCaptureTestAccess;

    bool ReadZedFrame();
    bool ReadWebcamFrame();

    std::shared_ptr<DeviceCatalog> catalog_;
    std::shared_ptr<StereoSdk> stereoSdk_;
    CaptureHooks hooks_;

    // Device list and selection.
    std::vector<std::string> cameraNames_;
    int32_t cameraCount_ = 0;
    int32_t selectedCamera_ = 0;
    std::string cameraName_;
    int32_t imageWidth_ = 1920;
    int32_t imageHeight_ = 1080;
    bool fourChannelSource_ = false;
    bool zedSdkReady_ = false;
    bool idealLensOnOpen_ = false;

    FrameSize shownSize_;
    bool newFrame_ = false;
    double frameTime_ = 0.0;
    KST::FramePtr frame_;

    KST::CameraModel camera_;
    LensHold lensHold_;
    LensSettings profileLens_;
    FocusMismatch focusCheck_;

    // Sources.
    std::unique_ptr<CaptureKit> webcam_;
    std::unique_ptr<StereoCamera> zedCamera_;
    std::unique_ptr<StereoImage> zedImage_;
    // The stereo camera's frames: the SDK rewrites its image on every grab,
    // so each grab is copied into a frame of its own.
    std::unique_ptr<FramePool> zedFrames_;
    uint64_t zedSequence_ = 0;
};

}  // namespace KST
