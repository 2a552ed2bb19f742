#include "tool/pass_rate.h"

#include <algorithm>

namespace KST {

bool PassRate::AddPass(double begin, double end, Window* out_window) {
    if (windowBegin < 0.0) {
        windowBegin = begin;
    }
    ++passes;
    longest = std::max(longest, end - begin);
    const double elapsed = end - windowBegin;
    if (elapsed < windowSeconds) {
        return false;
    }
    out_window->passesPerSecond = static_cast<double>(passes) / elapsed;
    out_window->longestPassSeconds = longest;
    windowBegin = end;
    passes = 0;
    longest = 0.0;
    return true;
}

}  // namespace KST
