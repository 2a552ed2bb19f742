/*
 * Converts seconds to and from monotonic-clock timespecs, and rejects times that cannot be
 * converted.
 */
#include "tracking/openxr_time.h"

#include <cmath>
#include <limits>

namespace KST::Tracking {

double SecondsOfTimespec(const timespec& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) * 1e-9;
}

bool TimespecOfSeconds(double seconds, timespec* out_time) {
    // The upper bound is int64_t's maximum divided by 1e9, about 9.22e9 seconds.
    if (!std::isfinite(seconds) || seconds < 0.0 ||
        seconds >= static_cast<double>(std::numeric_limits<int64_t>::max() / 1000000000)) {
        return false;
    }
    double whole = std::floor(seconds);
    // For example, 2.9999999996 s gives whole 2 and a fraction that rounds to 1000000000 ns, which
    // is carried below into 3 s and 0 ns.
    int64_t nanoseconds = std::llround((seconds - whole) * 1e9);
    // Rounding can reach the next second.
    if (nanoseconds >= 1000000000) {
        nanoseconds -= 1000000000;
        whole += 1.0;
    }
    out_time->tv_sec = static_cast<time_t>(whole);
    out_time->tv_nsec = static_cast<long>(nanoseconds);
    return true;
}

}  // namespace KST::Tracking
