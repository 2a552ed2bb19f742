#pragma once

// The intrinsic calibration of views taken from a recording: the window's
// engine and its quality figures, then the views whose error stands out
// (FlagOutlierViews) dropped and the calibration run again.

#include <cstdint>
#include <opencv2/core.hpp>
#include <vector>

#include "calibration/calibration_settings.h"
#include "calibration/camera_intrinsics.h"
#include "calibration/intrinsic_quality.h"

namespace KST::Batch {

// Fewer views than this cannot be calibrated from.
inline constexpr size_t kMinimumViews = 4;
// Rounds of dropping views that stand out.
inline constexpr int32_t kOutlierRounds = 3;

struct RecordedSolve {
    Calibration::CameraIntrinsics camera;
    Calibration::IntrinsicQuality quality;
    std::vector<std::vector<cv::Point2f>> views;  // the views the result is solved from
    int32_t dropped = 0;                          // views dropped for standing out
};

// False when there are too few views or the calibration fails. With
// `outlierRounds` 0 every view is kept: the result is the window's for the
// same views and settings.
bool SolveRecordedViews(const Calibration::CalibrationSettings& settings, cv::Size imageSize,
                        std::vector<std::vector<cv::Point2f>> views, RecordedSolve* out_solve,
                        int32_t outlierRounds = kOutlierRounds);

}  // namespace KST::Batch
