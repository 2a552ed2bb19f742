#include "tool/tool_state.h"

namespace KST {

void FrameFlow::Update(double now, uint64_t arrived, uint64_t dropped, bool frameShown) {
    framesArrived = arrived;
    framesDropped = dropped;
    if (frameShown) {
        ++framesShown;
    }
    // A camera reopened counts from zero again.
    if (windowStart < 0.0 || arrived < arrivedAtStart) {
        windowStart = now;
        arrivedAtStart = arrived;
        shownAtStart = framesShown;
        return;
    }
    const double span = now - windowStart;
    if (span < 1.0) {
        return;
    }
    receivedPerSecond = static_cast<float>(static_cast<double>(arrived - arrivedAtStart) / span);
    shownPerSecond = static_cast<float>(static_cast<double>(framesShown - shownAtStart) / span);
    windowStart = now;
    arrivedAtStart = arrived;
    shownAtStart = framesShown;
}

}  // namespace KST
