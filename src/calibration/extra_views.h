#pragma once

// Views the guide rectangles lack. The rectangles hold a small board, barely
// tilted, so the focal length and principal point stay loosely known; a
// board near the camera, tilted 30 to 45 degrees about either axis, and out
// in the corners pins them down. Each request is a board pose in front of the
// camera as calibrated so far, shown to the user as the board's outline.

#include <cstdint>
#include <opencv2/core.hpp>
#include <vector>

#include "calibration/calibration_settings.h"
#include "calibration/camera_intrinsics.h"

namespace KST::Calibration {

inline constexpr int32_t kExtraViewCount = 8;
// The plan list is gone through at most this many times' worth of views.
inline constexpr int32_t kMaxExtraViews = 3 * kExtraViewCount;
// A wide (fisheye) lens bends most at the image's edges and corners: its
// list adds views there, the board turned to face the camera.
inline constexpr int32_t kWideExtraViewCount = 12;

// The length of the plan list for the camera's lens model, and the most
// views beyond the guides the tool asks for (the list three times over).
int32_t ExtraViewPlanCount(const CameraIntrinsics& camera);
int32_t MaxExtraViews(const CameraIntrinsics& camera);

struct ExtraViewRequest {
    cv::Vec3d rvec;                    // board to camera, as the calibration uses it
    cv::Vec3d tvec;                    // board origin in camera coordinates, settings units
    std::vector<cv::Point2f> outline;  // the four outer board points in the image, in board order
    const char* hint = "";             // what to do, in words
};

// Request `index` (0 .. ExtraViewPlanCount - 1) for the camera as calibrated.
// False when the index is past the list or the pose would leave the image.
bool PlanExtraView(int32_t index, const CameraIntrinsics& camera, const CalibrationSettings& settings,
                   ExtraViewRequest* out_request);

// A view where a skipped guide rectangle is: the board as large as the
// rectangle asks, held a little tilted. False when it would leave the image.
bool PlanRectangleView(const cv::Rect2f& rectangle, const CameraIntrinsics& camera,
                       const CalibrationSettings& settings, ExtraViewRequest* out_request);

// The found board matches the request: each outer point within 12 % of the
// outline's diagonal of where the outline puts it.
bool MatchesOutline(const std::vector<cv::Point2f>& points, cv::Size boardSize,
                    const std::vector<cv::Point2f>& outline);

// The four outer points of a found board, in board order.
std::vector<cv::Point2f> OuterPoints(const std::vector<cv::Point2f>& points, cv::Size boardSize);

}  // namespace KST::Calibration
