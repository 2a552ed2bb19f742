/*
 * Picks a capture size in one of two ways. From a list of discrete sizes, it takes the one with
 * the smallest summed width and height difference. From a stepwise range, it works out each axis
 * on its own.
 */
#include "capture/frame_size.h"

#include <algorithm>
#include <cstdlib>

namespace KST {

namespace {

// Computed in 64 bits, so differences between extreme 32-bit values cannot overflow.
int64_t Distance(FrameSize a, FrameSize b) {
    return std::llabs(int64_t{a.width} - b.width) + std::llabs(int64_t{a.height} - b.height);
}

int32_t NearestOnAxis(int32_t minimum, int32_t maximum, int32_t step, int32_t wanted) {
    // An empty range yields its minimum.
    if (maximum < minimum) {
        return minimum;
    }
    const int32_t clamped = std::clamp(wanted, minimum, maximum);
    if (step <= 1) {
        return clamped;
    }
    // Example: a range of 160..1920 with step 16 and a wanted 1000 gives 840 / 16 = 52, so 160 +
    // 832 = 992, the step at or below.
    return minimum + static_cast<int32_t>((int64_t{clamped} - minimum) / step * step);
}

}  // namespace

FrameSize ChooseClosestSize(const std::vector<FrameSize>& offered, FrameSize wanted) {
    if (offered.empty()) {
        return wanted;
    }
    FrameSize best = offered.front();
    for (const FrameSize& size : offered) {
        if (Distance(size, wanted) < Distance(best, wanted)) {
            best = size;
        }
    }
    return best;
}

FrameSize NearestInRange(FrameSize minimum, FrameSize maximum, FrameSize step, FrameSize wanted) {
    return FrameSize{NearestOnAxis(minimum.width, maximum.width, step.width, wanted.width),
                     NearestOnAxis(minimum.height, maximum.height, step.height, wanted.height)};
}

}  // namespace KST
