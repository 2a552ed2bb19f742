#pragma once

#include <cstdint>

namespace KST {

// The rate of the tool's passes and the longest one, over windows of a few
// seconds: what a user feels as the window's smoothness, logged so that a run
// under any load can be read afterwards.
class PassRate {
  public:
    struct Window {
        double passesPerSecond = 0.0;
        double longestPassSeconds = 0.0;
    };

    explicit PassRate(double windowSeconds = 5.0) : windowSeconds_(windowSeconds) {}

    // One pass from `begin` to `end` (seconds on a steady clock). True when
    // this pass closed a window; `out_window` then holds its figures.
    bool AddPass(double begin, double end, Window* out_window);

  private:
    double windowSeconds_;
    double windowBegin_ = -1.0;
    int64_t passes_ = 0;
    double longest_ = 0.0;
};

}  // namespace KST
