#pragma once

// Paints tracked devices into a synthetic camera frame as simple solid shapes:
// a headset as a shaded box, a hand controller as a handle with a coloured ball
// (its marker) centred on the controller's tracked position. Each shape is
// projected through the same lens model as the board, so what the tool
// projects from the tracked pose lands on what the camera shows.

#include <opencv2/core.hpp>
#include <vector>

#include "sim/imaging/synthetic_imager.h"

namespace KST::SimImaging {

enum class DeviceShapeKind { Headset, Controller };

struct DeviceShape {
    DeviceShapeKind kind = DeviceShapeKind::Controller;
    // Device frame to camera (OpenCV axes: x right, y down, z forward). The
    // device looks along its own -z with +y up.
    cv::Matx33d rotation = cv::Matx33d::eye();
    cv::Vec3d position;
    cv::Scalar colour{255, 0, 255};  // ball (controller) or body (headset), b g r
};

// Marker colours of the controllers: the right one wears magenta, the left one cyan.
const cv::Scalar kRightMarkerColour(255, 0, 255);
const cv::Scalar kLeftMarkerColour(255, 255, 0);
const cv::Scalar kHeadsetColour(70, 70, 80);
// The ball's radius in metres.
constexpr double kControllerBallRadius = 0.025;

// Paints the shapes, furthest first, over `io_image` (8-bit BGR). Shapes behind
// the camera or outside the picture are skipped.
void PaintDevices(const CameraModel& camera, std::vector<DeviceShape> shapes, cv::Mat* io_image);

}  // namespace KST::SimImaging
