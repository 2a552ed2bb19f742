#pragma once

#include <string>
#include <vector>

#include "common/camera_frame.h"
#include "common/camera_model.h"
#include "common/pose.h"
#include "headset_link/headset_link_host.h"
#include "headset_link/headset_poses.h"
#include "headset_link/headset_reconnect.h"

namespace KST {

// Camera capture as the tool uses it: the one owner of the device list, the
// selection, the image size, the source kind and the newest frame. The tool
// reads it through the const accessors and changes it through the operations,
// on its own thread, except OpenCamera (see CameraOpening).
class CaptureBackend {
  public:
    virtual ~CaptureBackend() = default;
    // The command line (virtual cameras are asked for there), before the first listing.
    virtual void SetCommandLine(const std::vector<std::string>& args) {}
    // Lists the devices; selects the first, at the default wanted size.
    virtual void ListCameras() = 0;
    virtual const std::vector<std::string>& CameraNames() const = 0;
    virtual int32_t SelectedCamera() const = 0;
    // The identity of the selected device (from its path, or a profile's).
    virtual const std::string& CameraName() const = 0;
    // Selects entry `index` of the list and takes its identity from its path.
    virtual void SelectCamera(int32_t index) = 0;
    // The wanted size until a device is open; the delivered size afterwards.
    virtual int32_t ImageWidth() const = 0;
    virtual int32_t ImageHeight() const = 0;
    virtual void SetWantedSize(int32_t width, int32_t height) = 0;
    // The open source is the four-channel stereo camera, and whether its SDK answered.
    virtual bool FourChannelSource() const = 0;
    virtual bool StereoSdkReady() const = 0;
    virtual void SetTarsaMode(bool tarsaMode) {}
    // Opens the selected device at the wanted size; on success the delivered
    // size and the source kind are known.
    virtual bool OpenCamera(bool fromProfile) = 0;
    // The intrinsics the last open camera came with (the stereo camera's
    // factory values, or Tarsa mode's ideal lens); false when it gave none.
    virtual bool KnownCamera(CameraModel* out_camera) const { return false; }
    // Selects the device a profile names, by identity, else by its stored index.
    virtual bool FindProfileCamera(const std::string& identity, int32_t storedIndex) = 0;
    // Takes the newest frame, if a new one arrived (shared, never copied).
    virtual bool ReadFrame() = 0;
    // The last read brought a new frame.
    virtual bool NewFrame() const = 0;
    // The newest frame as the source published it; read only.
    virtual const FramePtr& Frame() const = 0;
    // When the newest frame arrived, on the tracking clock (seconds).
    virtual double FrameTime() const = 0;
    // Frames the open device delivered, and those replaced before they were read.
    virtual uint64_t FramesArrived() const { return 0; }
    virtual uint64_t FramesDropped() const { return 0; }
    // The webcam source runs the selected device.
    virtual bool WebcamReady() const = 0;
    // The stereo camera is open.
    virtual bool StereoCameraOpen() const = 0;
    virtual void OpenSettingsDialog() = 0;
    // Draws the camera-settings window while it is open.
    virtual void DrawSettingsWindow() = 0;
    virtual void CloseAll() = 0;
};

// The headset link of Tarsa mode.
class HeadsetBackend {
  public:
    virtual ~HeadsetBackend() = default;
    // Connects once; errors and a version mismatch go to the host.
    virtual bool Connect(const std::string& address, int32_t port, HeadsetLinkHost& host) = 0;
    virtual void Poll() = 0;
    virtual void Disconnect() = 0;
    // Whether the link is up, being connected again, or lost.
    virtual HeadsetLinkState State() const = 0;
    virtual bool RightControllerTracked() const = 0;
    virtual Pose LatestRawPose() const = 0;
    // The latest poses and pending events (null when there is no link).
    virtual HeadsetPoses* Poses() = 0;
};

}  // namespace KST
