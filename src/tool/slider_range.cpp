/*
 * Widens a slider's nominal range outward to whole multiples of `step` so that it holds a value. A
 * widened range is remembered per label and reused as the base for later calls, so it only grows.
 */
#include "tool/slider_range.h"

#include <algorithm>
#include <cmath>

namespace KST {

SliderRange RangeHolding(float value, SliderRange nominal, float step) {
    if (!std::isfinite(value) || !(step > 0.0f)) {
        return nominal;
    }
    SliderRange range = nominal;
    if (value < range.min) {
        // With a value of -0.37 and a step of 0.1, floor(-3.7) is -4, so min becomes -0.4.
        range.min = std::floor(value / step) * step;
    }
    if (value > range.max) {
        range.max = std::ceil(value / step) * step;
    }
    return range;
}

SliderRange SliderRanges::For(const std::string& label, float value, SliderRange nominal, float step) {
    auto it = widened_.find(label);
    const SliderRange base = it != widened_.end() ? it->second : nominal;
    const SliderRange range = RangeHolding(value, base, step);
    // Stored only when it differs from the nominal range.
    if (range.min != nominal.min || range.max != nominal.max) {
        widened_[label] = range;
    }
    return range;
}

}  // namespace KST
