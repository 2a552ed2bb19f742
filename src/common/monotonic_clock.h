#pragma once

// Seconds on the system's monotonic clock. In Tarsa mode there is no runtime
// clock: the poses of the headset link and the camera's frames are both
// stamped on this one when they arrive.

#include <chrono>

namespace KST {

inline double MonotonicSeconds(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

inline double MonotonicSeconds() { return MonotonicSeconds(std::chrono::steady_clock::now()); }

}  // namespace KST
