#pragma once

#include <string>

namespace KST {

// `camera_tool calibrate ...`: the first argument names the command.
bool IsCalibrateCommand(int argc, const char* const* argv);

// Runs it headless (no window, no display, no runtime) and returns the exit
// status. The default settings are the assets' (found as the window finds them).
int RunCalibrateEntry(int argc, const char* const* argv, const std::string& executableFolder);

}  // namespace KST
