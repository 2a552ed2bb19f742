/*
 * Helpers shared by the tool's panels. One summarizes sampling progress across both calibration
 * modes from the engines' accessors. The other installs intrinsics obtained elsewhere into the
 * camera model.
 */
#include "tool/calibration_engines.h"

namespace KST {

namespace {

// Engine states other than capturing or calibrated read as idle.
IntrinsicState FromEngineState(int32_t state) {
    if (state == Calibration::Capturing) {
        return IntrinsicState::kCapturing;
    }
    if (state == Calibration::Calibrated) {
        return IntrinsicState::kCalibrated;
    }
    return IntrinsicState::kIdle;
}

}  // namespace

SamplingProgress ProgressOf(const Calibration::IntrinsicCalibration& intrinsic,
                            const Calibration::ExtrinsicCalibration& extrinsic) {
    SamplingProgress progress;
    progress.intrinsicState = FromEngineState(intrinsic.Settings().state);
    progress.intrinsicsCalibrated = intrinsic.Settings().calibrated;
    progress.reprojectionError = intrinsic.Settings().averageError;
    progress.intrinsicSample = intrinsic.SampleIndex();
    progress.alignmentPoint = extrinsic.SampleIndex();
    if (const Calibration::ExtraViewRequest* wanted = intrinsic.WantedExtraView()) {
        progress.extraViewOutline = wanted->outline;
    }
    return progress;
}

void SetKnownCamera(const cv::Mat& cameraMatrix, const cv::Mat& distCoeffs, CameraModel* io_camera) {
    // The matrices are cloned so the model owns its data instead of sharing it with the caller's
    // Mats.
    io_camera->cameraMatrix = cameraMatrix.clone();
    io_camera->distCoeffs = distCoeffs.clone();
    // Exactly four distortion coefficients select the fisheye model; any other count does not.
    io_camera->fisheye = io_camera->distCoeffs.total() == 4;
    // Called last, because the tangents are derived from the matrix just set.
    io_camera->UpdateTangentsFromMatrix();
}

}  // namespace KST
