#pragma once

#include <cstdint>
#include <vector>

namespace KST {

struct FrameSize {
    int32_t width = 0;
    int32_t height = 0;
};

inline bool operator==(FrameSize a, FrameSize b) { return a.width == b.width && a.height == b.height; }

// The wanted size when it is offered, otherwise the offered size nearest to it
// (smallest sum of the width and height differences; the first of equals). With
// nothing offered, the wanted size, for the driver to adjust.
FrameSize ChooseClosestSize(const std::vector<FrameSize>& offered, FrameSize wanted);

// The size a stepwise range offers nearest to `wanted`: clamped into the range
// and snapped down onto its step.
FrameSize NearestInRange(FrameSize minimum, FrameSize maximum, FrameSize step, FrameSize wanted);

}  // namespace KST
