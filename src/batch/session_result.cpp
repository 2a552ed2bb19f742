/*
 * Gets a kept session's calibration figures for comparison, preferring its stored profile and
 * falling back to solving its points again. The settings file is read first and is required: it
 * gives the lens model for reading the profile and the board for checking the points. A profile
 * that holds intervals returns at once. Otherwise the points file is read, its first view is
 * checked against the board, and all views are solved with no outlier rounds.
 */
#include "batch/session_result.h"

#include <filesystem>

#include "batch/recorded_solve.h"
#include "profile/camera_profile.h"
#include "session/session_folder.h"
#include "session/session_points.h"
#include "session/settings_document.h"

namespace KST::Batch {

bool ReadSessionResult(const std::string& folder, SessionResult* out_result, std::string* out_error) {
    const std::filesystem::path root(folder);
    std::error_code ignored;
    if (!std::filesystem::is_directory(root, ignored)) {
        *out_error = folder + " is not a folder";
        return false;
    }
    // The profile holds no lens model: the settings say which it was.
    const std::string settingsPath = (root / Session::kSettingsFileName).string();
    Calibration::CalibrationSettings settings;
    std::string error;
    if (!Session::ReadSessionSettings(settingsPath, &settings, &error)) {
        *out_error = settingsPath + " " + error;
        return false;
    }
    SessionResult result;
    CameraProfile profile;
    const std::string profilePath = (root / Session::kProfileFileName).string();
    std::string profileError;
    // A profile that cannot be read, or that lacks intervals, falls through to the points. Its
    // error is kept only to be appended if the points also fail.
    if (ReadCameraProfile(profilePath, false, &profile, &profileError)) {
        result.calibration = Session::CompareFromProfile(profile, settings.useFisheye);
        if (result.calibration.hasIntervals) {
            *out_result = result;
            return true;
        }
    }
    const std::string pointsPath = (root / Session::kPointsFileName).string();
    Session::SessionPoints points;
    if (!Session::ReadSessionPoints(pointsPath, &points, &error)) {
        *out_error = pointsPath + ": " + error + (profileError.empty() ? "" : "; " + profilePath + ": " + profileError);
        return false;
    }
    const size_t boardPoints = static_cast<size_t>(settings.boardWidth) * static_cast<size_t>(settings.boardHeight);
    // Only the first view's count is compared with board width times height, for example 9 x 6 =
    // 54 points.
    if (points.views.front().size() != boardPoints) {
        *out_error =
            pointsPath + ": its views do not have the settings' board's " + std::to_string(boardPoints) + " points";
        return false;
    }
    // The view count is taken before the views are moved into the solve.
    result.views = points.views.size();
    RecordedSolve solve;
    // Zero outlier rounds keeps every view, so the figures match what the window got from the same
    // views.
    if (!SolveRecordedViews(settings, points.imageSize, std::move(points.views), &solve, 0)) {
        *out_error = "the calibration failed on the views of " + pointsPath;
        return false;
    }
    result.calibration = Session::CompareFromQuality(solve.quality);
    result.solvedAgain = true;
    *out_result = result;
    return true;
}

}  // namespace KST::Batch
