#pragma once

// The intrinsic calibration's settings record: board geometry, pattern and
// calibration options read from the settings file, plus the state and results
// of the guided calibration that uses them.

#include <cstdint>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

namespace KST::Calibration {

enum CalibrationPattern : int32_t { NotExisting = 0, Chessboard = 1, CirclesGrid = 2, AsymmetricCirclesGrid = 3 };
enum CalibrationState : int32_t { Detection = 0, Capturing = 1, Calibrated = 2 };
enum InputKind : int32_t { Invalid = 0, Camera = 1, VideoFile = 2, ImageList = 3 };

// Name of the settings file, looked up beside the scene file.
inline constexpr const char* kCalibrationSettingsFileName = "in_VID5.xml";

struct CalibrationSettings {
    int32_t boardWidth = 0;
    int32_t boardHeight = 0;
    int32_t pattern = NotExisting;
    float squareSize = 0.0f;
    // The unit of squareSize as the user named it ("mm", "cm", "m", "in");
    // empty when the file does not say. The calibration works in whatever
    // unit the squares are given: only people read it.
    std::string squareUnit;
    int32_t frameCount = 0;
    float aspectRatio = 0.0f;
    int32_t inputDelay = 0;
    bool writeDetectedPoints = false;
    bool writeExtrinsics = false;
    bool assumeZeroTangentialDistortion = false;
    bool fixPrincipalPoint = false;
    bool flipVertical = false;
    std::string outputFileName;
    bool showUndistorted = false;
    std::string input;
    bool useFisheye = false;
    bool fixK1 = false;
    bool fixK2 = false;
    bool fixK3 = false;
    bool fixK4 = false;
    bool fixK5 = false;
    int32_t state = Detection;
    bool undistortMapsStale = true;
    int32_t cameraId = 0;
    std::vector<std::string> imageList;
    int32_t inputKind = Invalid;
    bool valid = false;
    // Why the record is not valid: the first key found out of range and the
    // reason, for the user; empty when valid.
    std::string problem;
    int32_t calibrationFlags = 0;
    std::vector<cv::Mat> rotationVectors;
    std::vector<cv::Mat> translationVectors;
    std::vector<float> perViewErrors;
    double averageError = 0.0;
    bool calibrated = false;
    std::string patternName;

    // Reads every key of a "Settings" node, then validates.
    void Read(const cv::FileNode& node);
    // Runs every check (messages on standard error, the first one also in
    // `problem`) and derives inputKind, cameraId, imageList, calibrationFlags
    // and pattern.
    void Validate();
};

// The solver's flag word for the pinhole or the fisheye model under these
// settings' fixes (calibrationFlags is that of the model the settings choose).
int32_t LensModelFlags(const CalibrationSettings& settings, bool fisheye);

// Boards the search accepts: below 3 inner corners a side the detectors
// refuse the board (and OpenCV's throws); above the largest no printed board
// comes near, and the search's work grows with the count.
inline constexpr int32_t kMinBoardCorners = 3;
inline constexpr int32_t kMaxBoardCorners = 200;

// The units a square size may be given in.
inline constexpr const char* kSquareUnits[] = {"mm", "cm", "m", "in"};

// Why a value would be refused, naming its key; empty when it is in range.
// Validate refuses with these, and so does anything that lets a person set the
// values before they are written.
std::string BoardCornersProblem(const char* key, int32_t corners);
std::string SquareSizeProblem(float squareSize);
std::string SquareUnitProblem(const std::string& unit);

// "CHESSBOARD", "CIRCLES_GRID", "ASYMMETRIC_CIRCLES_GRID": the file's name of
// a pattern; empty for NotExisting.
const char* PatternFileName(int32_t pattern);

// Reads an image-list file: a document whose first top-level node is a
// sequence of file names. False when it cannot be read or holds no sequence.
bool ReadImageList(const std::string& path, std::vector<std::string>* out_list);

// Loads the settings file that sits beside `sceneFilePath`. False only when
// the file cannot be opened or parsed; then the record is left unchanged.
// `out_problem`, when given, says what is wrong, naming the file, whenever the
// result is false or the loaded record is not valid.
bool LoadCalibrationSettings(const std::string& sceneFilePath, CalibrationSettings* io_settings,
                             std::string* out_problem = nullptr);
// The same from the settings file at `path`.
bool LoadCalibrationSettingsFile(const std::string& path, CalibrationSettings* io_settings,
                                 std::string* out_problem = nullptr);

// The same from a document held in memory (used for files read elsewhere and
// for fuzzing the reader).
bool LoadCalibrationSettingsFromText(const std::string& text, CalibrationSettings* io_settings);

}  // namespace KST::Calibration
