#pragma once

// How far a calibrated camera sees the image from a known one.

#include <opencv2/core.hpp>

#include "sim/imaging/synthetic_imager.h"

namespace KST::SimImaging {

// Each pixel's viewing direction under the estimate (a pinhole matrix and its
// distortion coefficients), turned by the one rotation that best aligns all of
// them with the truth's (a rotation is the pose's to absorb), projected back
// through the truth: the RMS distance to the pixel, over a grid covering the
// whole image, its corners included. Pinhole truths only.
double ViewingDirectionRms(const cv::Mat& cameraMatrix, const cv::Mat& distCoeffs, const CameraModel& truth,
                           cv::Size imageSize);

}  // namespace KST::SimImaging
