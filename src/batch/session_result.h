#pragma once

// A kept session's result, for comparing it with another calibration: read
// from its profile when the profile holds the 95 % intervals, else solved
// again from its points and settings (every view kept, as the window did).
// Reading is quick; the solve takes seconds: callers with a window run this
// off their thread.

#include <cstddef>
#include <string>

#include "session/calibration_comparison.h"

namespace KST::Batch {

struct SessionResult {
    Session::ComparedCalibration calibration;
    bool solvedAgain = false;  // the profile held no intervals
    size_t views = 0;          // views in the points file, when it was read
};

// False, with `out_error` naming the file and the fault, when the session's
// settings cannot be read, or its profile cannot and the points cannot be
// solved either.
bool ReadSessionResult(const std::string& folder, SessionResult* out_result, std::string* out_error);

}  // namespace KST::Batch
