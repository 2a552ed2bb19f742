#pragma once

// Controller buttons as the calibration steps see them: the owner copies the
// runtime's input read into this record once per frame.

#include <cstdint>

namespace KST::Calibration {

enum ControllerButton : uint32_t { ButtonA = 1, ButtonB = 2, ButtonX = 256, ButtonY = 512 };

struct ControllerButtons {
    bool readOk = false;           // the input read of this frame succeeded (never in Tarsa mode)
    bool leftConnected = false;    // left-hand controller connected
    bool rightConnected = false;   // right-hand controller connected
    uint32_t buttons = 0;          // buttons down in this read
    uint32_t previousButtons = 0;  // buttons down in the previous read

    // Buttons count on release: down in the previous read, up in this one.
    bool Clicked(ControllerButton button) const {
        return readOk && (previousButtons & button) != 0 && (buttons & button) == 0;
    }
};

}  // namespace KST::Calibration
