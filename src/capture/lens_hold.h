#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "capture/camera_control.h"

namespace KST {

// The focus and exposure of a camera, where it has controls for them.
struct LensSettings {
    bool hasFocus = false;
    int32_t focus = 0;
    bool hasExposure = false;
    int32_t exposure = 0;
};

// Reads the manual focus and exposure-time controls from a control listing.
LensSettings ReadLensSettings(const std::vector<CameraControl>& controls);

// What holding the lens did: which automatic controls were switched off, the
// values they left, and the ids of the controls calibration holds (the
// automatic switches and the values under them), for the settings window.
struct LensHold {
    bool hasAutofocus = false;
    bool autofocusOff = false;
    bool hasAutoExposure = false;
    bool autoExposureOff = false;
    LensSettings settings;
    std::vector<uint32_t> heldIds;

    // One sentence for the calibration page: what was switched off and where
    // focus and exposure are held, what could not be switched off, or that
    // the camera has none of these controls.
    std::string Summary() const;
};

// A calibration is only as good as the lens stays as it was: switches
// autofocus and automatic exposure off where the camera has them (exposure to
// its manual mode, when the menu offers one) and reads the focus and exposure
// they leave. Controls the camera does not have are left alone.
using ListCameraControls = std::function<bool(std::vector<CameraControl>* out_controls)>;
using SetCameraControl = std::function<bool(uint32_t id, int32_t value)>;
LensHold HoldFocusAndExposure(const ListCameraControls& list, const SetCameraControl& set);

// A camera opened for a profile whose focus it no longer has.
struct FocusMismatch {
    bool differs = false;
    int32_t stored = 0;
    int32_t current = 0;

    // The warning for the page: both values and what it means.
    std::string Warning() const;
};

// Compares the profile's focus with the camera's; no mismatch when either
// has no focus value.
FocusMismatch CompareFocus(const LensSettings& stored, const LensSettings& current);

// Sets the camera's focus to `focus`, with autofocus off first where it has
// one. False when the camera refuses either.
bool SetFocus(const ListCameraControls& list, const SetCameraControl& set, int32_t focus);

}  // namespace KST
