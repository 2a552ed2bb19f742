/*
 * Writes CalibrationSettings as a "Settings" map in the settings file's XML keys, and reads a
 * session's settings file back through the shared capped file reader and the calibration settings
 * parser.
 */
#include "session/settings_document.h"

#include <opencv2/core.hpp>

#include "session/session_points.h"

namespace KST::Session {

std::string CalibrationSettingsText(const Calibration::CalibrationSettings& s) {
    cv::FileStorage storage(".xml", cv::FileStorage::WRITE | cv::FileStorage::MEMORY);
    // Booleans are written as the integers 0 and 1.
    const auto flag = [](bool value) { return value ? 1 : 0; };
    storage << "Settings" << "{";
    storage << "BoardSize_Width" << s.boardWidth << "BoardSize_Height" << s.boardHeight;
    storage << "Calibrate_Pattern" << s.patternName;
    storage << "Square_Size" << s.squareSize;
    // An empty unit leaves the key out instead of writing an empty string.
    if (!s.squareUnit.empty()) {
        storage << "Square_Size_Unit" << s.squareUnit;
    }
    storage << "Calibrate_NrOfFrameToUse" << s.frameCount;
    storage << "Calibrate_FixAspectRatio" << s.aspectRatio;
    storage << "Write_DetectedFeaturePoints" << flag(s.writeDetectedPoints);
    storage << "Write_extrinsicParameters" << flag(s.writeExtrinsics);
    storage << "Write_outputFileName" << s.outputFileName;
    storage << "Calibrate_AssumeZeroTangentialDistortion" << flag(s.assumeZeroTangentialDistortion);
    storage << "Calibrate_FixPrincipalPointAtTheCenter" << flag(s.fixPrincipalPoint);
    storage << "Calibrate_UseFisheyeModel" << flag(s.useFisheye);
    storage << "Input_FlipAroundHorizontalAxis" << flag(s.flipVertical);
    storage << "Show_UndistortedImage" << flag(s.showUndistorted);
    storage << "Input" << s.input;
    storage << "Input_Delay" << s.inputDelay;
    storage << "Fix_K1" << flag(s.fixK1) << "Fix_K2" << flag(s.fixK2) << "Fix_K3" << flag(s.fixK3);
    storage << "Fix_K4" << flag(s.fixK4) << "Fix_K5" << flag(s.fixK5);
    storage << "}";
    return storage.releaseAndGetString();
}

bool ReadSessionSettings(const std::string& path, Calibration::CalibrationSettings* out_settings,
                         std::string* out_error) {
    std::string text;
    if (!ReadSessionText(path, &text, out_error)) {
        return false;
    }
    Calibration::CalibrationSettings settings;
    // The parser is given no reason to report, so the error is generic; out_settings is assigned
    // only on success.
    if (!Calibration::LoadCalibrationSettingsFromText(text, &settings)) {
        *out_error = "is no settings document";
        return false;
    }
    *out_settings = settings;
    return true;
}

}  // namespace KST::Session
