#include "calibration/extra_views.h"

#include <cmath>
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
    // The board's centre on the ray through (u, v), at that depth.
    const cv::Vec3d centre((u * camera.imageWidth - k(0, 2)) / k(0, 0) * depth,
                           (v * camera.imageHeight - k(1, 2)) / k(1, 1) * depth, depth);
    const double ax = plan.tiltXDeg * CV_PI / 180.0;
    const double ay = plan.tiltYDeg * CV_PI / 180.0;
    const cv::Matx33d rx(1, 0, 0, 0, std::cos(ax), -std::sin(ax), 0, std::sin(ax), std::cos(ax));
    const cv::Matx33d ry(std::cos(ay), 0, std::sin(ay), 0, 1, 0, -std::sin(ay), 0, std::cos(ay));
    const cv::Matx33d r = ry * rx;
    cv::Vec3d rvec;
    cv::Rodrigues(r, rvec);
    const cv::Vec3d tvec = centre - r * cv::Vec3d(boardW / 2.0, boardH / 2.0, 0.0);

    const std::vector<cv::Point3f> corners = {{0.0f, 0.0f, 0.0f},
                                              {static_cast<float>(boardW), 0.0f, 0.0f},
                                              {static_cast<float>(boardW), static_cast<float>(boardH), 0.0f},
                                              {0.0f, static_cast<float>(boardH), 0.0f}};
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

bool PlanExtraView(int32_t index, const CameraIntrinsics& camera, const CalibrationSettings& settings,
                   ExtraViewRequest* out_request) {
    if (index < 0 || index >= kExtraViewCount || camera.cameraMatrix.empty() || settings.boardWidth < 2 ||
        settings.boardHeight < 2) {
        return false;
    }
    // As far out as the board stays in view.
    for (float pull : {0.0f, 0.15f, 0.3f, 0.45f}) {
        if (PlaceOutline(kPlans[index], pull, camera, settings, out_request)) {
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
