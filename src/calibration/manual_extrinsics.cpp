/*
 * Per-frame work for checking extrinsics by eye. UpdateManualView composes the camera pose with
 * the delayed attached-device pose into a view matrix and places the two controller models. The
 * FOV helpers convert between a horizontal angle and symmetric tangents. ManualExtrinsicsStep
 * checks the devices and appends one tracking sample to the pose history, from the runtime or,
 * headset-relative, from the link.
 */
#include "calibration/manual_extrinsics.h"

#include <algorithm>
#include <cmath>

#include "kernel/debug_print.h"

namespace KST::Calibration {
namespace {

constexpr float kPi = 3.14159265358979323846f;
// Ambient colour for a tracked model; an untracked one keeps the overlay's default grey.
const float kLitAmbient[4] = {0.2f, 0.7f, 0.2f, 1.0f};

void LightByTracking(bool tracked, ControllerOverlay* io_overlay) {
    // Set whether tracked or not, so an untracked model is drawn with the default ambient rather
    // than the renderer's own.
    io_overlay->setAmbient = true;
    if (tracked) {
        std::copy(kLitAmbient, kLitAmbient + 4, io_overlay->ambient);
    }
}

}  // namespace

ManualView UpdateManualView(const Pose& cameraPose, const ManualViewInput& input) {
    ManualView result;
    // The camera's pose relative to its device, carried into tracking space by the device pose of
    // the frame's moment.
    const Pose c = input.delayedAttachedPose * cameraPose;
    result.cameraInTracking = c;
    const Vector3f eye = c.position;
    // The camera looks down its own -z with +y up; the target is one unit ahead of the eye.
    const Vector3f up = Rotate(c.orientation, {0.0f, 1.0f, 0.0f});
    const Vector3f target = eye + Rotate(c.orientation, {0.0f, 0.0f, -1.0f});
    result.view = LookAtRH(eye, target, up);

    if (input.headsetRelative) {
        // Both models are always drawn, lit by whether the link tracks them.
        result.left.draw = true;
        result.left.pose = input.delayedLeftHandPose;
        LightByTracking(input.headset.leftHand.tracked, &result.left);
        result.right.draw = true;
        result.right.pose = input.delayedRightHandPose;
        LightByTracking(input.headset.rightHand.tracked, &result.right);
        return result;
    }
    // In runtime mode a model is drawn only when its controller bit is set.
    result.left.draw = (input.connectedControllers & LeftHandController) != 0;
    result.left.pose = input.delayedLeftHandPose;
    result.right.draw = (input.connectedControllers & RightHandController) != 0;
    result.right.pose = input.delayedRightHandPose;
    // Only the runtime-mode right model is mirrored; the headset-relative branch returns before
    // this.
    result.right.mirrorModel = true;
    return result;
}

// Uses leftTan alone, as the tangents are set symmetric; leftTan 1 gives 2 x 45 = 90 degrees.
float HorizontalFovDegrees(const CameraIntrinsics& camera) { return 2.0f * std::atan(camera.leftTan) * 180.0f / kPi; }

void SetHorizontalFov(float degrees, CameraIntrinsics* io_camera) {
    // For 90 degrees, v = tan(45) = 1; a 1920x1080 image then gets vertical tangents 1 x 1080 /
    // 1920 = 0.5625 before the focal lengths are recomputed.
    const float v = std::tan(degrees / 2.0f * kPi / 180.0f);
    io_camera->leftTan = v;
    io_camera->rightTan = v;
    const float vertical = v * static_cast<float>(io_camera->imageHeight) / static_cast<float>(io_camera->imageWidth);
    io_camera->upTan = vertical;
    io_camera->downTan = vertical;
    io_camera->UpdateFocalFromTangents();
    DebugPrint("Reset camera FOV to (%f, %f, %f, %f)", io_camera->upTan, io_camera->downTan, io_camera->leftTan,
               io_camera->rightTan);
}

TrackedDevicesStatus ManualExtrinsicsStep(const ExtrinsicsFrameContext& context, double now,
                                          ExtrinsicCalibration* io_extrinsics, PoseHistory* io_history) {
    // The check runs with extrinsicsMode cleared, on a copy so the caller's context stays
    // unchanged.
    ExtrinsicsFrameContext check = context;
    check.extrinsicsMode = false;
    TrackedDevicesStatus status = io_extrinsics->CheckTrackedDevices(check);
    // On quit no sample is recorded.
    if (status.quit) {
        return status;
    }
    if (io_extrinsics->HeadsetRelative()) {
        // The link repeats its newest poses until the next arrive: each
        // sample once. It keeps a lost controller's last pose: the model
        // stays where it was, drawn unlit, without a message.
        const HeadsetTracking& h = context.headset;
        const std::deque<TrackingSample>& samples = io_history->poseHistory;
        if (!samples.empty() && h.time <= samples.back().time) {
            return status;
        }
        // Maps poses from the headset's current raw frame into its frame at the start. The sample
        // gets identity as attached pose, both hands marked tracked, devices ready and the
        // headset's own time.
        const Pose rebase = io_extrinsics->Placement().rawPoseAtStart * Inverse(h.rawPose);
        io_history->AppendTrackingSample(Pose(), {true, rebase * h.leftHand.pose}, {true, rebase * h.rightHand.pose},
                                         true, h.time, &status.messages);
        return status;
    }
    // Runtime mode records the device's attached pose, stamped with the caller's clock.
    io_history->AppendTrackingSample(io_extrinsics->attachedPose, context.runtime.leftHand, context.runtime.rightHand,
                                     io_extrinsics->devicesReady, now, &status.messages);
    return status;
}

}  // namespace KST::Calibration
