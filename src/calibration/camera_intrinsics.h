#pragma once

// The calibration steps work on the shared camera model.

#include "common/camera_model.h"

namespace KST::Calibration {

using CameraIntrinsics = KST::CameraModel;

}  // namespace KST::Calibration
