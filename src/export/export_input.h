#pragma once

// What an export writes: the profile as the tool saves it, and what only the
// running tool knows beside it (the lens model, the camera's pose in tracking
// space right now, the clip planes, each alignment point's error).

#include <string>
#include <vector>

#include "common/pose.h"
#include "profile/camera_profile.h"

namespace KST::Export {

// One alignment point's agreement with the solved pose.
struct PoseStepError {
    double reprojectionPx = 0.0;
    double residualMm = 0.0;
    bool outlier = false;
};

struct ExportInput {
    CameraProfile profile;
    // The camera's pose in tracking space, when known: the profile's pose for a
    // static camera, the carrying device's pose times it for a carried one.
    bool hasTrackingPose = false;
    Pose trackingPose;
    float nearClip = 0.01f;
    float farClip = 10000.0f;
    std::vector<PoseStepError> poseStepErrors;
    // The calibration's verdict in words, when there is one.
    std::string verdict;
};

// The profile's device choice for a static camera.
inline constexpr int32_t kStaticCameraChoice = 3;

// The lens model of a camera as the tool keeps it: the fisheye model has 4
// coefficients, the pinhole model 5 or more.
inline bool IsFisheye(const CameraModel& camera) { return camera.fisheye || camera.distCoeffs.total() == 4; }

}  // namespace KST::Export
