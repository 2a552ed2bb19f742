#pragma once

// Seconds on the system's monotonic clock. In Tarsa mode there is no runtime
// clock: the camera's frames are stamped on this one when they land, and the
// headset link's poses with the moment the headset sampled them, carried over
// from the headset's clock (headset_link/pose_clock.h).

#include <chrono>

namespace KST {

inline double MonotonicSeconds(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

inline double MonotonicSeconds() { return MonotonicSeconds(std::chrono::steady_clock::now()); }

}  // namespace KST
