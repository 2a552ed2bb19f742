#pragma once

// The undistorted display of a calibrated camera. The remap tables are built
// once per calibration; each frame then costs a single remap.

#include <opencv2/core.hpp>

#include "calibration/camera_intrinsics.h"

namespace KST::Calibration {

class UndistortView {
  public:
    // Builds the tables for this camera. Pinhole: the optimal new camera matrix
    // keeping every source pixel (alpha 1). Fisheye: the calibrated camera
    // matrix kept as the output camera.
    void BuildMaps(const CameraIntrinsics& camera);
    bool HasMaps() const { return !undistortMap1.empty(); }
    // Undistorts the frame; pixels that see nothing turn black. A frame over
    // memory it owns (OpenCV's) is pointed at the view's display image, which
    // holds the result, and its old pixels are left untouched; borrowed memory
    // is written in place. The view's two display images are rewritten by
    // later calls.
    void Apply(cv::Mat* io_frame) const;

    cv::Mat undistortMap1;  // CV_16SC2
    cv::Mat undistortMap2;  // CV_16UC1, the interpolation companion

  private:
    mutable cv::Mat display_;
    mutable cv::Mat spare_;  // written instead when the frame is the last result
};

}  // namespace KST::Calibration
