#pragma once

// How well a pinhole calibration knows each pixel's viewing direction. The
// solver's standard deviations alone cannot say: the focal length, principal
// point and distortion are strongly correlated, and what a user needs is not
// any one of them but where each pixel looks. So the full covariance of the
// intrinsic parameters is rebuilt from the reprojection Jacobian at the
// solution (the views' poses eliminated), and carried to every pixel of a
// grid over the image; a common rotation of all directions is the camera
// pose's to absorb and is taken out first.

#include <cstdint>
#include <opencv2/core.hpp>
#include <vector>

namespace KST::Calibration {

// The parameters the covariance is over, in the solver's order.
inline constexpr int32_t kPinholeParameterCount = 9;  // fx fy cx cy k1 k2 p1 p2 k3

// The 9 x 9 covariance (CV_64F) of fx fy cx cy k1 k2 p1 p2 k3 after a pinhole
// solve under `flags` (values the flags fix have zero rows and columns; a
// fixed aspect ratio ties fy to fx), scaled by the residuals' variance.
// False for flags this model does not cover (rational, thin prism, tilted),
// for too few points, or a singular system.
bool PinholeCovariance(const std::vector<std::vector<cv::Point3f>>& objectPoints,
                       const std::vector<std::vector<cv::Point2f>>& imagePoints, const std::vector<cv::Mat>& rvecs,
                       const std::vector<cv::Mat>& tvecs, const cv::Mat& cameraMatrix, const cv::Mat& distCoeffs,
                       int32_t flags, cv::Mat* out_covariance);

// The standard deviation, RMS over a grid covering the whole image (corners
// included), of each pixel's viewing direction after the best common
// rotation, in pixels: what the error of the calibration's viewing directions
// is expected to be.
double ViewingDirectionDeviation(const cv::Mat& covariance, const cv::Mat& cameraMatrix, const cv::Mat& distCoeffs,
                                 cv::Size imageSize);

}  // namespace KST::Calibration
