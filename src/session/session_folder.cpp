/*
 * Stores each finished calibration session as a folder named by its UTC finish time under the
 * user's data folder, and keeps only the newest ones. WriteSessionFolder writes the settings,
 * points, profile and frame images into a hidden partial folder. It renames that folder to the
 * session name only once all of them are written, then prunes old sessions through KeptSessions.
 * Session names are fixed-width timestamps, so KeptSessions sorts them as strings into time order,
 * oldest first. CopySessionFolder copies a whole session to a new path and, like the writer, never
 * writes over one that exists.
 */
#include "session/session_folder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <system_error>

#include "profile/atomic_file.h"
#include "session/settings_document.h"

namespace KST::Session {
namespace fs = std::filesystem;
namespace {

// Session names begin with the year; anything else in the folder is not ours.
bool IsSessionName(const std::string& name) {
    // SessionFolderName always yields 24 characters: a four-digit year, fixed-width fields and
    // three-digit milliseconds ending in 'Z'. A leading dot, as on partial folders, fails the
    // digit test.
    return name.size() == 24 && std::all_of(name.begin(), name.begin() + 4, [](char c) { return c >= '0' && c <= '9'; }) &&
           name.back() == 'Z';
}

bool WriteFile(const fs::path& path, const std::string& text, std::string* out_error) {
    std::string error;
    if (!ReplaceFileAtomically(path.string(), text, &error)) {
        *out_error = path.filename().string() + ": " + error;
        return false;
    }
    return true;
}

// Stops at the first failing file. The caller then discards the whole partial folder, so no
// half-written session is kept.
bool WriteContents(const fs::path& folder, const SessionRecord& record, std::string* out_error) {
    if (!WriteFile(folder / kSettingsFileName, CalibrationSettingsText(record.settings), out_error) ||
        !WriteFile(folder / kPointsFileName, SessionPointsText(record.points), out_error)) {
        return false;
    }
    std::string error;
    if (!WriteCameraProfile((folder / kProfileFileName).string(), record.profile, false, &error)) {
        *out_error = std::string(kProfileFileName) + ": " + error;
        return false;
    }
    const fs::path frames = folder / kFramesFolderName;
    std::error_code made;
    fs::create_directory(frames, made);
    if (made) {
        *out_error = "cannot make " + frames.string() + ": " + made.message();
        return false;
    }
    for (size_t i = 0; i < record.frames.size(); ++i) {
        // Empty frames are skipped but keep their number: a record with only frames 1 and 3 writes
        // view_01.png and view_03.png.
        if (record.frames[i].empty()) {
            continue;
        }
        char name[32];
        std::snprintf(name, sizeof(name), "view_%02zu.png", i + 1);
        bool written = false;
        // imwrite can throw for an image it cannot encode as well as return false, and both end
        // the write.
        try {
            written = cv::imwrite((frames / name).string(), record.frames[i]);
        } catch (const cv::Exception& e) {
            *out_error = std::string(name) + ": " + e.what();
            return false;
        }
        if (!written) {
            *out_error = std::string(name) + ": cannot be written";
            return false;
        }
    }
    return true;
}

void RemoveOldest(const std::string& sessionsFolder, size_t keep) {
    std::vector<std::string> kept = KeptSessions(sessionsFolder);
    // Deletes from the oldest end: with 7 sessions and keep 5, indices 0 and 1 go. Failures are
    // ignored, so pruning never fails a write that has already succeeded.
    for (size_t i = 0; i + keep < kept.size(); ++i) {
        std::error_code ignored;
        fs::remove_all(kept[i], ignored);
    }
}

}  // namespace

std::string SessionsFolder() {
    const char* data = std::getenv("XDG_DATA_HOME");
    // XDG folders are absolute: a relative XDG_DATA_HOME is ignored.
    if (data != nullptr && data[0] == '/') {
        return (fs::path(data) / "camera_tool" / "sessions").string();
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return (fs::path(home) / ".local" / "share" / "camera_tool" / "sessions").string();
    }
    return {};
}

std::string SessionFolderName(std::chrono::system_clock::time_point time) {
    const auto sinceEpoch = time.time_since_epoch();
    const std::time_t seconds = std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch).count();
    // The remainder keeps only the milliseconds within the current second, padded to three digits
    // in the name.
    const long millis =
        static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count() % 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char name[64];
    std::snprintf(name, sizeof(name), "%04d-%02d-%02dT%02d-%02d-%02d.%03ldZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, millis);
    return name;
}

std::vector<std::string> KeptSessions(const std::string& sessionsFolder) {
    std::vector<std::string> sessions;
    std::error_code error;
    // Any directory error ends the scan, so an unreadable or missing folder yields only what was
    // listed before the error.
    for (fs::directory_iterator it(sessionsFolder, error), end; !error && it != end; it.increment(error)) {
        if (IsSessionName(it->path().filename().string()) && it->is_directory(error)) {
            sessions.push_back(it->path().string());
        }
    }
    std::sort(sessions.begin(), sessions.end());
    return sessions;
}

bool CopySessionFolder(const std::string& from, const std::string& to, std::string* out_error) {
    std::error_code error;
    if (fs::exists(to, error)) {
        *out_error = to + " exists already";
        return false;
    }
    fs::copy(from, to, fs::copy_options::recursive, error);
    if (error) {
        *out_error = "cannot copy the session to " + to + ": " + error.message();
        std::error_code ignored;
        // Removes whatever part of the copy was made, so a failed copy leaves no partial session
        // behind.
        fs::remove_all(to, ignored);
        return false;
    }
    return true;
}

bool WriteSessionFolder(const std::string& sessionsFolder, const SessionRecord& record, size_t keep,
                        std::string* out_path, std::string* out_error) {
    std::error_code error;
    fs::create_directories(sessionsFolder, error);
    if (error) {
        *out_error = "cannot make " + sessionsFolder + ": " + error.message();
        return false;
    }
    std::string name = SessionFolderName(record.finished);
    fs::path target = fs::path(sessionsFolder) / name;
    const fs::path partial = fs::path(sessionsFolder) / ("." + name + ".partial");
    // Clears a partial folder left by an earlier failed write under the same name.
    fs::remove_all(partial, error);
    if (!fs::create_directory(partial, error) || error) {
        *out_error = "cannot make " + partial.string() + (error ? ": " + error.message() : "");
        return false;
    }
    if (!WriteContents(partial, record, out_error)) {
        fs::remove_all(partial, error);
        return false;
    }
    // A session kept under the same name is never written over.
    if (fs::exists(target, error)) {
        fs::remove_all(partial, error);
        *out_error = target.string() + " exists already";
        return false;
    }
    // The rename makes the session visible under its real name, so KeptSessions never lists an
    // unfinished one.
    fs::rename(partial, target, error);
    if (error) {
        *out_error = "cannot rename " + partial.string() + ": " + error.message();
        fs::remove_all(partial, error);
        return false;
    }
    // Pruning runs after the rename, so the new session counts among the kept ones.
    RemoveOldest(sessionsFolder, keep);
    *out_path = target.string();
    return true;
}

}  // namespace KST::Session
