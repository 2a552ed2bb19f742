#pragma once

#include <string>

namespace KST {

// The folder of the user's own settings: $XDG_CONFIG_HOME/camera_tool, or
// ~/.config/camera_tool when XDG_CONFIG_HOME is unset or not absolute; empty
// when neither is known.
std::string UserSettingsFolder();

// Makes the folder and each missing level above it (owner-only), as mkdir -p.
bool MakeUserFolder(const std::string& path, std::string* out_error);

// How the user wants the picture shown; kept between runs.
struct ViewPreferences {
    // The picture is shown as a mirror shows it (left and right swapped).
    bool mirrorPicture = true;
};

// The preferences file: lines of "key value"; '#' starts a comment line.
// Unknown keys are skipped (a later version may add some). False, with
// `out_error` naming the line and what is wrong, for a malformed line or value;
// `out_preferences` then keeps what it held.
bool ParseViewPreferences(const std::string& text, ViewPreferences* out_preferences, std::string* out_error);
std::string FormatViewPreferences(const ViewPreferences& preferences);

// The preferences from the folder's view.conf; the defaults when there is no
// such file. False, with `out_error`, when the file cannot be read or parsed.
bool LoadViewPreferences(const std::string& folder, ViewPreferences* out_preferences, std::string* out_error);
// Writes view.conf into the folder (made when missing), replacing it whole.
bool SaveViewPreferences(const std::string& folder, const ViewPreferences& preferences, std::string* out_error);

}  // namespace KST
