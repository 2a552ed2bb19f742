/*
 * Counts passes and the longest one until windowSeconds_ have elapsed since the window began, then
 * reports and restarts.
 */
#include "tool/pass_rate.h"

#include <algorithm>

namespace KST {

bool PassRate::AddPass(double begin, double end, Window* out_window) {
    // A negative start means no window is open yet, so the first pass opens one.
    if (windowBegin_ < 0.0) {
        windowBegin_ = begin;
    }
    ++passes_;
    longest_ = std::max(longest_, end - begin);
    const double elapsed = end - windowBegin_;
    if (elapsed < windowSeconds_) {
        return false;
    }
    out_window->passesPerSecond = static_cast<double>(passes_) / elapsed;
    out_window->longestPassSeconds = longest_;
    windowBegin_ = end;
    passes_ = 0;
    longest_ = 0.0;
    return true;
}

}  // namespace KST
