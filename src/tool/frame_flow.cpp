/*
 * Keeps the frame counters and turns them into per-second rates over windows of at least one
 * second; a first call, or an arrival count that falls, only starts a new window.
 */
#include "tool/tool_state.h"

namespace KST {

void FrameFlow::Update(double now, uint64_t arrived, uint64_t dropped, bool frameShown) {
    framesArrived = arrived;
    framesDropped = dropped;
    if (frameShown) {
        ++framesShown;
    }
    // A camera reopened counts from zero again.
    if (windowStart_ < 0.0 || arrived < arrivedAtStart_) {
        windowStart_ = now;
        arrivedAtStart_ = arrived;
        shownAtStart_ = framesShown;
        return;
    }
    const double span = now - windowStart_;
    if (span < 1.0) {
        return;
    }
    // For example, 45 frames arriving over 1.5 s give 30 per second.
    receivedPerSecond = static_cast<float>(static_cast<double>(arrived - arrivedAtStart_) / span);
    shownPerSecond = static_cast<float>(static_cast<double>(framesShown - shownAtStart_) / span);
    windowStart_ = now;
    arrivedAtStart_ = arrived;
    shownAtStart_ = framesShown;
}

}  // namespace KST
