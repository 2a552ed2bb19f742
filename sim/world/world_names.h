#pragma once

// The names by which scenario files and control commands refer to devices,
// buttons, mounts, boards and camera models. One table for both, so that a
// name that works in a file also works on the control socket.

#include <cstdint>
#include <string>

#include "sim/world/world_state.h"

namespace KST {
namespace Sim {

// "head", "left", "right", "object".
bool DeviceFromName(const std::string& name, Device* out_device);
const char* DeviceName(Device device);

// "A", "B", "X", "Y" (either case).
bool ButtonFromName(const std::string& name, uint32_t* out_bit);

// "static", "left", "right", "object".
bool MountFromName(const std::string& name, MountKind* out_kind);

// "chessboard", "symmetric_circles", "asymmetric_circles".
bool BoardTypeFromName(const std::string& name, BoardType* out_type);

// "grey" (or "gray"), "green".
bool BackdropFromName(const std::string& name, Backdrop* out_backdrop);

// "pinhole", "fisheye".
bool CameraModelFromName(const std::string& name, CameraModel* out_model);

// "on"/"off", "1"/"0", "true"/"false", "yes"/"no".
bool SwitchFromName(const std::string& name, bool* out_on);

}  // namespace Sim
}  // namespace KST
