#pragma once

// The whole calibration result as one JSON document, for tools that want more
// than the intrinsics:
//   camera_name, camera_id, image {width, height},
//   intrinsics {model, fx, fy, cx, cy, camera_matrix (rows), distortion_coefficients,
//               fov_tangents {up, down, left, right}},
//   pose {attached_device, relative_to_device, in_tracking_space}
//        (each {position [x y z] metres, orientation [x y z w]} or null),
//   latency_ms, chroma_key {color_rgb, similarity, smooth_range, spill_range},
//   quality {reprojection_error_px, intervals95 {fx fy cx cy d0..d4}, view_errors_px,
//            pose {position_mm95, orientation_deg95, point_errors [...]}, verdict}
// A figure the calibration did not produce is null.

#include <string>

#include "export/export_input.h"

namespace KST::Export {

// "tracked_object", "left_controller", "right_controller", "static", or "unknown".
const char* AttachedDeviceName(int32_t deviceChoice);

std::string ResultJsonText(const ExportInput& input);

}  // namespace KST::Export
