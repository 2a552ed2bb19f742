#pragma once

#include <opencv2/core.hpp>
#include <string>

#include "common/camera_model.h"
#include "common/pose.h"
#include "tool/runtime_api.h"

namespace KST {

// What the runtime learns about the calibrated camera.
struct CameraHandoffInputs {
    std::string cameraName;
    // Size, tangents and distortion (the first five entries) are sent.
    CameraModel camera;
    float nearClip = 0.01f;
    float farClip = 10000.0f;
    Pose cameraPose;
    int32_t attachedDeviceType = 0;
    int32_t cameraLatencyMs = 0;
};

// Rewrites the fields of `record` that a save sets, stamped with `time`; the
// others keep their values.
void FillExternalCamera(const CameraHandoffInputs& inputs, double time, ExternalCameraRecord* record);

// The runtime's record equals what was sent: same name, identical intrinsics,
// extrinsics equal field by field (doubles as values, so a NaN never matches;
// the padding after the pose is not compared).
bool ExternalCamerasEqual(const ExternalCameraRecord& a, const ExternalCameraRecord& b);

// Stores the camera in the runtime and reads it back. False with `out_error`
// set to the line the panel shows when the read-back fails or differs.
bool SaveCameraToRuntime(RuntimeApi& runtime, void* session, const CameraHandoffInputs& inputs,
                         ExternalCameraRecord* record, std::string* out_error);

}  // namespace KST
