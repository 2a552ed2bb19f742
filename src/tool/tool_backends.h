#pragma once

#include <string>
#include <vector>

#include "calibration/chroma_key.h"
#include "calibration/extrinsic_calibration.h"
#include "calibration/intrinsic_calibration.h"
#include "calibration/intrinsic_quality.h"
#include "calibration/latency_measurement.h"
#include "calibration/manual_extrinsics.h"
#include "calibration/pose_history.h"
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

// The calibration work the modes and pages run.
class CalibrationBackend {
  public:
    virtual ~CalibrationBackend() = default;
    virtual bool EnterIntrinsics(ToolData& data) = 0;
    // The steps of the calibration modes, once per pass; each returns its
    // engine's report (on passes without a frame only the device checks run).
    virtual Calibration::IntrinsicsStepReport IntrinsicsStep(ToolData& data) = 0;
    virtual bool EnterExtrinsics(ToolData& data) = 0;
    virtual Calibration::ExtrinsicsStepReport ExtrinsicsStep(ToolData& data) = 0;
    virtual Calibration::TrackedDevicesStatus ManualExtrinsicsStep(ToolData& data) = 0;
    // Keys the frame with the key settings into out_preview (four bytes a pixel).
    virtual void ChromaKeyPreview(ToolData& data, const cv::Mat& frame, cv::Mat* out_preview) = 0;
    // The mode's guidance over the newest frame, after its step: fills
    // out_display from the frame (the view's copy) and draws the guides,
    // corners and markers onto it. False when the frame is shown as it came.
    virtual bool DrawFrameGuidance(ToolData& data, const cv::Mat& frame, cv::Mat* out_display) { return false; }
    virtual void MatchFrameToPoseHistory(ToolData& data) = 0;

    // The camera model the calibration found or was given: the one copy the
    // panels, the overlays, the profile and the hand-off read.
    const CameraModel& Camera() const { return camera; }
    // Intrinsics from elsewhere (the open camera's own, or a profile's); the
    // tangents are derived from the matrix and the model's image size.
    void SetKnownCamera(const cv::Mat& cameraMatrix, const cv::Mat& distCoeffs) {
        camera.cameraMatrix = cameraMatrix.clone();
        camera.distCoeffs = distCoeffs.clone();
        camera.fisheye = camera.distCoeffs.total() == 4;
        camera.UpdateTangentsFromMatrix();
    }
    // The size of the frames the open camera delivers.
    void SetImageSize(int32_t width, int32_t height) {
        camera.imageWidth = width;
        camera.imageHeight = height;
    }
    // The "Horizontal FOV" slider: symmetric tangents, focal lengths to match.
    void SetHorizontalFov(float degrees) { Calibration::SetHorizontalFov(degrees, &camera); }

    // Where the camera sits, as the extrinsic engine keeps it, and the
    // operations of the device choice, the manual sliders and a loaded profile.
    const Calibration::CameraPlacement& Placement() const { return extrinsic.Placement(); }
    void SetAttachedDevice(int32_t attachedDeviceType) { extrinsic.SetAttachedDevice(attachedDeviceType); }
    void SetManualPose(const Vector3f& position, float yaw, float pitch, float roll) {
        extrinsic.SetManualPose(position, yaw, pitch, roll);
    }
    void SetCameraPose(const Pose& cameraPose) { extrinsic.SetCameraPose(cameraPose); }
    void SetRawPoseAtStart(const Pose& rawPose) { extrinsic.SetRawPoseAtStart(rawPose); }
    // The camera's latency (ms) the overlays are delayed by, as the pose
    // history keeps it.
    int32_t LatencyMs() const { return history.LatencyMs(); }
    void SetLatency(int32_t latencyMs) { history.SetLatency(latencyMs); }
    // The chroma key's colour and ranges, as the chroma engine keeps them.
    const Calibration::ChromaKeySettings& KeySettings() const { return chroma.settings; }
    void SetKeySettings(const Calibration::ChromaKeySettings& settings) { chroma.settings = settings; }

    // Where sampling stands in both calibration modes.
    virtual SamplingProgress Progress() const = 0;
    // Intrinsics that came with the camera or a profile count as a finished
    // intrinsic calibration.
    virtual void AcceptKnownIntrinsics() = 0;

    // Panel operations of the sampling pages; each engine moves its own point.
    // `deviceSetUp`: the capture source runs the selected device.
    virtual void StartIntrinsicSampling(bool deviceSetUp) = 0;
    virtual void PreviousIntrinsicPoint(bool deviceSetUp) = 0;
    virtual void NextIntrinsicPoint(bool deviceSetUp) = 0;
    virtual void PreviousAlignmentPoint() = 0;
    virtual void NextAlignmentPoint() = 0;
    // The camera's view and the controllers to draw over the image in Manual
    // Extrinsics mode; false when there is nothing to draw.
    virtual bool BuildManualOverlay(ToolData& data, Calibration::ManualView* out_view) { return false; }
    // Where the virtual controller of the current Tarsa point goes.
    virtual bool BuildTarsaTarget(ToolData& data, Calibration::TarsaTargetPlacement* out_placement) { return false; }

    // "Measure latency" (manual adjustment): records the right-hand controller's
    // tracked positions and its marker in the frames, each pass, until the
    // recording time is up or Finish is asked for; then sets the latency.
    virtual void StartLatencyMeasurement(ToolData& data) {}
    virtual void LatencyStep(ToolData& data) {}
    virtual void FinishLatencyMeasurement(ToolData& data) {}
    // The measurement's progress and last result (null when there is none).
    virtual const Calibration::LatencyMeasurement* LatencyMeasurement() const { return nullptr; }
    // The clock frames and tracking samples are stamped with (seconds).
    virtual double Now(const ToolData& data) const { return 0.0; }
    // How well the latest intrinsic calibration is known (null when none ran).
    virtual const Calibration::IntrinsicQuality* LatestIntrinsicQuality() const { return nullptr; }
    // Sends sampling back to a view's guide rectangle, or drops the view and
    // re-runs the calibration.
    virtual bool RetakeIntrinsicView(ToolData& data, size_t view) { return false; }
    virtual bool DropIntrinsicView(ToolData& data, size_t view) { return false; }
    // Each alignment point's error and the pose's uncertainty (null before a solve).
    virtual const Calibration::PoseQuality* LatestPoseQuality() const { return nullptr; }
    // Sends the extrinsic sampling back to one point; the pose is solved again after it.
    virtual bool RetakeAlignmentPoint(ToolData& data, int32_t index) { return false; }

  protected:
    // The engines whose state outlives a mode: each is the one owner of it.
    CameraModel camera;
    Calibration::ExtrinsicCalibration extrinsic;
    Calibration::ChromaKey chroma;
    Calibration::PoseHistory history;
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
