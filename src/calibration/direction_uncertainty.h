#pragma once

// How well a calibration knows each pixel's viewing direction. The solver's
// standard deviations alone cannot say: the focal length, principal point
// and distortion are strongly correlated, and what a user needs is not any
// one of them but where each pixel looks. So the full covariance of the
// intrinsic parameters is rebuilt from the reprojection Jacobian at the
// solution (the views' poses eliminated), and carried to every pixel of a
// grid over the image; a common rotation of all directions is the camera
// pose's to absorb and is taken out first. The same for both lens models:
// directions are kept as unit vectors, so a wide lens's rays near 90 degrees
// off its axis cost nothing special.

#include <cstdint>
#include <opencv2/core.hpp>
#include <vector>

namespace KST::Calibration {

// The parameters the covariance is over: fx fy cx cy, then the distortion
// coefficients d0 .. d4 (pinhole: k1 k2 p1 p2 k3; fisheye: k1 k2 k3 k4 and
// an unused fifth, always fixed).
inline constexpr int32_t kPinholeParameterCount = 9;
inline constexpr int32_t kLensParameterCount = kPinholeParameterCount;

// Which of the nine parameters the solver flags hold fixed (for the fisheye
// model its own flag word). False, with out_fixed untouched, for flags this
// model does not cover (rational, thin prism, tilted; a free fisheye skew).
bool FixedLensParameters(bool fisheye, int32_t flags, bool out_fixed[kLensParameterCount]);

// The 9 x 9 covariance (CV_64F) of the parameters above after a solve under
// `flags` (values the flags fix have zero rows and columns; a fixed aspect
// ratio ties fy to fx), scaled by the residuals' variance. False for flags
// the model does not cover, for too few points, or a singular system.
bool LensCovariance(bool fisheye, const std::vector<std::vector<cv::Point3f>>& objectPoints,
                    const std::vector<std::vector<cv::Point2f>>& imagePoints, const std::vector<cv::Mat>& rvecs,
                    const std::vector<cv::Mat>& tvecs, const cv::Mat& cameraMatrix, const cv::Mat& distCoeffs,
                    int32_t flags, cv::Mat* out_covariance);

// The pinhole model's LensCovariance.
bool PinholeCovariance(const std::vector<std::vector<cv::Point3f>>& objectPoints,
                       const std::vector<std::vector<cv::Point2f>>& imagePoints, const std::vector<cv::Mat>& rvecs,
                       const std::vector<cv::Mat>& tvecs, const cv::Mat& cameraMatrix, const cv::Mat& distCoeffs,
                       int32_t flags, cv::Mat* out_covariance);

// The expected error of each pixel's viewing direction after the best
// common rotation, in pixels, over a grid covering the whole image (corners
// included): RMS over the grid, and at its worst point (one standard
// deviation each).
struct DirectionSpread {
    double rms = 0.0;
    double worst = 0.0;
    // The largest distance, over the grid, between a pixel and its viewing
    // direction projected back: a lens whose fitted curve turns back before
    // the image's edge sends pixels there to the wrong rays, which no
    // uncertainty shows.
    double roundTrip = 0.0;
};
DirectionSpread ViewingDirectionSpread(bool fisheye, const cv::Mat& covariance, const cv::Mat& cameraMatrix,
                                       const cv::Mat& distCoeffs, cv::Size imageSize);

// The pinhole model's RMS spread.
double ViewingDirectionDeviation(const cv::Mat& covariance, const cv::Mat& cameraMatrix, const cv::Mat& distCoeffs,
                                 cv::Size imageSize);

}  // namespace KST::Calibration
