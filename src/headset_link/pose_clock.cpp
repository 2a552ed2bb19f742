/*
 * Stamp keeps the smallest offset bound seen, and lets it rise slowly by the drift allowance
 * between reads.
 */
#include "headset_link/pose_clock.h"

#include <algorithm>

namespace KST {

double PoseClock::Stamp(double headsetTime, double localTime) {
    const double bound = localTime - headsetTime;
    if (!known_ || headsetTime < lastHeadsetTime_) {
        offset_ = bound;
        known_ = true;
    } else {
        // Ten seconds after the last read, the estimate may rise by 1 ms, but never above this
        // read's bound.
        const double aged = offset_ + kDriftAllowance * std::max(0.0, localTime - lastLocalTime_);
        offset_ = std::min(aged, bound);
    }
    lastHeadsetTime_ = headsetTime;
    lastLocalTime_ = localTime;
    // The bound holds exactly, not only up to rounding.
    return std::min(headsetTime + offset_, localTime);
}

}  // namespace KST
