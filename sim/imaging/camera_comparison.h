#pragma once

// How far a calibrated camera sees the image from a known one.

#include <opencv2/core.hpp>

#include "sim/imaging/synthetic_imager.h"

namespace KST::SimImaging {

// Each pixel's viewing direction under the estimate (a pinhole matrix and its
// distortion coefficients), turned by the one rotation that best aligns all of
// them with the truth's (a rotation is the pose's to absorb), projected back
// through the truth: the RMS distance to the pixel, over a grid covering the
// whole image, its corners included. A pinhole estimate.
double ViewingDirectionRms(const cv::Mat& cameraMatrix, const cv::Mat& distCoeffs, const CameraModel& truth,
                           cv::Size imageSize);

// The same for an estimate of either lens model: the RMS over the grid and
// the distance at its worst point.
struct DirectionError {
    double rms = 0.0;
    double worst = 0.0;
};
DirectionError ViewingDirectionError(const CameraModel& estimate, const CameraModel& truth, cv::Size imageSize);

// A calibrated camera matrix and coefficients (four: fisheye) as a model.
CameraModel ModelOf(const cv::Mat& cameraMatrix, const cv::Mat& distCoeffs, bool fisheye);

}  // namespace KST::SimImaging
