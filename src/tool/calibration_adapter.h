#pragma once

#include <functional>
#include <memory>

#include "tool/runtime_api.h"
#include "tool/tool_backends.h"

namespace KST {

// The calibration engine behind the tool's modes: guided intrinsics, extrinsics,
// manual extrinsics with the pose history, and the chroma key. The tool's state
// is handed to the engine before each operation and taken back after; tracking
// comes from the runtime (PC mode) or the headset link (Tarsa mode).
std::unique_ptr<CalibrationBackend> CreateCalibrationAdapter(RuntimeApi* runtime, HeadsetBackend* headset);

}  // namespace KST
