#pragma once

// camera_info YAML in the layout ROS's camera calibration parsers read and
// write: image size, camera name, camera matrix, distortion model and
// coefficients, rectification (identity for a single camera) and the
// projection matrix of the undistorted camera.

#include <string>

#include "export/export_input.h"

namespace KST::Export {

// "plumb_bob" (k1 k2 p1 p2 k3), "rational_polynomial" (8 coefficients, when
// any of k4..k6 is not 0) or "equidistant" (the fisheye model's k1..k4).
const char* RosDistortionModel(const CameraModel& camera);

std::string RosCameraInfoText(const ExportInput& input);

}  // namespace KST::Export
