#pragma once

#include <string>
#include <vector>

#include "common/pose.h"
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
    virtual std::vector<CameraDevice> ListCameras() = 0;
    virtual std::string CameraIdentityFromPath(const std::string& path) = 0;
    // Opens cameraNames[selectedCamera] at the asked size; on success the camera
    // state holds the delivered size and `fourChannelSource`.
    virtual bool OpenCamera(bool fromProfile, ToolData& data) = 0;
    // Selects the device a profile names, by identity, else by its stored index.
    virtual bool FindProfileCamera(const std::string& identity, int32_t storedIndex, ToolData& data) = 0;
    // Copies the newest frame into frameImage; sets newFrame and frameTime.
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

// The calibration work the modes and pages run.
class CalibrationBackend {
public:
    virtual ~CalibrationBackend() = default;
    virtual bool EnterIntrinsics(ToolData& data) = 0;
    virtual void IntrinsicsStep(ToolData& data) = 0;
    virtual bool EnterExtrinsics(ToolData& data) = 0;
    virtual void ExtrinsicsStep(ToolData& data) = 0;
    virtual void ManualExtrinsicsStep(ToolData& data) = 0;
    // Fills camera.chromaPreview from the frame with the key settings.
    virtual void ChromaKeyPreview(ToolData& data) = 0;
    virtual void MatchFrameToPoseHistory(ToolData& data) = 0;
};

// The headset link of Tarsa mode.
class HeadsetBackend {
public:
    virtual ~HeadsetBackend() = default;
    virtual bool Connect(const std::string& address, int32_t port) = 0;
    virtual void Poll() = 0;
    virtual void Disconnect() = 0;
    virtual bool RightControllerTracked() const = 0;
    virtual Pose LatestRawPose() const = 0;
};

}  // namespace KST
