#pragma once

#include <cstdint>

#include "calibration/controller_buttons.h"
#include "calibration/extrinsic_calibration.h"
#include "tool/runtime_api.h"
#include "tool/tool_backends.h"

namespace KST {

// Reads this pass's tracking for the calibration steps: the runtime's devices
// and buttons in PC mode, the headset link's poses in Tarsa mode. Keeps the
// buttons of the last read, so that a click (down, then up) is seen, and the
// clicks made on passes without a frame until a frame's step takes them.
class TrackingReader {
  public:
    TrackingReader(RuntimeApi* runtime, HeadsetBackend* headset) : runtime_(runtime), headset_(headset) {}

    // The controller buttons alone (none in Tarsa mode).
    Calibration::ControllerButtons ReadButtons(bool tarsaMode, void* session);
    // The tracked devices and the buttons.
    Calibration::ExtrinsicsFrameContext Read(bool tarsaMode, void* session, bool extrinsicsMode);
    // A pass without a frame: keeps its clicks for the next frame's step.
    void LatchClicks(const Calibration::ControllerButtons& buttons);
    // Hands the clicks kept since the last frame to this frame's step (a click
    // counts on release: down before, up now).
    void ApplyLatchedClicks(Calibration::ControllerButtons* io_buttons);
    // The headset link's events were used by a step: they are not seen again.
    void ConsumeHeadsetEvents();
    // The headset link's latest poses (empty without a link).
    Calibration::HeadsetTracking Headset() const;
    // The clock frames and tracking samples are stamped with (seconds).
    double Now(bool tarsaMode) const;

  private:
    RuntimeApi* runtime_;
    HeadsetBackend* headset_;
    uint32_t previousButtons_ = 0;
    uint32_t latchedClicks_ = 0;
};

}  // namespace KST
