#pragma once

// The intrinsics as an OpenCV FileStorage document (YAML or JSON), under the
// keys OpenCV's calibration sample writes and cv::FileStorage reads back:
// image_width, image_height, camera_matrix, distortion_coefficients, plus the
// lens model ("pinhole" or "fisheye", for cv::fisheye), the camera's name and
// the RMS reprojection error when known.

#include <string>

#include "export/export_input.h"

namespace KST::Export {

enum class StorageSyntax { kYaml, kJson };

// False, with out_error, when OpenCV cannot write the document.
bool OpenCvIntrinsicsText(const ExportInput& input, StorageSyntax syntax, std::string* out_text,
                          std::string* out_error);

}  // namespace KST::Export
