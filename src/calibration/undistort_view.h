#pragma once

// The undistorted display of a calibrated camera. The remap tables are built
// once per calibration; each frame then costs a single remap.

#include <cstdint>
#include <opencv2/core.hpp>
#include <vector>

#include "calibration/camera_intrinsics.h"

namespace KST::Calibration {

class UndistortView {
  public:
    // Builds the tables for this camera. Pinhole: the optimal new camera matrix
    // keeping every source pixel (alpha 1). Fisheye: the calibrated camera
    // matrix kept as the output camera. The output has `outputSize` pixels
    // (the camera's own size when empty): a picture shown smaller than the
    // camera's image is undistorted at the size it is shown.
    void BuildMaps(const CameraIntrinsics& camera, cv::Size outputSize = cv::Size());
    bool HasMaps() const { return !undistortMap1.empty(); }
    // Undistorts the frame straight into out_display (reallocated only when its
    // size or type differs); pixels that see nothing turn black. The frame is
    // only read. False, with out_display left alone, without tables for the
    // frame's size.
    bool Apply(const cv::Mat& frame, cv::Mat* out_display) const;
    // The widest instructions Apply may use; it uses the widest of them the
    // processor has (all of them unless limited).
    enum class InstructionSet { Scalar, Ssse3, Avx2 };
    void LimitInstructionSet(InstructionSet widest) { widest_ = widest; }
    // The size of the pictures Apply makes.
    cv::Size OutputSize() const { return undistortMap1.size(); }

    cv::Mat undistortMap1;  // CV_16SC2
    cv::Mat undistortMap2;  // CV_16UC1, the interpolation companion

    // Where one output pixel reads: the byte offset of the top-left pixel of
    // its 2 x 2 source neighbourhood in a continuous frame, and the weights of
    // the neighbourhood's two columns and two rows, out of 32 each (bytes 0-1
    // columns, 2-3 rows). Columns and rows outside the frame weigh 0 and the
    // neighbourhood is moved inside it, so reading never leaves the frame; a
    // pixel that sees nothing weighs 0 everywhere and turns black.
    struct Footprint {
        int32_t offset;
        uint32_t weights;
    };

  private:
    cv::Size sourceSize_;
    InstructionSet widest_ = InstructionSet::Avx2;
    std::vector<Footprint> footprints_;  // one per output pixel, row by row; empty: cv::remap does the work
};

// The camera matrix of the undistorted picture at the camera's own size: for
// the pinhole model the optimal new camera matrix that keeps every source
// pixel (alpha 1), for the fisheye model the calibrated matrix itself.
cv::Mat UndistortedCameraMatrix(const CameraIntrinsics& camera);

// The size at which a picture of `image` pixels is drawn into an area of
// `shown` pixels: scaled down to fit, never up. The image's own size when
// `shown` is empty.
cv::Size ShownPictureSize(cv::Size image, cv::Size shown);

}  // namespace KST::Calibration
