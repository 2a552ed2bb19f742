#pragma once

// The cameras and board the calibration tests and benchmarks image, and the
// board's true points in the guide rectangles: the truths calibrations are
// judged against.

#include <opencv2/core.hpp>
#include <vector>

#include "calibration/intrinsic_calibration.h"
#include "sim/imaging/board_placement.h"
#include "sim/imaging/synthetic_imager.h"

namespace KST::Calibration::Testing {

inline const cv::Size kTestImageSize(1920, 1080);

// A 1080p camera whose principal point is off centre and whose pixels are
// not square.
inline SimImaging::CameraModel OffCentreCamera() {
    SimImaging::CameraModel m;
    m.fx = 1400;
    m.fy = 1395;
    m.cx = 955;
    m.cy = 545;
    m.distortion = {-0.12, 0.05, 0.0, 0.0, 0.0};
    return m;
}

// A wide-angle pinhole camera (about 104 degrees across 1920 pixels).
inline SimImaging::CameraModel WideCamera() {
    SimImaging::CameraModel m;
    m.fx = 750;
    m.fy = 742;
    m.cx = 978;
    m.cy = 532;
    m.distortion = {-0.12, 0.06, 0.0, 0.0, 0.0};
    return m;
}

inline SimImaging::CameraModel FisheyeCamera() {
    SimImaging::CameraModel m;
    m.model = SimImaging::LensModel::Fisheye;
    m.fx = 1080;
    m.fy = 1072;
    m.cx = 954;
    m.cy = 543;
    m.distortion = {0.08, -0.03, 0.01, -0.002};
    return m;
}

// A fisheye lens that sees about 177 degrees across the image's diagonal:
// its corners look 88.6 degrees off the lens's axis. (The fisheye model's
// distorted angle must stay below 90 degrees: beyond it OpenCV cannot take
// a pixel back to its ray.)
inline SimImaging::CameraModel WideFisheyeCamera() {
    SimImaging::CameraModel m;
    m.model = SimImaging::LensModel::Fisheye;
    m.fx = 725;
    m.fy = 722;
    m.cx = 962;
    m.cy = 538;
    m.distortion = {-0.01, 0.002, -0.0005, 0.0001};
    return m;
}

// The 9 x 6 chessboard with 25 mm squares.
inline SimImaging::BoardSpec GuideBoard() { return {SimImaging::BoardType::Chessboard, 9, 6, 0.025f}; }

// How a user tilts the board in guide rectangle i (radians, as
// PlaceBoardInRect takes them): kGuideTilts[i % 4].
inline constexpr double kGuideTilts[4][2] = {{0.35, 0.3}, {-0.35, 0.3}, {0.35, -0.3}, {-0.35, -0.3}};

// The board's true points in each of the 20 guide rectangles of a
// kTestImageSize image, tilted as a user holds it.
inline std::vector<std::vector<cv::Point2f>> GuideViews(const SimImaging::CameraModel& truth,
                                                        const SimImaging::BoardSpec& board) {
    std::vector<cv::Point2f> topLeft;
    std::vector<cv::Point2f> bottomRight;
    BuildGuideRectangles(kTestImageSize.width, kTestImageSize.height, board.pointsPerRow, board.rows, &topLeft,
                         &bottomRight);
    std::vector<std::vector<cv::Point2f>> views;
    for (size_t i = 0; i < topLeft.size(); ++i) {
        const double* tilt = kGuideTilts[i % 4];
        SimImaging::BoardPose pose;
        if (SimImaging::PlaceBoardInRect(truth, board, {cv::Rect2f(topLeft[i], bottomRight[i]), 0.66, tilt[0], tilt[1]},
                                         &pose)) {
            views.push_back(SimImaging::ProjectPoints(truth, pose, SimImaging::BoardPoints(board)));
        }
    }
    return views;
}

// The board's true points where the tool's views beyond the guides put it
// for this camera (its own plan list), as a user holding it on each outline
// would show it.
inline std::vector<std::vector<cv::Point2f>> ExtraViews(const SimImaging::CameraModel& truth,
                                                        const SimImaging::BoardSpec& board) {
    CameraIntrinsics lens;
    lens.imageWidth = kTestImageSize.width;
    lens.imageHeight = kTestImageSize.height;
    lens.fisheye = truth.model == SimImaging::LensModel::Fisheye;
    lens.cameraMatrix = cv::Mat(truth.Matrix()).clone();
    lens.distCoeffs = cv::Mat(truth.distortion, true);
    CalibrationSettings settings;
    settings.boardWidth = board.pointsPerRow;
    settings.boardHeight = board.rows;
    settings.squareSize = board.spacing;
    std::vector<std::vector<cv::Point2f>> views;
    for (int32_t i = 0; i < ExtraViewPlanCount(lens); ++i) {
        ExtraViewRequest request;
        if (PlanExtraView(i, lens, settings, &request)) {
            views.push_back(SimImaging::ProjectPoints(truth, {request.rvec, request.tvec}, SimImaging::BoardPoints(board)));
        }
    }
    return views;
}

// The views with gaussian noise of `sigma` px added to every point.
inline std::vector<std::vector<cv::Point2f>> WithNoise(std::vector<std::vector<cv::Point2f>> views, double sigma,
                                                       cv::RNG* rng) {
    for (std::vector<cv::Point2f>& view : views) {
        for (cv::Point2f& p : view) {
            p += cv::Point2f(static_cast<float>(rng->gaussian(sigma)), static_cast<float>(rng->gaussian(sigma)));
        }
    }
    return views;
}

}  // namespace KST::Calibration::Testing
