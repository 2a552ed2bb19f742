#pragma once

// `camera_tool calibrate`: an intrinsic calibration from recorded frames, with
// no window and no display. See CalibrateUsage() for the arguments.

#include <cstdio>
#include <string>
#include <vector>

namespace KST::Batch {

enum CalibrateExit : int {
    kExitGood = 0,        // calibrated, and the figures are well known
    kExitUnreadable = 1,  // the input (or an output file) could not be read or written, or held too few views
    kExitUsage = 2,       // bad arguments or settings
    kExitMoreViews = 3,   // calibrated, but the verdict asks for more views
};

struct CalibrateStreams {
    std::FILE* out = stdout;    // the results
    std::FILE* err = stderr;    // messages and progress
    bool progressLine = false;  // err is a terminal: progress rewrites one line
};

// Runs the command on the arguments that follow "calibrate". The settings
// file is --settings when given, else `defaultSettingsPath` (the assets'),
// else built-in defaults (a 9 x 6 chessboard of 25 mm squares).
int RunCalibrateCommand(const std::vector<std::string>& args, const std::string& defaultSettingsPath,
                        const CalibrateStreams& streams);

}  // namespace KST::Batch
