#pragma once

// The tracking reads the calibration steps need, copied by the owner from the
// VR runtime (PC mode) or the headset link (Tarsa mode) once per frame.

#include <cstdint>

#include "common/pose.h"

namespace KST::Calibration {

// Attached-device codes: what carries the camera.
enum AttachedDevice : int32_t {
    StaticCamera = 0,
    AttachedHeadset = 1,
    AttachedLeftHand = 2,
    AttachedRightHand = 4,
    AttachedTrackedObject = 16,
};

// Connected-controller bits.
enum ConnectedController : uint32_t { LeftHandController = 1, RightHandController = 2, TrackedObject = 256 };

struct TrackedPose {
    bool tracked = false;  // position tracked
    Pose pose;
};

// PC runtime: the session status, controller connections and one tracking read.
struct RuntimeTracking {
    bool quitRequested = false;
    bool hmdPresent = false;
    bool hmdMounted = false;
    uint32_t connectedControllers = 0;
    double trackingTime = 0.0;  // the predicted display time the read was made for
    TrackedPose head;
    TrackedPose leftHand;
    TrackedPose rightHand;
    bool objectPoseRead = false;  // the tracked object's pose read succeeded
    Pose objectPose;
};

// Tarsa mode: the headset link's latest poses and its pending events.
struct HeadsetTracking {
    double time = 0.0;  // when the headset sampled these poses, on the monotonic clock (seconds)
    Pose rawPose;       // the headset's raw pose, the reference that re-bases controller poses
    Pose headPose;
    TrackedPose leftHand;
    TrackedPose rightHand;
    bool confirmPending = false;
    bool previousPending = false;
};

}  // namespace KST::Calibration
