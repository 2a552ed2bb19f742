// Feeds arbitrary documents to the calibration settings reader: it must
// either load them or report failure, never crash or read out of bounds.
#include <cmath>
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
    using namespace KST::Calibration;
    CalibrationSettings settings;
    const bool loaded = LoadCalibrationSettingsFromText(text, &settings);
    if (loaded && settings.valid) {
        // What is accepted is in range: a board the detectors take, a square
        // size and an aspect ratio that are numbers.
        if (settings.boardWidth < kMinBoardCorners || settings.boardWidth > kMaxBoardCorners ||
            settings.boardHeight < kMinBoardCorners || settings.boardHeight > kMaxBoardCorners ||
            !(settings.squareSize > 0.0f) || !std::isfinite(settings.squareSize) ||
            !std::isfinite(settings.aspectRatio) || settings.frameCount <= 0 || settings.pattern == NotExisting) {
            __builtin_trap();
        }
    }
    if (loaded && !settings.valid && settings.problem.empty()) {
        __builtin_trap();  // a refusal always says why
    }
    return 0;
}
