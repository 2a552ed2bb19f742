/*
 * Finds a board pose whose projected points span a requested image rectangle. It starts from a
 * pinhole depth guess and runs a fixed twelve rounds with no convergence test. Each round casts a
 * ray through an aim pixel, puts the board centre on it at the current depth, and projects the
 * points. Depth is then rescaled by how far the projected box misses the wanted size, and the aim
 * is shifted by how far its centre misses.
 */
#include "sim/imaging/board_placement.h"

#include <algorithm>
#include <cmath>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

namespace KST::SimImaging {
namespace {

// Undistorting gives normalised coordinates, so the returned vector has z = 1. Scaling it by a
// depth gives the point at that depth along the pixel's ray.
cv::Vec3d RayThrough(const CameraModel& camera, const cv::Point2f& pixel) {
    std::vector<cv::Point2f> in{pixel};
    std::vector<cv::Point2f> out;
    const cv::Mat k(camera.Matrix());
    cv::Mat d = camera.distortion.empty() ? cv::Mat() : cv::Mat(camera.distortion, true);
    if (camera.model == LensModel::Fisheye) {
        // The fisheye call needs coefficients, so zeros are substituted when the model has none.
        cv::fisheye::undistortPoints(in, out, k, d.empty() ? cv::Mat::zeros(4, 1, CV_64F) : d);
    } else {
        cv::undistortPoints(in, out, k, d);
    }
    return {out[0].x, out[0].y, 1.0};
}

}  // namespace

bool PlaceBoardInRect(const CameraModel& camera, const BoardSpec& board, const PlacementRequest& request,
                      BoardPose* out_pose) {
    const std::vector<cv::Point3f> points = BoardPoints(board);
    if (points.empty() || request.rect.width <= 0 || request.rect.height <= 0 || request.fill <= 0) {
        return false;
    }
    float maxX = 0.0f;
    float maxY = 0.0f;
    for (const cv::Point3f& p : points) {
        maxX = std::max(maxX, p.x);
        maxY = std::max(maxY, p.y);
    }
    const cv::Vec3d boardCentre(maxX * 0.5, maxY * 0.5, 0.0);

    cv::Matx33d rx(1, 0, 0, 0, std::cos(request.tiltX), -std::sin(request.tiltX), 0, std::sin(request.tiltX),
                   std::cos(request.tiltX));
    cv::Matx33d ry(std::cos(request.tiltY), 0, std::sin(request.tiltY), 0, 1, 0, -std::sin(request.tiltY), 0,
                   std::cos(request.tiltY));
    const cv::Matx33d rotation = rx * ry;
    cv::Vec3d rvec;
    cv::Rodrigues(rotation, rvec);

    const cv::Point2f centre(request.rect.x + request.rect.width * 0.5f, request.rect.y + request.rect.height * 0.5f);
    cv::Point2f aim = centre;
    // For example, fx 800, a board 0.2 m wide, fill 0.65 and a rect 400 px wide give a depth of
    // 800 × 0.2 / 260 ≈ 0.62 m.
    double depth = camera.fx * std::max(maxX, 1e-6f) / (request.fill * request.rect.width);
    BoardPose pose{rvec, {}};
    for (int iteration = 0; iteration < 12; ++iteration) {
        const cv::Vec3d ray = RayThrough(camera, aim);
        pose.tvec = ray * depth - rotation * boardCentre;
        const std::vector<cv::Point2f> image = ProjectPoints(camera, pose, points);
        float minU = image[0].x, maxU = image[0].x, minV = image[0].y, maxV = image[0].y;
        for (const cv::Point2f& p : image) {
            minU = std::min(minU, p.x);
            maxU = std::max(maxU, p.x);
            minV = std::min(minV, p.y);
            maxV = std::max(maxV, p.y);
        }
        // A scale above 1 means the box is too large. Projected size falls roughly as 1/depth, so
        // multiplying depth by the scale pushes the board back by about the right amount.
        const double scale = std::max((maxU - minU) / (request.fill * request.rect.width),
                                      (maxV - minV) / (request.fill * request.rect.height));
        if (!std::isfinite(scale) || scale <= 0.0) {
            return false;
        }
        depth *= scale;
        aim += centre - cv::Point2f((minU + maxU) * 0.5f, (minV + maxV) * 0.5f);
    }
    // The last aim correction has not yet been applied to tvec, so the pose is rebuilt once more.
    pose.tvec = RayThrough(camera, aim) * depth - rotation * boardCentre;
    *out_pose = pose;
    return depth > 0.0;
}

}  // namespace KST::SimImaging
