/*
 * Builds the runtime's external-camera record from the calibration results and sends it to the
 * runtime. It then reads the runtime's camera list back and succeeds only if one stored record
 * equals the one sent. SaveCameraToRuntime drives this by filling the record with the runtime's
 * current time, setting it, reading the list, and comparing through ExternalCamerasEqual.
 */
#include "tool/runtime_handoff.h"

#include <cstring>

namespace KST {

namespace {

constexpr double kExposurePeriodSeconds = 1.0 / 30.0;

// Flattens the coefficients to one column and converts them to double, so any element type reads
// the same; an index past the count yields 0.
float DistortionEntry(const cv::Mat& coeffs, int index) {
    // A fisheye lens has four coefficients only; the missing k3 is sent as 0.
    if (coeffs.empty() || index >= static_cast<int>(coeffs.total())) {
        return 0.0f;
    }
    cv::Mat asDouble;
    coeffs.reshape(1, static_cast<int>(coeffs.total())).convertTo(asDouble, CV_64F);
    return static_cast<float>(asDouble.at<double>(index));
}

}  // namespace

void FillExternalCamera(const CameraHandoffInputs& in, double time, ExternalCameraRecord* record) {
    ExternalCameraIntrinsics& intrinsics = record->intrinsics;
    intrinsics.lastChangedTime = time;
    const CameraModel& camera = in.camera;
    intrinsics.fovUpTan = camera.upTan;
    intrinsics.fovDownTan = camera.downTan;
    intrinsics.fovLeftTan = camera.leftTan;
    intrinsics.fovRightTan = camera.rightTan;
    intrinsics.virtualNearPlaneDistance = in.nearClip;
    intrinsics.virtualFarPlaneDistance = in.farClip;
    intrinsics.imageSensorPixelWidth = camera.imageWidth;
    intrinsics.imageSensorPixelHeight = camera.imageHeight;
    // Entries 0 to 4 hold the coefficients in their stored order. Entries 5 to 15 are not written
    // here and keep whatever the caller's record held.
    for (int i = 0; i < 4; ++i) {
        intrinsics.lensDistortionMatrix[i] = DistortionEntry(camera.distCoeffs, i);
    }
    intrinsics.lensDistortionMatrix[4] = DistortionEntry(camera.distCoeffs, 4);
    intrinsics.exposurePeriodSeconds = kExposurePeriodSeconds;
    intrinsics.exposureDurationSeconds = 0.0;

    ExternalCameraExtrinsics& extrinsics = record->extrinsics;
    extrinsics.lastChangedTime = time;
    extrinsics.cameraStatusFlags = kCameraStatusCalibrated;
    extrinsics.attachedToDevice = in.attachedDeviceType;
    const Pose& p = in.cameraPose;
    extrinsics.relativePose = {p.orientation.x, p.orientation.y, p.orientation.z, p.orientation.w,
                               p.position.x,    p.position.y,    p.position.z};
    extrinsics.lastExposureTimeSeconds = 0.0;
    extrinsics.exposureLatencySeconds = 0.0;
    // Milliseconds become seconds, e.g. 40 ms is sent as 0.04.
    extrinsics.additionalLatencySeconds = in.cameraLatencyMs / 1000.0;

    // strncpy zero-pads shorter names but leaves a name of 32 or more characters unterminated.
    std::strncpy(record->name, in.cameraName.c_str(), sizeof(record->name));
    // An identity is at most 31 characters; keep the name terminated whatever it is.
    record->name[sizeof(record->name) - 1] = '\0';
}

// The name is compared up to its terminator, the intrinsics byte for byte, and the extrinsics
// field by field, skipping their padding member.
bool ExternalCamerasEqual(const ExternalCameraRecord& a, const ExternalCameraRecord& b) {
    if (std::strncmp(a.name, b.name, sizeof(a.name)) != 0) {
        return false;
    }
    if (std::memcmp(&a.intrinsics, &b.intrinsics, sizeof(a.intrinsics)) != 0) {
        return false;
    }
    const ExternalCameraExtrinsics& x = a.extrinsics;
    const ExternalCameraExtrinsics& y = b.extrinsics;
    // The times are compared exactly, so the read-back must keep the time stamped when the record
    // was filled.
    return x.lastChangedTime == y.lastChangedTime && x.lastExposureTimeSeconds == y.lastExposureTimeSeconds &&
           x.exposureLatencySeconds == y.exposureLatencySeconds &&
           x.additionalLatencySeconds == y.additionalLatencySeconds && x.cameraStatusFlags == y.cameraStatusFlags &&
           x.attachedToDevice == y.attachedToDevice &&
           std::memcmp(&x.relativePose, &y.relativePose, sizeof(x.relativePose)) == 0;
}

bool SaveCameraToRuntime(RuntimeApi& runtime, void* session, const CameraHandoffInputs& inputs,
                         ExternalCameraRecord* record, std::string* out_error) {
    FillExternalCamera(inputs, runtime.GetTimeInSeconds(), record);
    // The set call's result is not checked; success is judged only by the read-back.
    runtime.SetExternalCameraProperties(session, record->name, &record->intrinsics, &record->extrinsics);

    // count goes in as the array's capacity and comes back as the number the runtime reports.
    ExternalCameraRecord cameras[kMaxExternalCameras] = {};
    uint32_t count = kMaxExternalCameras;
    if (runtime.GetExternalCameras(session, cameras, &count) != 0) {
        *out_error = "Failed to save the camera parameters.";
        return false;
    }
    // Only the records the array can hold are compared, whatever count comes back.
    const uint32_t compared = count < kMaxExternalCameras ? count : kMaxExternalCameras;
    for (uint32_t i = 0; i < compared; ++i) {
        // Success means an exact match at any position in the list.
        if (ExternalCamerasEqual(cameras[i], *record)) {
            return true;
        }
    }
    *out_error = "The camera parameters are incorrect.";
    return false;
}

}  // namespace KST
