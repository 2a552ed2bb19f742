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
#include "capture/stereo_sdk.h"
#include "common/camera_frame.h"
#include "common/camera_model.h"

namespace KST {

// What the capture state needs from the rest of the tool.
struct CaptureHooks {
    // The clock that tracking samples are stamped with, in seconds (the runtime's
    // clock; 0.0 while no runtime is loaded). Frames are stamped on it too.
    std::function<double()> clock;
    // A camera opened and delivers frames of this size: size the per-frame buffers
    // (chroma preview, chroma YUV) and fit the window to the image.
    std::function<void(int32_t deliveredWidth, int32_t deliveredHeight)> cameraOpened;
    // The intrinsics in `camera` are final (factory or default values): take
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

    // Lists the devices (reported on the console, then silently) into cameraNames.
    void ListCamerasAtStartup();
    // Opens cameraNames[selectedCamera]: "ZED" through the stereo source, every other
    // name through the webcam kit.
    bool OpenCamera(bool fromProfile);
    // Takes the newest frame, if any, into `frame` and sets frameTime to the
    // moment it arrived, on the hooks' clock (a frame read late keeps its arrival
    // time). Never waits for a frame. Without a new frame frameTime is now and
    // `frame` stays the last one.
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

    // Device list and selection.
    std::vector<std::string> cameraNames;
    int32_t cameraCount = 0;
    int32_t selectedCamera = 0;
    std::string cameraName;
    // The wanted size until a device is open; the delivered size afterwards.
    int32_t imageWidth = 1920;
    int32_t imageHeight = 1080;
    bool fourChannelSource = false;
    bool zedSdkReady = false;
    bool tarsaMode = false;

    // The newest frame, as the source published it (top row first).
    bool newFrame = false;
    double frameTime = 0.0;
    KST::FramePtr frame;

    // The intrinsics the open camera came with (factory or default values):
    // 3 × 3 float64 camera matrix, float64 distortion column, the delivered size
    // and the tangents. Empty while no camera gave any.
    KST::CameraModel camera;

    // Sources.
    std::unique_ptr<CaptureKit> webcam;
    std::unique_ptr<StereoCamera> zedCamera;
    std::unique_ptr<StereoImage> zedImage;

  private:
    bool ReadZedFrame();
    bool ReadWebcamFrame();

    std::shared_ptr<DeviceCatalog> catalog_;
    std::shared_ptr<StereoSdk> stereoSdk_;
    CaptureHooks hooks_;
    // The stereo camera's frames: the SDK rewrites its image on every grab,
    // so each grab is copied into a frame of its own.
    std::unique_ptr<FramePool> zedFrames_;
    uint64_t zedSequence_ = 0;
};

}  // namespace KST
