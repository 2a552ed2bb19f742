#include "sim/imaging/device_painter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <opencv2/imgproc.hpp>

namespace KST::SimImaging {
namespace {

// Sub-pixel precision of the drawn outlines (fractional bits).
constexpr int kShift = 4;
constexpr double kScale = 1 << kShift;
constexpr double kNearest = 0.05;  // metres: closer than this the shape is not drawn

// Half sizes, metres, in the device frame.
const cv::Vec3d kHeadsetHalf(0.09, 0.05, 0.06);
const cv::Vec3d kHandleHalf(0.015, 0.015, 0.055);
// The handle hangs behind the ball (towards +z, the user) and a little below it.
const cv::Vec3d kHandleCentre(0.0, -0.02, 0.07);

cv::Point Fixed(const cv::Point2f& p) {
    return {static_cast<int>(std::lround(p.x * kScale)), static_cast<int>(std::lround(p.y * kScale))};
}

// Device-frame point into camera axes.
cv::Vec3d ToCamera(const DeviceShape& shape, const cv::Vec3d& local) { return shape.rotation * local + shape.position; }

std::vector<cv::Point2f> Project(const CameraModel& camera, const std::vector<cv::Point3f>& points) {
    BoardPose identity;
    identity.rvec = cv::Vec3d(0, 0, 0);
    identity.tvec = cv::Vec3d(0, 0, 0);
    return ProjectPoints(camera, identity, points);
}

// A box as its visible faces, each a filled quadrilateral shaded by how
// squarely it faces the camera.
void PaintBox(const CameraModel& camera, const DeviceShape& shape, const cv::Vec3d& centre, const cv::Vec3d& half,
              const cv::Scalar& colour, cv::Mat* io_image) {
    std::vector<cv::Point3f> corners;
    for (int i = 0; i < 8; ++i) {
        const cv::Vec3d local(centre[0] + ((i & 1) ? half[0] : -half[0]), centre[1] + ((i & 2) ? half[1] : -half[1]),
                              centre[2] + ((i & 4) ? half[2] : -half[2]));
        const cv::Vec3d c = ToCamera(shape, local);
        if (c[2] < kNearest) {
            return;
        }
        corners.emplace_back(static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2]));
    }
    const std::vector<cv::Point2f> image = Project(camera, corners);
    // Faces by corner index, with their outward normal in the device frame.
    static const std::array<std::array<int, 4>, 6> kFaces = {
        {{{0, 2, 6, 4}}, {{1, 3, 7, 5}}, {{0, 1, 5, 4}}, {{2, 3, 7, 6}}, {{0, 1, 3, 2}}, {{4, 5, 7, 6}}}};
    static const std::array<cv::Vec3d, 6> kNormals = {
        {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}}};
    const cv::Vec3d eye = -(shape.rotation.t() * shape.position);  // the camera in the device frame
    for (size_t f = 0; f < kFaces.size(); ++f) {
        const cv::Vec3d faceCentre =
            centre + cv::Vec3d(kNormals[f][0] * half[0], kNormals[f][1] * half[1], kNormals[f][2] * half[2]);
        const cv::Vec3d toEye = eye - faceCentre;
        const double facing = kNormals[f].dot(toEye) / std::max(1e-9, cv::norm(toEye));
        if (facing <= 0.0) {
            continue;  // a convex box: back faces are hidden by the front ones
        }
        const double shade = 0.45 + 0.55 * facing;
        std::array<cv::Point, 4> quad;
        for (size_t k = 0; k < 4; ++k) {
            quad[k] = Fixed(image[static_cast<size_t>(kFaces[f][k])]);
        }
        cv::fillConvexPoly(*io_image, quad.data(), 4, colour * shade, cv::LINE_AA, kShift);
    }
}

void PaintController(const CameraModel& camera, const DeviceShape& shape, cv::Mat* io_image) {
    PaintBox(camera, shape, kHandleCentre, kHandleHalf, cv::Scalar(40, 40, 40), io_image);
    if (shape.position[2] < kNearest) {
        return;
    }
    // The ball: centred on the projection of the tracked position, its radius
    // from the focal length and the distance.
    const std::vector<cv::Point2f> centre =
        Project(camera, {cv::Point3f(static_cast<float>(shape.position[0]), static_cast<float>(shape.position[1]),
                                     static_cast<float>(shape.position[2]))});
    const double radius = camera.fx * kControllerBallRadius / cv::norm(shape.position);
    cv::circle(*io_image, Fixed(centre[0]), static_cast<int>(std::lround(radius * kScale)), shape.colour, cv::FILLED,
               cv::LINE_AA, kShift);
}

}  // namespace

void PaintDevices(const CameraModel& camera, std::vector<DeviceShape> shapes, cv::Mat* io_image) {
    std::sort(shapes.begin(), shapes.end(),
              [](const DeviceShape& a, const DeviceShape& b) { return a.position[2] > b.position[2]; });
    for (const DeviceShape& shape : shapes) {
        if (shape.position[2] < kNearest) {
            continue;
        }
        if (shape.kind == DeviceShapeKind::Headset) {
            PaintBox(camera, shape, cv::Vec3d(0, 0, 0), kHeadsetHalf, shape.colour, io_image);
        } else {
            PaintController(camera, shape, io_image);
        }
    }
}

}  // namespace KST::SimImaging
