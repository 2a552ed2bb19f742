#pragma once

// Synthetic imaging of calibration boards through a known camera model.
//
// Tests, benchmarks and the virtual camera use this to produce frames whose
// ground truth is exact: a board of known geometry, seen at a known pose by a
// pinhole or fisheye camera with known intrinsics and distortion.
//
// Board coordinates follow the calibration code: the first detectable point is
// the origin, x runs along a row, y down the rows, z = 0 on the board. Camera
// axes are OpenCV's (x right, y down, z forward); a board pose maps board
// coordinates into camera coordinates (rvec as a rotation vector, tvec in the
// board's units).

#include <cstdint>
#include <mutex>
#include <opencv2/core.hpp>
#include <vector>

namespace KST::SimImaging {

enum class BoardType : int32_t { Chessboard = 1, CirclesGrid = 2, AsymmetricCirclesGrid = 3 };

struct BoardSpec {
    BoardType type = BoardType::Chessboard;
    int32_t pointsPerRow = 9;  // inner corners of a chessboard row, or circles of a grid row
    int32_t rows = 6;          // rows of points
    float spacing = 1.0f;      // distance between neighbouring points
};

enum class LensModel : int32_t { Pinhole, Fisheye };

struct CameraModel {
    LensModel model = LensModel::Pinhole;
    double fx = 1000.0;
    double fy = 1000.0;
    double cx = 960.0;
    double cy = 540.0;
    // Pinhole: k1, k2, p1, p2[, k3[, k4, k5, k6]]; fisheye: k1..k4. Empty means none.
    std::vector<double> distortion;

    cv::Matx33d Matrix() const { return {fx, 0.0, cx, 0.0, fy, cy, 0.0, 0.0, 1.0}; }
};

struct BoardPose {
    cv::Vec3d rvec;  // rotation vector, board to camera
    cv::Vec3d tvec;  // board origin in camera coordinates
};

struct ImagingOptions {
    cv::Scalar backgroundColor{96, 96, 96};  // (b, g, r), used when no background image is given
    cv::Mat background;                      // optional 8-bit BGR image of the output size
    double noiseSigma = 0.0;                 // gaussian pixel noise, grey levels
    uint64_t noiseSeed = 1;
};

// Extent of the printed board in spacing units, relative to the first point.
struct BoardExtent {
    double minX, minY, maxX, maxY;
};

// The detectable points of a board in board coordinates, in the order the
// calibration code lists them (row by row).
std::vector<cv::Point3f> BoardPoints(const BoardSpec& board);

// Projects board-coordinate points through the camera at the given pose.
std::vector<cv::Point2f> ProjectPoints(const CameraModel& camera, const BoardPose& pose,
                                       const std::vector<cv::Point3f>& points);

// Renders boards for one camera model and image size. Building it once keeps
// the per-pixel ray table, so rendering a frame costs two cheap remaps.
class SyntheticImager {
  public:
    SyntheticImager(const CameraModel& camera, cv::Size imageSize);

    const CameraModel& Camera() const { return camera_; }
    cv::Size ImageSize() const { return imageSize_; }

    // Renders the board at the pose into a BGR image of the imager's size.
    void Render(const BoardSpec& board, const BoardPose& pose, const ImagingOptions& options, cv::Mat* out_image) const;

    // Memory kept for board textures, in bytes: bounded whatever the board.
    size_t TextureBytes() const;

  private:
    // The part of the image the board can cover at this pose (the whole image
    // when part of the board lies behind the camera).
    cv::Rect BoardArea(const BoardSpec& board, const BoardExtent& extent, const BoardPose& pose) const;
    cv::Mat BoardTexture(const BoardSpec& board, const BoardExtent& extent, int texelsPerUnit,
                         double texelsPerPixel) const;

    CameraModel camera_;
    cv::Size imageSize_;
    cv::Mat rays_;        // CV_32FC2: the undistorted normalised image coordinates of every pixel
    cv::Mat noiseField_;  // CV_16SC3 gaussian noise, a little larger than a frame

    mutable std::mutex textureMutex_;
    mutable cv::Mat cachedTexture_;  // a view into textureStore_
    mutable cv::Mat greyStore_;
    mutable cv::Mat textureStore_;
    mutable BoardSpec cachedBoard_;
    mutable int cachedTexelsPerUnit_ = 0;
    mutable double cachedSigma_ = 0.0;
};

// A cluttered scene without any board: many overlapping blob-like shapes on a
// textured ground, the kind of view that makes board detectors slow.
cv::Mat MakeClutterImage(cv::Size size, uint64_t seed);

}  // namespace KST::SimImaging
