/*
 * Holds a camera's focus and exposure steady for calibration through two callbacks, one that lists
 * the controls and one that sets a control by id. HoldFocusAndExposure lists the controls,
 * switches autofocus off and automatic exposure to manual where they exist and can be written,
 * then lists again so that the manual values it reads are the ones the automatic controls left. It
 * also records the ids of the controls it touched. Summary turns the result into one sentence, and
 * CompareFocus and SetFocus check or restore a stored focus.
 */
#include "capture/lens_hold.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <cctype>

namespace KST {

namespace {

// Returns the first control with `id`, or null when the listing lacks it; the pointer points into
// `controls` and is no longer valid once that vector is refilled.
const CameraControl* FindControl(const std::vector<CameraControl>& controls, uint32_t id) {
    for (const CameraControl& control : controls) {
        if (control.id == id) {
            return &control;
        }
    }
    return nullptr;
}

// Lets the caller skip a write of a menu value the control does not offer.
bool HasMenuItem(const CameraControl& control, int32_t value) {
    return std::any_of(control.menuItems.begin(), control.menuItems.end(),
                       [value](const std::pair<int32_t, std::string>& item) { return item.first == value; });
}

}  // namespace

// A field stays false and 0 when the listing lacks its control, so callers must check hasFocus and
// hasExposure before using a value.
LensSettings ReadLensSettings(const std::vector<CameraControl>& controls) {
    LensSettings settings;
    if (const CameraControl* focus = FindControl(controls, V4L2_CID_FOCUS_ABSOLUTE)) {
        settings.hasFocus = true;
        settings.focus = focus->value;
    }
    if (const CameraControl* exposure = FindControl(controls, V4L2_CID_EXPOSURE_ABSOLUTE)) {
        settings.hasExposure = true;
        settings.exposure = exposure->value;
    }
    return settings;
}

// Joins the parts with ", " and capitalises the first letter: autofocus off with focus 30 gives
// "Autofocus is off, focus held at 30."
std::string LensHold::Summary() const {
    std::vector<std::string> parts;
    if (hasAutofocus) {
        parts.push_back(autofocusOff ? "Autofocus is off" : "Autofocus could not be switched off");
    }
    if (settings.hasFocus) {
        parts.push_back("focus held at " + std::to_string(settings.focus));
    }
    if (hasAutoExposure) {
        parts.push_back(autoExposureOff ? "automatic exposure is off" : "automatic exposure could not be switched off");
    }
    if (settings.hasExposure) {
        parts.push_back("exposure held at " + std::to_string(settings.exposure));
    }
    // Also reached when the listing failed, since the hold then has every flag false.
    if (parts.empty()) {
        return "The camera has no focus or exposure controls to hold.";
    }
    std::string text;
    for (const std::string& part : parts) {
        text += text.empty() ? part : ", " + part;
    }
    // `text` cannot be empty here because every part is a non-empty literal or starts with one.
    text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text + ".";
}

LensHold HoldFocusAndExposure(const ListCameraControls& list, const SetCameraControl& set) {
    LensHold hold;
    std::vector<CameraControl> controls;
    // A failed listing returns a hold with every flag false and no ids.
    if (!list(&controls)) {
        return hold;
    }
    if (const CameraControl* autofocus = FindControl(controls, V4L2_CID_FOCUS_AUTO)) {
        hold.hasAutofocus = true;
        hold.heldIds.push_back(autofocus->id);
        // A switch that is already off counts as off with no write; a read-only switch that is on
        // is reported as not switchable, and `set` is called only when needed.
        hold.autofocusOff = autofocus->value == 0 || (!autofocus->readOnly && set(autofocus->id, 0));
    }
    if (const CameraControl* autoExposure = FindControl(controls, V4L2_CID_EXPOSURE_AUTO)) {
        hold.hasAutoExposure = true;
        // The id is recorded even when switching it off fails.
        hold.heldIds.push_back(autoExposure->id);
        const int32_t manual = V4L2_EXPOSURE_MANUAL;
        // The order is read-only check, then menu check, then the write, so `set` is never tried
        // with a mode the menu lacks.
        hold.autoExposureOff =
            autoExposure->value == manual ||
            (!autoExposure->readOnly && HasMenuItem(*autoExposure, manual) && set(autoExposure->id, manual));
    }
    // The values the automatic controls left behind, read back from the camera.
    if (list(&controls)) {
        // If this second listing fails, the settings stay empty and no value ids are added below.
        hold.settings = ReadLensSettings(controls);
    }
    if (hold.settings.hasFocus) {
        hold.heldIds.push_back(V4L2_CID_FOCUS_ABSOLUTE);
    }
    if (hold.settings.hasExposure) {
        hold.heldIds.push_back(V4L2_CID_EXPOSURE_ABSOLUTE);
    }
    return hold;
}

// For stored 30 and current 40 this reads "The camera's focus is 40, the profile was calibrated at
// focus 30: …"; it is only meaningful when `differs` is true.
std::string FocusMismatch::Warning() const {
    return "The camera's focus is " + std::to_string(current) + ", the profile was calibrated at focus " +
           std::to_string(stored) + ": at another focus the lens has another focal length and distortion.";
}

FocusMismatch CompareFocus(const LensSettings& stored, const LensSettings& current) {
    FocusMismatch mismatch;
    // Equal values, or either side without a focus, leave `differs` false and both values 0.
    if (stored.hasFocus && current.hasFocus && stored.focus != current.focus) {
        mismatch.differs = true;
        mismatch.stored = stored.focus;
        mismatch.current = current.focus;
    }
    return mismatch;
}

bool SetFocus(const ListCameraControls& list, const SetCameraControl& set, int32_t focus) {
    std::vector<CameraControl> controls;
    if (!list(&controls)) {
        return false;
    }
    const CameraControl* autofocus = FindControl(controls, V4L2_CID_FOCUS_AUTO);
    // An autofocus that is already off is not written; if the camera refuses to turn it off, the
    // call returns false before the focus is touched.
    if (autofocus != nullptr && autofocus->value != 0 && !set(autofocus->id, 0)) {
        return false;
    }
    // Returns false when the camera has no manual focus control.
    return FindControl(controls, V4L2_CID_FOCUS_ABSOLUTE) != nullptr && set(V4L2_CID_FOCUS_ABSOLUTE, focus);
}

}  // namespace KST
