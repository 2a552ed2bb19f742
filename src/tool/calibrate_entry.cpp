/*
 * Detects the calibrate command and runs it headless. The arguments after the command word go to
 * the batch command, with a default settings path taken from the folder that holds the scene file.
 */
#include "tool/calibrate_entry.h"

#include <unistd.h>

#include <cstring>
#include <vector>

#include "batch/calibrate_command.h"
#include "calibration/calibration_settings.h"
#include "render/scene_assets.h"

namespace KST {

bool IsCalibrateCommand(int argc, const char* const* argv) {
    // argv[1] is checked for null as well as argc, so a short or null-terminated argument list
    // never reaches strcmp.
    return argc >= 2 && argv[1] != nullptr && std::strcmp(argv[1], "calibrate") == 0;
}

int RunCalibrateEntry(int argc, const char* const* argv, const std::string& executableFolder) {
    std::string settingsPath;
    std::string sceneFile;
    if (Render::FindSceneFile(executableFolder, &sceneFile)) {
        const size_t slash = sceneFile.find_last_of('/');
        // With no scene file the settings path stays empty; a scene path without a slash gives the
        // bare settings file name.
        settingsPath = (slash == std::string::npos ? std::string() : sceneFile.substr(0, slash + 1)) +
                       Calibration::kCalibrationSettingsFileName;
    }
    Batch::CalibrateStreams streams;
    streams.progressLine = isatty(fileno(stderr)) != 0;
    // argv + 2 skips the program name and the command word; IsCalibrateCommand has already shown
    // argc is at least 2.
    return Batch::RunCalibrateCommand(std::vector<std::string>(argv + 2, argv + argc), settingsPath, streams);
}

}  // namespace KST
