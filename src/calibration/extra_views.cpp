#include "calibration/extra_views.h"

#include <cmath>
#include <iterator>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

namespace KST::Calibration {
namespace {

struct Plan {
    float u, v;      // where the board's centre goes, as shares of the image
    float tiltXDeg;  // about the image's horizontal axis
    float tiltYDeg;  // about the image's vertical axis
    float share;     // the untilted board's width as a share of the image width
    const char* hint;
};

// Near and tilted about each axis, then smaller and tilted out in the
// corners, where the guides never reach and the lens bends most.
constexpr Plan kPlans[kExtraViewCount] = {
    {0.5f, 0.5f, 0.0f, 40.0f, 0.5f, "Hold the board near, turned about its upright axis, on the outline."},
    {0.5f, 0.5f, 40.0f, 0.0f, 0.5f, "Hold the board near, tipped back, on the outline."},
    {0.2f, 0.2f, 25.0f, 30.0f, 0.3f, "Hold the board tilted in the top left corner, on the outline."},
    {0.8f, 0.8f, -25.0f, -30.0f, 0.3f, "Hold the board tilted in the bottom right corner, on the outline."},
    {0.8f, 0.2f, 25.0f, -30.0f, 0.3f, "Hold the board tilted in the top right corner, on the outline."},
    {0.2f, 0.8f, -25.0f, 30.0f, 0.3f, "Hold the board tilted in the bottom left corner, on the outline."},
    {0.5f, 0.5f, 0.0f, -40.0f, 0.5f, "Hold the board near, turned the other way, on the outline."},
    {0.5f, 0.5f, -40.0f, 0.0f, 0.5f, "Hold the board near, tipped forward, on the outline."},
};

// Near and tilted in the middle, then out to each corner and each edge,
// where a wide lens bends most, then near again, turned the other ways.
constexpr Plan kWidePlans[kWideExtraViewCount] = {
    {0.5f, 0.5f, 0.0f, 40.0f, 0.38f, "Hold the board near, turned about its upright axis, on the outline."},
    {0.5f, 0.5f, 40.0f, 0.0f, 0.38f, "Hold the board near, tipped back, on the outline."},
    {0.1f, 0.12f, 15.0f, 20.0f, 0.22f, "Hold the board in the top left corner, facing the camera, on the outline."},
    {0.9f, 0.88f, -15.0f, -20.0f, 0.22f,
     "Hold the board in the bottom right corner, facing the camera, on the outline."},
    {0.9f, 0.12f, 15.0f, -20.0f, 0.22f, "Hold the board in the top right corner, facing the camera, on the outline."},
    {0.1f, 0.88f, -15.0f, 20.0f, 0.22f,
     "Hold the board in the bottom left corner, facing the camera, on the outline."},
    {0.5f, 0.1f, 20.0f, 0.0f, 0.25f, "Hold the board at the top edge, facing the camera, on the outline."},
    {0.5f, 0.9f, -20.0f, 0.0f, 0.25f, "Hold the board at the bottom edge, facing the camera, on the outline."},
    {0.07f, 0.5f, 0.0f, 20.0f, 0.22f, "Hold the board at the left edge, facing the camera, on the outline."},
    {0.93f, 0.5f, 0.0f, -20.0f, 0.22f, "Hold the board at the right edge, facing the camera, on the outline."},
    {0.5f, 0.5f, 0.0f, -40.0f, 0.38f, "Hold the board near, turned the other way, on the outline."},
    {0.5f, 0.5f, -40.0f, 0.0f, 0.38f, "Hold the board near, tipped forward, on the outline."},
};

// The unit viewing direction through pixel (x, y) under the camera's lens.
cv::Vec3d ViewingDirection(const CameraIntrinsics& camera, double x, double y) {
    const std::vector<cv::Point2d> pixel = {{x, y}};
    std::vector<cv::Point2d> normalised;
    if (camera.fisheye) {
        cv::fisheye::undistortPoints(pixel, normalised, camera.cameraMatrix, camera.distCoeffs);
    } else {
        cv::undistortPoints(pixel, normalised, camera.cameraMatrix, camera.distCoeffs);
    }
    return cv::normalize(cv::Vec3d(normalised[0].x, normalised[0].y, 1.0));
}

// The rotation turning the camera's axis onto `direction` the shortest way.
cv::Matx33d FacingRotation(const cv::Vec3d& direction) {
    const cv::Vec3d axis = cv::Vec3d(0, 0, 1).cross(direction);
    const double sine = cv::norm(axis);
    if (sine < 1e-12) {
        return cv::Matx33d::eye();
    }
    const cv::Vec3d rvec = axis / sine * std::atan2(sine, direction[2]);
    cv::Matx33d r;
    cv::Rodrigues(rvec, r);
    return r;
}

// The board's outline for a plan, its centre moved towards the image's by
// `pull` (0: where the plan puts it, 1: the centre). False when it leaves the image.
bool PlaceOutline(const Plan& plan, float pull, const CameraIntrinsics& camera, const CalibrationSettings& settings,
                  ExtraViewRequest* out_request) {
    const cv::Matx33d k = camera.cameraMatrix;
    const double s = settings.squareSize;
    const double boardW = (settings.boardWidth - 1) * s;
    const double boardH = (settings.boardHeight - 1) * s;
    const double depth = k(0, 0) * boardW / (plan.share * camera.imageWidth);
    const double u = 0.5 + (plan.u - 0.5) * (1.0 - pull);
    const double v = 0.5 + (plan.v - 0.5) * (1.0 - pull);
    const double ax = plan.tiltXDeg * CV_PI / 180.0;
    const double ay = plan.tiltYDeg * CV_PI / 180.0;
    const cv::Matx33d rx(1, 0, 0, 0, std::cos(ax), -std::sin(ax), 0, std::sin(ax), std::cos(ax));
    const cv::Matx33d ry(std::cos(ay), 0, std::sin(ay), 0, 1, 0, -std::sin(ay), 0, std::cos(ay));
    cv::Vec3d centre;
    cv::Matx33d r = ry * rx;
    if (camera.fisheye) {
        // Out near the edge of a wide lens a board square to the camera's
        // axis is seen edge-on: it faces the camera, at that distance on the
        // ray through (u, v) as the lens sees it.
        const cv::Vec3d ray = ViewingDirection(camera, u * camera.imageWidth, v * camera.imageHeight);
        centre = ray * depth;
        r = FacingRotation(ray) * r;
    } else {
        // The board's centre on the ray through (u, v), at that depth.
        centre = cv::Vec3d((u * camera.imageWidth - k(0, 2)) / k(0, 0) * depth,
                           (v * camera.imageHeight - k(1, 2)) / k(1, 1) * depth, depth);
    }
    cv::Vec3d rvec;
    cv::Rodrigues(r, rvec);
    const cv::Vec3d tvec = centre - r * cv::Vec3d(boardW / 2.0, boardH / 2.0, 0.0);

    const std::vector<cv::Point3f> corners = {{0.0f, 0.0f, 0.0f},
                                              {static_cast<float>(boardW), 0.0f, 0.0f},
                                              {static_cast<float>(boardW), static_cast<float>(boardH), 0.0f},
                                              {0.0f, static_cast<float>(boardH), 0.0f}};
    for (const cv::Point3f& corner : corners) {
        // Every corner well in front of the camera.
        if ((r * cv::Vec3d(corner.x, corner.y, corner.z) + tvec)[2] < 0.1 * depth) {
            return false;
        }
    }
    std::vector<cv::Point2f> outline;
    if (camera.fisheye) {
        cv::fisheye::projectPoints(corners, outline, rvec, tvec, camera.cameraMatrix, camera.distCoeffs);
    } else {
        cv::projectPoints(corners, rvec, tvec, camera.cameraMatrix, camera.distCoeffs, outline);
    }
    // The whole board, with a margin for its outer squares, must be in view.
    const float margin = 0.04f * static_cast<float>(camera.imageWidth);
    for (const cv::Point2f& p : outline) {
        if (p.x < margin || p.y < margin || p.x > static_cast<float>(camera.imageWidth) - margin ||
            p.y > static_cast<float>(camera.imageHeight) - margin) {
            return false;
        }
    }
    if (camera.fisheye) {
        // Near a wide lens the board's outer squares, a square beyond its
        // outer points, grow large on the near side: they stay in view too.
        const float e = static_cast<float>(s);
        const std::vector<cv::Point3f> edge = {{-e, -e, 0.0f},
                                               {static_cast<float>(boardW) + e, -e, 0.0f},
                                               {static_cast<float>(boardW) + e, static_cast<float>(boardH) + e, 0.0f},
                                               {-e, static_cast<float>(boardH) + e, 0.0f}};
        std::vector<cv::Point2f> printed;
        cv::fisheye::projectPoints(edge, printed, rvec, tvec, camera.cameraMatrix, camera.distCoeffs);
        for (const cv::Point2f& p : printed) {
            if (p.x < 0.0f || p.y < 0.0f || p.x > static_cast<float>(camera.imageWidth) ||
                p.y > static_cast<float>(camera.imageHeight)) {
                return false;
            }
        }
    }
    out_request->rvec = rvec;
    out_request->tvec = tvec;
    out_request->outline = std::move(outline);
    out_request->hint = plan.hint;
    return true;
}

}  // namespace

std::vector<cv::Point2f> OuterPoints(const std::vector<cv::Point2f>& points, cv::Size boardSize) {
    const int w = boardSize.width;
    const int h = boardSize.height;
    if (w <= 0 || h <= 0 || points.size() != static_cast<size_t>(w * h)) {
        return {};
    }
    return {points[0], points[static_cast<size_t>(w - 1)], points[static_cast<size_t>(w * h - 1)],
            points[static_cast<size_t>(w * (h - 1))]};
}

int32_t ExtraViewPlanCount(const CameraIntrinsics& camera) {
    return camera.fisheye ? kWideExtraViewCount : kExtraViewCount;
}

int32_t MaxExtraViews(const CameraIntrinsics& camera) { return 3 * ExtraViewPlanCount(camera); }

bool PlanExtraView(int32_t index, const CameraIntrinsics& camera, const CalibrationSettings& settings,
                   ExtraViewRequest* out_request) {
    if (index < 0 || index >= ExtraViewPlanCount(camera) || camera.cameraMatrix.empty() || settings.boardWidth < 2 ||
        settings.boardHeight < 2) {
        return false;
    }
    const Plan& plan = camera.fisheye ? kWidePlans[index] : kPlans[index];
    // As far out as the board stays in view; out at a wide lens's edges in finer steps.
    static constexpr float kPulls[] = {0.0f, 0.15f, 0.3f, 0.45f};
    static constexpr float kWidePulls[] = {0.0f, 0.08f, 0.16f, 0.24f, 0.32f, 0.45f};
    const float* pulls = camera.fisheye ? kWidePulls : kPulls;
    const size_t pullCount = camera.fisheye ? std::size(kWidePulls) : std::size(kPulls);
    for (size_t i = 0; i < pullCount; ++i) {
        if (PlaceOutline(plan, pulls[i], camera, settings, out_request)) {
            return true;
        }
    }
    return false;
}

bool PlanRectangleView(const cv::Rect2f& rectangle, const CameraIntrinsics& camera,
                       const CalibrationSettings& settings, ExtraViewRequest* out_request) {
    if (camera.cameraMatrix.empty() || camera.imageWidth <= 0 || camera.imageHeight <= 0 || settings.boardWidth < 2 ||
        settings.boardHeight < 2) {
        return false;
    }
    const cv::Point2f centre = (rectangle.tl() + rectangle.br()) * 0.5f;
    // The board filling the rectangle as a guide wants it: its points about
    // two thirds of the rectangle's width.
    const Plan plan{centre.x / static_cast<float>(camera.imageWidth), centre.y / static_cast<float>(camera.imageHeight),
                    10.0f, 10.0f, 0.64f * rectangle.width / static_cast<float>(camera.imageWidth),
                    "Hold the board where the skipped rectangle was, on the outline."};
    for (float pull : {0.0f, 0.1f, 0.2f}) {
        if (PlaceOutline(plan, pull, camera, settings, out_request)) {
            return true;
        }
    }
    return false;
}

bool MatchesOutline(const std::vector<cv::Point2f>& points, cv::Size boardSize,
                    const std::vector<cv::Point2f>& outline) {
    const std::vector<cv::Point2f> outer = OuterPoints(points, boardSize);
    if (outer.size() != 4 || outline.size() != 4) {
        return false;
    }
    const cv::Rect2f box = cv::boundingRect(outline);
    const float tolerance = 0.12f * std::sqrt(box.width * box.width + box.height * box.height);
    // The search may list the points from either end of the board.
    for (size_t start : {size_t{0}, size_t{2}}) {
        bool near = true;
        for (size_t i = 0; i < 4 && near; ++i) {
            const cv::Point2f d = outer[(i + start) % 4] - outline[i];
            near = std::sqrt(d.x * d.x + d.y * d.y) <= tolerance;
        }
        if (near) {
            return true;
        }
    }
    return false;
}

}  // namespace KST::Calibration
