#pragma once

// Manual extrinsics: the per-frame work behind checking the calibrated pose by
// eye (virtual controllers over the live image) and the sliders' effects.

#include <string>
#include <vector>

#include "calibration/camera_intrinsics.h"
#include "calibration/extrinsic_calibration.h"
#include "calibration/pose_history.h"
#include "common/matrix4.h"
#include "common/pose.h"

namespace KST::Calibration {

// One controller model to draw over the image.
struct ControllerOverlay {
    bool draw = false;
    Pose pose;                 // model pose in tracking space
    bool mirrorModel = false;  // negate the model's own x axis
    bool setAmbient = false;   // headset-relative tracking lights the model by its tracked state
    float ambient[4] = {0.2f, 0.2f, 0.2f, 1.0f};
};

struct ManualView {
    Pose cameraInTracking;  // delayed attached pose x camera pose
    Matrix4f view;          // right-handed look-at from the camera
    ControllerOverlay left;
    ControllerOverlay right;
};

struct ManualViewInput {
    bool headsetRelative = false;  // the engine's way of taking points (ExtrinsicCalibration)
    uint32_t connectedControllers = 0;
    // The poses of the frame's moment, from the pose history.
    Pose delayedAttachedPose;
    Pose delayedLeftHandPose;
    Pose delayedRightHandPose;
    HeadsetTracking headset;  // headset-relative: the latest link state (the controllers' tracking)
};

// The camera's view and the controller placements for the overlay pass.
ManualView UpdateManualView(const Pose& cameraPose, const ManualViewInput& input);

// "Horizontal FOV" slider (Tarsa mode): the shown value, and setting it.
float HorizontalFovDegrees(const CameraIntrinsics& camera);
void SetHorizontalFov(float degrees, CameraIntrinsics* io_camera);

// The per-frame step of Manual Extrinsics: checks the devices and records a
// tracking sample (headset-relative poses re-based on the headset's raw pose
// at the start, stamped with the moment the headset sampled them).
TrackedDevicesStatus ManualExtrinsicsStep(const ExtrinsicsFrameContext& context, double now,
                                          ExtrinsicCalibration* io_extrinsics, PoseHistory* io_history);

}  // namespace KST::Calibration
