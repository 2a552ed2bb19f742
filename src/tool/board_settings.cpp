/*
 * Converts between the board part of CalibrationSettings and BoardChoice, describes a choice, and
 * loads or saves the settings file. LoadBoardSettings prefers the user's file in the user folder
 * and falls back to the file beside the scene file. SaveUserBoardSettings writes through
 * CalibrationSettingsText and ReplaceFileAtomically.
 */
#include "tool/board_settings.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "profile/atomic_file.h"
#include "session/settings_document.h"
#include "tool/user_settings.h"

namespace KST {

using Calibration::CalibrationSettings;

bool operator==(const BoardChoice& a, const BoardChoice& b) {
    return a.pattern == b.pattern && a.cornersPerRow == b.cornersPerRow && a.cornersPerColumn == b.cornersPerColumn &&
           a.squareSize == b.squareSize && a.unit == b.unit && a.fisheye == b.fisheye;
}

BoardChoiceProblems CheckBoardChoice(const BoardChoice& choice) {
    BoardChoiceProblems problems;
    problems.cornersPerRow = Calibration::BoardCornersProblem("BoardSize_Width", choice.cornersPerRow);
    problems.cornersPerColumn = Calibration::BoardCornersProblem("BoardSize_Height", choice.cornersPerColumn);
    problems.squareSize = Calibration::SquareSizeProblem(choice.squareSize);
    return problems;
}

BoardChoice BoardChoiceOf(const CalibrationSettings& settings) {
    BoardChoice choice;
    // A record whose pattern is NotExisting keeps the Chessboard default.
    if (settings.pattern != Calibration::NotExisting) {
        choice.pattern = settings.pattern;
    }
    choice.cornersPerRow = settings.boardWidth;
    choice.cornersPerColumn = settings.boardHeight;
    choice.squareSize = settings.squareSize;
    if (!settings.squareUnit.empty()) {
        choice.unit = settings.squareUnit;
    }
    choice.fisheye = settings.useFisheye;
    return choice;
}

void ApplyBoardChoice(const BoardChoice& choice, CalibrationSettings* io_settings) {
    // patternName is derived from the numeric pattern. Validate runs only after all six fields are
    // set, so it sees the whole choice.
    io_settings->patternName = Calibration::PatternFileName(choice.pattern);
    io_settings->boardWidth = choice.cornersPerRow;
    io_settings->boardHeight = choice.cornersPerColumn;
    io_settings->squareSize = choice.squareSize;
    io_settings->squareUnit = choice.unit;
    io_settings->useFisheye = choice.fisheye;
    io_settings->Validate();
}

std::string DescribeBoardChoice(const BoardChoice& choice) {
    const char* pattern = choice.pattern == Calibration::CirclesGrid             ? "symmetric circles"
                          : choice.pattern == Calibration::AsymmetricCirclesGrid ? "asymmetric circles"
                                                                                 : "chessboard";
    // Only a chessboard uses the "inner corners" and "squares" wording; both circle grids say
    // "circles" and "apart".
    const bool chessboard = choice.pattern == Calibration::Chessboard;
    // snprintf truncates the description at 255 characters if the unit string is long.
    char text[256];
    std::snprintf(
        text, sizeof text,
        chessboard ? "%s, %d x %d inner corners, %g %s squares, %s lens" : "%s, %d x %d circles, %g %s apart, %s lens",
        pattern, choice.cornersPerRow, choice.cornersPerColumn, static_cast<double>(choice.squareSize),
        choice.unit.c_str(), choice.fisheye ? "fisheye" : "pinhole");
    return text;
}

std::string UserBoardSettingsPath(const std::string& userFolder) {
    return userFolder + "/" + Calibration::kCalibrationSettingsFileName;
}

LoadedBoardSettings LoadBoardSettings(const std::string& sceneFilePath, const std::string& userFolder) {
    LoadedBoardSettings loaded;
    if (!userFolder.empty()) {
        const std::string path = UserBoardSettingsPath(userFolder);
        struct stat info {};
        // A missing file falls through quietly to the shipped one. Any other stat failure, such as
        // permission denied, still attempts the load so that its problem gets reported.
        if (stat(path.c_str(), &info) == 0 || errno != ENOENT) {
            CalibrationSettings settings;
            std::string problem;
            // A file that parses but yields invalid settings is also passed over for the shipped
            // file.
            if (Calibration::LoadCalibrationSettingsFile(path, &settings, &problem) && settings.valid) {
                loaded.settings = std::move(settings);
                loaded.read = true;
                loaded.path = path;
                loaded.fromUserFile = true;
                return loaded;
            }
            loaded.userFileProblem = problem;
        }
    }
    // The shipped file, as the reader names it.
    const size_t slash = sceneFilePath.find_last_of("/\\");
    loaded.path = (slash == std::string::npos ? std::string() : sceneFilePath.substr(0, slash + 1)) +
                  Calibration::kCalibrationSettingsFileName;
    std::string problem;
    loaded.read = Calibration::LoadCalibrationSettingsFile(loaded.path, &loaded.settings, &problem);
    // When either the read fails or the settings are invalid, the result is marked invalid and
    // carries the loader's problem.
    if (!loaded.settings.valid || !loaded.read) {
        loaded.settings.valid = false;
        loaded.settings.problem = problem;
    }
    return loaded;
}

bool SaveUserBoardSettings(const std::string& userFolder, const CalibrationSettings& settings, std::string* out_error) {
    if (userFolder.empty()) {
        *out_error = "no folder for the user's settings (neither XDG_CONFIG_HOME nor HOME is set)";
        return false;
    }
    // MakeUserFolder fills out_error itself on failure.
    if (!MakeUserFolder(userFolder, out_error)) {
        return false;
    }
    const std::string path = UserBoardSettingsPath(userFolder);
    std::string reason;
    if (!ReplaceFileAtomically(path, Session::CalibrationSettingsText(settings), &reason)) {
        *out_error = path + ": " + reason;
        return false;
    }
    return true;
}

}  // namespace KST
