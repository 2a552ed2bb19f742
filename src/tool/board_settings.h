#pragma once

// The calibration board (and lens model) the user set up in the tool, kept as
// the user's own settings file: the shipped settings file's format, in the
// user's settings folder. Without such a file the shipped settings hold.

#include <cstdint>
#include <string>

#include "calibration/calibration_settings.h"

namespace KST {

// What a person sets up about the board and the lens.
struct BoardChoice {
    int32_t pattern = Calibration::Chessboard;
    int32_t cornersPerRow = 9;
    int32_t cornersPerColumn = 6;
    float squareSize = 25.0f;
    std::string unit = "mm";
    bool fisheye = false;
};

bool operator==(const BoardChoice& a, const BoardChoice& b);
inline bool operator!=(const BoardChoice& a, const BoardChoice& b) { return !(a == b); }

// Why each value would be refused (the settings reader's own reasons); empty
// where it is in range.
struct BoardChoiceProblems {
    std::string cornersPerRow;
    std::string cornersPerColumn;
    std::string squareSize;
    bool Any() const { return !cornersPerRow.empty() || !cornersPerColumn.empty() || !squareSize.empty(); }
};
BoardChoiceProblems CheckBoardChoice(const BoardChoice& choice);

// The choice a settings record holds (a record without a unit reads as mm),
// and the record with a choice put in (validated again).
BoardChoice BoardChoiceOf(const Calibration::CalibrationSettings& settings);
void ApplyBoardChoice(const BoardChoice& choice, Calibration::CalibrationSettings* io_settings);

// "chessboard, 7 x 5 inner corners, 30 mm squares, pinhole lens"; a circle
// grid's "... 4 x 11 circles, 20 mm apart, ...".
std::string DescribeBoardChoice(const BoardChoice& choice);

// The user's settings file in `userFolder`.
std::string UserBoardSettingsPath(const std::string& userFolder);

// The settings the calibration uses: the user's file when there is one and it
// is good, else the shipped file beside the scene file.
struct LoadedBoardSettings {
    Calibration::CalibrationSettings settings;
    // A file was read; when false `settings.problem` says why not.
    bool read = false;
    // The file read, or the one that could not be.
    std::string path;
    bool fromUserFile = false;
    // Why a user file that exists was passed over for the shipped one.
    std::string userFileProblem;
};
LoadedBoardSettings LoadBoardSettings(const std::string& sceneFilePath, const std::string& userFolder);

// Writes `settings` as the user's file (the folder made when missing), whole
// or not at all. False with `out_error` when it cannot.
bool SaveUserBoardSettings(const std::string& userFolder, const Calibration::CalibrationSettings& settings,
                           std::string* out_error);

}  // namespace KST
