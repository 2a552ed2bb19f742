#pragma once

// Helpers shared by the calibration tests: settings documents and files.

#include <filesystem>
#include <fstream>
#include <string>

#include "temp_folder.h"

namespace KST::Calibration::Testing {

// A settings document with the given extra keys inside "Settings" (which
// override nothing: callers list each key once).
inline std::string SettingsDocument(const std::string& keys) {
    return "<?xml version=\"1.0\"?>\n<opencv_storage>\n<Settings>\n" + keys + "</Settings>\n</opencv_storage>\n";
}

inline std::string BoardKeys(const std::string& pattern, int width, int height, const std::string& squareSize) {
    return "<BoardSize_Width>" + std::to_string(width) + "</BoardSize_Width>\n<BoardSize_Height>" +
           std::to_string(height) + "</BoardSize_Height>\n<Calibrate_Pattern>\"" + pattern +
           "\"</Calibrate_Pattern>\n<Square_Size>" + squareSize + "</Square_Size>\n";
}

inline void WriteFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

}  // namespace KST::Calibration::Testing
