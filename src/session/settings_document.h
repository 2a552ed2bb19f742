#pragma once

// The calibration settings as a document in the settings file's own format,
// so that the settings a calibration used can be kept and loaded again.

#include <string>

#include "calibration/calibration_settings.h"

namespace KST::Session {

inline constexpr const char* kSettingsFileName = "settings.xml";

// Every key the settings reader reads, with the record's values; loading
// the text gives a record whose calibration flags and board are the same.
std::string CalibrationSettingsText(const Calibration::CalibrationSettings& settings);

// Reads a session's settings file. False, with `out_error` saying why, when it
// cannot be read or is no settings document.
bool ReadSessionSettings(const std::string& path, Calibration::CalibrationSettings* out_settings,
                         std::string* out_error);

}  // namespace KST::Session
