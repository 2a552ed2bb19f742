#pragma once

#include <string>

namespace KST {

// The identity of a capture device: the lower-cased text of its device path after
// "vid_" (or "ven_" for capture cards) up to the first "{", at most 31 characters,
// so that it fits with its terminating zero into the runtime's 32-byte camera name.
// Empty when the path carries neither key.
std::string CameraIdentityFromPath(const std::string& path);

// The longest identity CameraIdentityFromPath returns.
constexpr size_t kMaxCameraIdentityLength = 31;

}  // namespace KST
