/*
 * Finds, reads and writes the user's view preferences, a small "key value" text file named
 * view.conf in the settings folder. Loading checks the file's kind and size before reading it
 * whole and parsing it. Saving creates the folder's levels where they are missing, then replaces
 * the file whole with the formatted text. Each failure returns false with a message that names the
 * path or the line.
 */
#include "tool/user_settings.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "profile/atomic_file.h"

namespace KST {

namespace {

constexpr const char* kViewFile = "view.conf";
constexpr const char* kMirrorKey = "mirror_picture";
// A preferences file is a few lines; anything much larger is not one.
constexpr std::streamoff kLargestFile = 64 * 1024;

}  // namespace

bool MakeUserFolder(const std::string& path, std::string* out_error) {
    // Each missing level in turn, as mkdir -p does.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string level = path.substr(0, slash);
        // EEXIST counts as success, so levels that already exist are passed over.
        if (mkdir(level.c_str(), 0700) != 0 && errno != EEXIST) {
            *out_error = level + ": " + std::strerror(errno);
            return false;
        }
        if (slash == std::string::npos) {
            return true;
        }
    }
}

std::string UserSettingsFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // An empty or relative XDG_CONFIG_HOME is ignored, and HOME is used instead.
    if (config != nullptr && config[0] == '/') {
        return std::string(config) + "/camera_tool";
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return std::string(home) + "/.config/camera_tool";
    }
    return {};
}

bool ParseViewPreferences(const std::string& text, ViewPreferences* out_preferences, std::string* out_error) {
    // The parse works on a copy, so a failure partway through leaves the caller's preferences
    // unchanged.
    ViewPreferences parsed = *out_preferences;
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        std::istringstream words(line);
        std::string key;
        // Blank lines and lines whose first word starts with '#' are skipped; key is non-empty
        // here because the read succeeded.
        if (!(words >> key) || key[0] == '#') {
            continue;
        }
        std::string value;
        std::string extra;
        // A line needs exactly two words: "mirror_picture 1" passes, while "mirror_picture" and
        // "mirror_picture 1 x" both fail.
        if (!(words >> value) || (words >> extra)) {
            *out_error = "line " + std::to_string(number) + ": expected \"key value\"";
            return false;
        }
        // Any other key is accepted and ignored. When a key appears twice, the last value wins.
        if (key == kMirrorKey) {
            if (value != "0" && value != "1") {
                *out_error = "line " + std::to_string(number) + ": " + kMirrorKey + " is 0 or 1, not " + value;
                return false;
            }
            parsed.mirrorPicture = value == "1";
        }
    }
    *out_preferences = parsed;
    return true;
}

std::string FormatViewPreferences(const ViewPreferences& preferences) {
    std::ostringstream out;
    out << "# How camera_tool shows the camera's picture.\n"
        << kMirrorKey << " " << (preferences.mirrorPicture ? 1 : 0) << "\n";
    return out.str();
}

bool LoadViewPreferences(const std::string& folder, ViewPreferences* out_preferences, std::string* out_error) {
    const std::string path = folder + "/" + kViewFile;
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        // A missing file is not an error: the preferences keep the values the caller passed in.
        if (errno == ENOENT) {
            return true;  // nothing saved yet: the defaults
        }
        *out_error = path + ": " + std::strerror(errno);
        return false;
    }
    // Files that are not regular, or are larger than 64 KiB, are rejected before they are opened,
    // so a device or a huge file is never read into memory.
    if (!S_ISREG(info.st_mode) || info.st_size > kLargestFile) {
        *out_error = path + ": not a preferences file";
        return false;
    }
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    if (!file || !(text << file.rdbuf())) {
        *out_error = path + ": cannot be read";
        return false;
    }
    std::string reason;
    if (!ParseViewPreferences(text.str(), out_preferences, &reason)) {
        *out_error = path + ": " + reason;
        return false;
    }
    return true;
}

bool SaveViewPreferences(const std::string& folder, const ViewPreferences& preferences, std::string* out_error) {
    // An empty folder means UserSettingsFolder found no location.
    if (folder.empty()) {
        *out_error = "no folder for the user's settings (neither XDG_CONFIG_HOME nor HOME is set)";
        return false;
    }
    // The file is written only after the folder exists.
    return MakeUserFolder(folder, out_error) &&
           ReplaceFileAtomically(folder + "/" + kViewFile, FormatViewPreferences(preferences), out_error);
}

}  // namespace KST
