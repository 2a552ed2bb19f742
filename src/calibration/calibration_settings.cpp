/*
 * Reads a calibration settings document into a CalibrationSettings record, checks it, and turns
 * its lens options into OpenCV calibration flags. The load functions open a file or a text through
 * the storage helpers and read its "Settings" map into a copy of the record. The copy is assigned
 * only when no OpenCV exception interrupted the read. Read fills the fields from their keys and
 * then calls Validate, which keeps the first problem, clears valid, works out the input kind and
 * sets the flags and pattern. A document that opens but holds bad values still loads: the call
 * succeeds, with valid false.
 */
#include "calibration/calibration_settings.h"

#include <cmath>
#include <iostream>
#include <opencv2/calib3d.hpp>
#include <sstream>
#include <utility>

#include "calibration/storage_document.h"

namespace KST::Calibration {
namespace {

// A key that is missing (or of another type) reads as 0, 0.0 or "".
int32_t ReadInt(const cv::FileNode& node, const char* key) {
    // A missing key gives an empty node, which is neither int nor real, so it reads as 0.
    const cv::FileNode value = node[key];
    if (value.isInt()) {
        return static_cast<int32_t>(value);
    }
    if (value.isReal()) {
        // A real is rounded, e.g. 7.6 reads as 8, so a size written as 7.0 still reads as 7.
        return cvRound(static_cast<double>(value));
    }
    return 0;
}

float ReadFloat(const cv::FileNode& node, const char* key) {
    const cv::FileNode value = node[key];
    return (value.isInt() || value.isReal()) ? static_cast<float>(static_cast<double>(value)) : 0.0f;
}

// Any number that rounds to non-zero is true: 2 and 0.6 are true, 0.4 is false, and a string such
// as "true" reads as false.
bool ReadBool(const cv::FileNode& node, const char* key) { return ReadInt(node, key) != 0; }

std::string ReadString(const cv::FileNode& node, const char* key) {
    const cv::FileNode value = node[key];
    return value.isString() ? value.string() : std::string();
}

// A number as the user is told it: NaN is NaN whatever its sign bit.
std::string NumberText(float value) { return std::isnan(value) ? std::string("NaN") : std::to_string(value); }

int32_t PinholeFlags(const CalibrationSettings& s) {
    int32_t flags = 0;
    if (s.fixPrincipalPoint) flags |= cv::CALIB_FIX_PRINCIPAL_POINT;
    if (s.assumeZeroTangentialDistortion) flags |= cv::CALIB_ZERO_TANGENT_DIST;
    // This sets only the flag; the ratio's value is not carried here.
    if (s.aspectRatio != 0.0f) flags |= cv::CALIB_FIX_ASPECT_RATIO;  // NaN counts as not 0
    if (s.fixK1) flags |= cv::CALIB_FIX_K1;
    if (s.fixK2) flags |= cv::CALIB_FIX_K2;
    if (s.fixK3) flags |= cv::CALIB_FIX_K3;
    if (s.fixK4) flags |= cv::CALIB_FIX_K4;
    if (s.fixK5) flags |= cv::CALIB_FIX_K5;
    return flags;
}

// The fisheye model has no fifth coefficient, and always fixes the skew.
int32_t FisheyeFlags(const CalibrationSettings& s) {
    // Extrinsics are always recomputed and skew always fixed; fixK5, fixPrincipalPoint and the
    // zero-tangential setting have no fisheye flag here.
    int32_t flags = cv::fisheye::CALIB_RECOMPUTE_EXTRINSIC | cv::fisheye::CALIB_FIX_SKEW;
    if (s.fixK1) flags |= cv::fisheye::CALIB_FIX_K1;
    if (s.fixK2) flags |= cv::fisheye::CALIB_FIX_K2;
    if (s.fixK3) flags |= cv::fisheye::CALIB_FIX_K3;
    if (s.fixK4) flags |= cv::fisheye::CALIB_FIX_K4;
    return flags;
}

int32_t PatternFromName(const std::string& name) {
    // Only the three patterns are tried, with an exact, case-sensitive match, so an empty or
    // unknown name gives NotExisting.
    for (const int32_t pattern : {Chessboard, CirclesGrid, AsymmetricCirclesGrid}) {
        if (name == PatternFileName(pattern)) {
            return pattern;
        }
    }
    return NotExisting;
}

// Applies an opened document to the record: a "Settings" map is read into it,
// anything else resets it.
void ApplyDocument(const cv::FileStorage& storage, CalibrationSettings* io_settings) {
    const cv::FileNode node = storage["Settings"];
    if (node.isMap()) {
        io_settings->Read(node);
    } else {
        *io_settings = CalibrationSettings();
        io_settings->problem = "the file holds no \"Settings\" map";
    }
}

}  // namespace

const char* PatternFileName(int32_t pattern) {
    switch (pattern) {
        case Chessboard:
            return "CHESSBOARD";
        case CirclesGrid:
            return "CIRCLES_GRID";
        case AsymmetricCirclesGrid:
            return "ASYMMETRIC_CIRCLES_GRID";
        default:
            return "";
    }
}

std::string BoardCornersProblem(const char* key, int32_t corners) {
    // Both bounds are inclusive.
    if (corners >= kMinBoardCorners && corners <= kMaxBoardCorners) {
        return {};
    }
    return std::string(key) + " is " + std::to_string(corners) + ": a board has " + std::to_string(kMinBoardCorners) +
           " to " + std::to_string(kMaxBoardCorners) + " inner corners a side";
}

std::string SquareSizeProblem(float squareSize) {
    // Written so that NaN fails too.
    if (static_cast<double>(squareSize) > 1e-5 && std::isfinite(squareSize)) {
        return {};
    }
    return "Square_Size is " + NumberText(squareSize) + ": it must be a positive finite length";
}

std::string SquareUnitProblem(const std::string& unit) {
    // No unit is accepted.
    if (unit.empty()) {
        return {};
    }
    // Exact, case-sensitive match against kSquareUnits.
    for (const char* known : kSquareUnits) {
        if (unit == known) {
            return {};
        }
    }
    return "Square_Size_Unit is \"" + unit + "\": it must be mm, cm, m or in";
}

void CalibrationSettings::Read(const cv::FileNode& node) {
    // A missing key leaves 0, an empty string or false, which the validation then reports.
    boardWidth = ReadInt(node, "BoardSize_Width");
    boardHeight = ReadInt(node, "BoardSize_Height");
    patternName = ReadString(node, "Calibrate_Pattern");
    squareSize = ReadFloat(node, "Square_Size");
    squareUnit = ReadString(node, "Square_Size_Unit");
    frameCount = ReadInt(node, "Calibrate_NrOfFrameToUse");
    aspectRatio = ReadFloat(node, "Calibrate_FixAspectRatio");
    writeDetectedPoints = ReadBool(node, "Write_DetectedFeaturePoints");
    writeExtrinsics = ReadBool(node, "Write_extrinsicParameters");
    outputFileName = ReadString(node, "Write_outputFileName");
    assumeZeroTangentialDistortion = ReadBool(node, "Calibrate_AssumeZeroTangentialDistortion");
    fixPrincipalPoint = ReadBool(node, "Calibrate_FixPrincipalPointAtTheCenter");
    useFisheye = ReadBool(node, "Calibrate_UseFisheyeModel");
    flipVertical = ReadBool(node, "Input_FlipAroundHorizontalAxis");
    showUndistorted = ReadBool(node, "Show_UndistortedImage");
    input = ReadString(node, "Input");
    inputDelay = ReadInt(node, "Input_Delay");
    fixK1 = ReadBool(node, "Fix_K1");
    fixK2 = ReadBool(node, "Fix_K2");
    fixK3 = ReadBool(node, "Fix_K3");
    fixK4 = ReadBool(node, "Fix_K4");
    fixK5 = ReadBool(node, "Fix_K5");
    // Validation runs last, so problem and the derived fields describe the values just read.
    Validate();
}

void CalibrationSettings::Validate() {
    valid = true;
    problem.clear();
    // Keeps the first reason for the panel; every one goes to standard error.
    auto refuse = [this](const std::string& reason) {
        if (valid) {
            problem = reason;
        }
        valid = false;
    };
    if (boardWidth <= 0 || boardHeight <= 0) {
        // This only logs; refusing is left to the range checks below.
        std::cerr << "Invalid Board size: " << boardWidth << " " << boardHeight << std::endl;
    }
    // Both sides are checked, but only the first failing one becomes problem.
    for (const std::string& reason :
         {BoardCornersProblem("BoardSize_Width", boardWidth), BoardCornersProblem("BoardSize_Height", boardHeight)}) {
        if (!reason.empty()) {
            refuse(reason);
        }
    }
    if (const std::string reason = SquareSizeProblem(squareSize); !reason.empty()) {
        std::cerr << "Invalid square size " << squareSize << std::endl;
        refuse(reason);
    }
    if (const std::string reason = SquareUnitProblem(squareUnit); !reason.empty()) {
        std::cerr << reason << std::endl;
        refuse(reason);
    }
    // Zero passes and means the ratio is not fixed; NaN and infinity are refused, although
    // PinholeFlags would treat NaN as non-zero.
    if (!std::isfinite(aspectRatio)) {
        std::cerr << "Invalid aspect ratio " << aspectRatio << std::endl;
        refuse("Calibrate_FixAspectRatio is " + NumberText(aspectRatio) + ": it must be a finite number");
    }
    if (frameCount <= 0) {
        std::cerr << "Invalid number of frames " << frameCount << std::endl;
        refuse("Calibrate_NrOfFrameToUse is " + std::to_string(frameCount) + ": at least one frame is needed");
    }

    if (input.empty()) {
        inputKind = Invalid;
    } else if (input[0] >= '0' && input[0] <= '9') {
        std::stringstream digits(input);
        int id = 0;
        digits >> id;
        cameraId = id;
        inputKind = Camera;
    } else if (ReadImageList(input, &imageList)) {
        inputKind = ImageList;
        // Capped at the list's length, e.g. 25 frames with 12 images gives 12; this runs after the
        // frame-count check above.
        frameCount = std::min(frameCount, static_cast<int32_t>(imageList.size()));
    } else {
        inputKind = VideoFile;
    }
    if (inputKind == Invalid) {
        std::cerr << " Input does not exist: " << input;
        refuse("Input is empty: it names the camera, a video or an image list");
    }

    // The flags are computed even for a refused record.
    calibrationFlags = LensModelFlags(*this, useFisheye);

    pattern = PatternFromName(patternName);
    if (pattern == NotExisting) {
        std::cerr << " Camera calibration mode does not exist: " << patternName << std::endl;
        refuse("Calibrate_Pattern is \"" + patternName +
               "\": it must be CHESSBOARD, CIRCLES_GRID or ASYMMETRIC_CIRCLES_GRID");
    }
}

bool ReadImageList(const std::string& path, std::vector<std::string>* out_list) {
    // Cleared first, so a failed read leaves the list empty.
    out_list->clear();
    cv::FileStorage storage;
    std::string reason;
    if (!OpenStorageFromFile(path, &storage, &reason)) {
        return false;
    }
    try {
        const cv::FileNode first = storage.getFirstTopLevelNode();
        if (!first.isSeq()) {
            return false;
        }
        for (cv::FileNodeIterator it = first.begin(); it != first.end(); ++it) {
            // A non-string entry becomes an empty string, so each entry keeps its position.
            out_list->push_back((*it).isString() ? (*it).string() : std::string());
        }
        return true;
    } catch (const cv::Exception&) {
        // A malformed list reads as no list.
        out_list->clear();
        return false;
    }
}

namespace {

// Reads an opened document into a copy of the record, so that a failure
// halfway leaves the record as it was.
bool ApplyStorage(const cv::FileStorage& storage, CalibrationSettings* io_settings, std::string* out_reason) {
    try {
        // Read into a copy: an OpenCV exception halfway leaves io_settings unchanged.
        CalibrationSettings loaded = *io_settings;
        ApplyDocument(storage, &loaded);
        *io_settings = std::move(loaded);
        return true;
    } catch (const cv::Exception& error) {
        *out_reason = error.err;
        return false;
    }
}

}  // namespace

bool LoadCalibrationSettings(const std::string& sceneFilePath, CalibrationSettings* io_settings,
                             std::string* out_problem) {
    // The folder keeps its trailing separator; a path without one gives the bare settings file
    // name, e.g. "scenes/a.yml" gives "scenes/" plus the name.
    const size_t slash = sceneFilePath.find_last_of("/\\");
    const std::string folder = slash == std::string::npos ? std::string() : sceneFilePath.substr(0, slash + 1);
    return LoadCalibrationSettingsFile(folder + kCalibrationSettingsFileName, io_settings, out_problem);
}

bool LoadCalibrationSettingsFile(const std::string& path, CalibrationSettings* io_settings,
                                 std::string* out_problem) {
    cv::FileStorage storage;
    std::string reason;
    if (!OpenStorageFromFile(path, &storage, &reason) || !ApplyStorage(storage, io_settings, &reason)) {
        std::cout << "Could not open the configuration file: \"" << path << "\"" << std::endl;
        // Why, for a file that exists but cannot be read as settings.
        if (reason.rfind("the file cannot be opened", 0) != 0) {
            std::cerr << "The configuration file is damaged: " << reason << std::endl;
        }
        if (out_problem != nullptr) {
            *out_problem = path + ": " + reason;
        }
        return false;
    }
    if (out_problem != nullptr) {
        *out_problem = io_settings->valid ? std::string() : path + ": " + io_settings->problem;
    }
    return true;
}

bool LoadCalibrationSettingsFromText(const std::string& text, CalibrationSettings* io_settings) {
    cv::FileStorage storage;
    std::string reason;
    // There is no problem output here: the reason only goes to standard error, and invalid
    // settings still return true, with valid telling.
    if (!OpenStorageFromText(text, &storage, &reason) || !ApplyStorage(storage, io_settings, &reason)) {
        std::cerr << "The configuration text cannot be read: " << reason << std::endl;
        return false;
    }
    return true;
}

int32_t LensModelFlags(const CalibrationSettings& settings, bool fisheye) {
    // The fisheye argument alone chooses the model; Validate passes useFisheye.
    return fisheye ? FisheyeFlags(settings) : PinholeFlags(settings);
}

}  // namespace KST::Calibration
