#pragma once

#include <string>
#include <vector>

#include "common/camera_model.h"
#include "common/pose.h"
#include "headset_link/headset_link_host.h"
#include "headset_link/headset_poses.h"
#include "headset_link/headset_reconnect.h"
#include "tool/tool_data.h"

namespace KST {

struct CameraDevice {
    std::string name;
    std::string path;
};

// Camera capture as the tool uses it: the device list, the identity of a device,
// opening the chosen device and reading its newest frame.
class CaptureBackend {
  public:
    virtual ~CaptureBackend() = default;
    // The command line (virtual cameras are asked for there), before the first listing.
    virtual void SetCommandLine(const std::vector<std::string>& args) {}
    virtual std::vector<CameraDevice> ListCameras() = 0;
    // The device path of entry `index` of the list; empty outside it.
    virtual std::string DevicePath(int32_t index) = 0;
    virtual std::string CameraIdentityFromPath(const std::string& path) = 0;
    // Opens cameraNames[selectedCamera] at the asked size; on success the camera
    // state holds the delivered size and `fourChannelSource`.
    virtual bool OpenCamera(bool fromProfile, ToolData& data) = 0;
    // The intrinsics the last open camera came with (the stereo camera's
    // factory values, or Tarsa mode's ideal lens); false when it gave none.
    virtual bool KnownCamera(CameraModel* out_camera) const { return false; }
    // Selects the device a profile names, by identity, else by its stored index.
    virtual bool FindProfileCamera(const std::string& identity, int32_t storedIndex, ToolData& data) = 0;
    // Takes the newest frame into camera.frame (shared, never copied); sets
    // newFrame, frameTime (its arrival) and the frame counts of camera.flow.
    virtual bool ReadFrame(ToolData& data) = 0;
    // The webcam source is set up for the device.
    virtual bool WebcamReady(int32_t selectedCamera) = 0;
    // The stereo camera is open.
    virtual bool StereoCameraOpen() = 0;
    virtual void OpenSettingsDialog(int32_t selectedCamera) = 0;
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
