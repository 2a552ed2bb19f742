#pragma once

// OpenXR's times (XrTime, nanoseconds on the runtime's own time line) and the
// tool's (seconds on the monotonic clock). XR_KHR_convert_timespec_time maps
// XrTime to and from a CLOCK_MONOTONIC timespec; these are the pure halves on
// the tool's side, so that they are tested without a runtime.

#include <cstdint>
#include <ctime>

namespace KST::Tracking {

// A monotonic-clock timespec as seconds.
double SecondsOfTimespec(const timespec& time);

// Seconds as a normalised timespec (0 <= tv_nsec < 1e9), rounded to the
// nearest nanosecond; false for a negative, non-finite or out-of-range time.
bool TimespecOfSeconds(double seconds, timespec* out_time);

}  // namespace KST::Tracking
