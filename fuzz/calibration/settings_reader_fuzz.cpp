// Feeds arbitrary documents to the calibration settings reader: it must
// either load them or report failure, never crash or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <string>

#include "calibration/calibration_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        std::cout.setstate(std::ios::failbit);
        std::cerr.setstate(std::ios::failbit);
        return true;
    }();
    (void)quiet;
    const std::string text(reinterpret_cast<const char*>(data), size);
    KST::Calibration::CalibrationSettings settings;
    KST::Calibration::LoadCalibrationSettingsFromText(text, &settings);
    return 0;
}
