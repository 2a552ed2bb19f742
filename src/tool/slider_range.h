#pragma once

#include <map>
#include <string>

namespace KST {

struct SliderRange {
    float min;
    float max;
};

// The nominal range of a slider, widened in whole `step`s to hold `value`: a
// slider only maps its handle onto its range, so a value outside it would be
// snapped to the nearest end as soon as the handle is touched. A value that is
// not a number leaves the range as it is.
SliderRange RangeHolding(float value, SliderRange nominal, float step);

// The ranges of a page's sliders by label. A range, once widened, stays widened,
// so that it does not shift under the handle while the user drags the value back.
class SliderRanges {
  public:
    SliderRange For(const std::string& label, float value, SliderRange nominal, float step);

  private:
    std::map<std::string, SliderRange> widened_;
};

}  // namespace KST
