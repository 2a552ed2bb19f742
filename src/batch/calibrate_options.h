#pragma once

// The arguments of `camera_tool calibrate`:
//   (images:DIR | video:FILE | session:DIR) [--pattern chessboard|circles|acircles]
//   [--board 9x6] [--square 25mm] [--model pinhole|fisheye] [--settings FILE]
//   --out PROFILE.xml [--export FORMAT:FILE]...
// Options take their value as the next argument or after '='.

#include <cstdint>
#include <string>
#include <vector>

#include "export/export_formats.h"

namespace KST::Batch {

enum class InputKind { kImages, kVideo, kSession };

struct ExportRequest {
    Export::ExportFormat format;
    std::string path;
};

struct CalibrateOptions {
    bool help = false;
    InputKind inputKind = InputKind::kImages;
    std::string inputPath;
    // Each override below applies only when given; the rest comes from the settings file.
    bool hasPattern = false;
    int32_t pattern = 0;  // Calibration::CalibrationPattern
    bool hasBoard = false;
    int32_t boardWidth = 0;   // points per row (inner corners of a chessboard)
    int32_t boardHeight = 0;  // rows of points
    bool hasSquare = false;
    float squareMm = 0.0f;
    bool hasModel = false;
    bool fisheye = false;
    std::string settingsPath;
    std::string outPath;
    std::vector<ExportRequest> exports;
};

// Reads the arguments that follow "calibrate". False, with a message that
// names the argument and what is wrong with it, on bad usage.
bool ParseCalibrateOptions(const std::vector<std::string>& args, CalibrateOptions* out_options, std::string* out_error);

// The command's help text.
std::string CalibrateUsage();

}  // namespace KST::Batch
