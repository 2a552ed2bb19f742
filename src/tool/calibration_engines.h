#pragma once

#include <opencv2/core.hpp>

#include "calibration/chroma_key.h"
#include "calibration/extrinsic_calibration.h"
#include "calibration/intrinsic_calibration.h"
#include "calibration/latency_measurement.h"
#include "calibration/pose_history.h"
#include "common/camera_model.h"
#include "tool/tool_state.h"

namespace KST {

// The calibration engines the tool owns, as the panels and the camera view
// reach them. Each engine is the one owner of its state and changes it only
// in its own operations; nothing here holds a copy.
struct CalibrationEngines {
    // The camera model the calibration found or was given: the one copy the
    // panels, the overlays, the profile and the hand-off read.
    CameraModel& camera;
    Calibration::IntrinsicCalibration& intrinsic;
    // Where the camera sits, and the alignment points.
    Calibration::ExtrinsicCalibration& extrinsic;
    Calibration::ChromaKey& chroma;
    // The tracking samples and the camera's latency the overlays are delayed by.
    Calibration::PoseHistory& history;
    const Calibration::LatencyMeasurement& latency;
};

// Where sampling stands in both calibration modes.
SamplingProgress ProgressOf(const Calibration::IntrinsicCalibration& intrinsic,
                            const Calibration::ExtrinsicCalibration& extrinsic);

// Intrinsics from elsewhere (the open camera's own, or a profile's); the
// tangents are derived from the matrix and the model's image size.
void SetKnownCamera(const cv::Mat& cameraMatrix, const cv::Mat& distCoeffs, CameraModel* io_camera);

}  // namespace KST
