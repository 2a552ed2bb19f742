#pragma once

// The folder a session is kept in, and the folder of kept sessions:
// $XDG_DATA_HOME/camera_tool/sessions (~/.local/share/... when unset), one
// folder per calibration, named by the time it finished (UTC, so that the
// names sort as the times do):
//   settings.xml   the calibration settings, in the settings file's format
//   points.xml     the image size and every view's board points
//   profile.xml    the result, a camera profile
//   frames/view_NN.png  each view's camera frame, as the camera gave it
//   alignment.xml  once the alignment is solved: its tracked points (see
//                  session_alignment.h); a session without it is whole too
// A session is written under a hidden name and renamed when complete: a
// folder with a session's name is a whole session.

#include <chrono>
#include <cstddef>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "calibration/calibration_settings.h"
#include "profile/camera_profile.h"
#include "session/session_points.h"

namespace KST::Session {

inline constexpr size_t kKeptSessions = 10;
inline constexpr const char* kProfileFileName = "profile.xml";
inline constexpr const char* kFramesFolderName = "frames";

struct SessionRecord {
    std::chrono::system_clock::time_point finished;
    Calibration::CalibrationSettings settings;
    SessionPoints points;
    std::vector<cv::Mat> frames;  // beside points.views; an empty one is left out
    CameraProfile profile;
};

// The folder of kept sessions for this environment; empty when neither
// XDG_DATA_HOME nor HOME says where the user's data goes.
std::string SessionsFolder();

// "2026-12-17T14-05-09.123Z": the session folder's name for that time.
std::string SessionFolderName(std::chrono::system_clock::time_point time);

// Writes the session into `sessionsFolder` (made when missing) under its
// name, then removes the oldest sessions beyond `keep`. The written folder's
// path in out_path. False, with `out_error` saying why, when any file cannot be
// written; nothing of the session is then left.
bool WriteSessionFolder(const std::string& sessionsFolder, const SessionRecord& record, size_t keep,
                        std::string* out_path, std::string* out_error);

// Copies the session folder `from` to a new folder `to` (elsewhere, for
// sending or keeping). False, with `out_error` saying why, when `to` exists
// or the copy fails; a copy cut short is removed.
bool CopySessionFolder(const std::string& from, const std::string& to, std::string* out_error);

// The kept sessions' folders in `sessionsFolder`, oldest first.
std::vector<std::string> KeptSessions(const std::string& sessionsFolder);

}  // namespace KST::Session
