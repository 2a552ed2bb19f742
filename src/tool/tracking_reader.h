#pragma once

#include <cstdint>
#include <memory>

#include "calibration/controller_buttons.h"
#include "calibration/extrinsic_calibration.h"
#include "tracking/tracking_backend.h"

namespace KST {

// Reads this pass's tracking for the calibration steps from the back-end
// chosen at start-up, which it owns. Keeps the buttons of the last read, so
// that a click (down, then up) is seen, and the clicks made on passes without
// a frame until a frame's step takes them.
class TrackingReader {
  public:
    explicit TrackingReader(std::unique_ptr<Tracking::TrackingBackend> backend) : backend_(std::move(backend)) {}

    // The back-end chosen at start-up replaces the one the tool was built with.
    void Use(std::unique_ptr<Tracking::TrackingBackend> backend) { backend_ = std::move(backend); }
    const Tracking::BackendTraits& Traits() const { return backend_->Traits(); }
    Tracking::TrackingBackend& Backend() { return *backend_; }
    const Tracking::TrackingBackend& Backend() const { return *backend_; }

    // The controller buttons alone.
    Calibration::ControllerButtons ReadButtons();
    // The tracked devices and the buttons.
    Calibration::ExtrinsicsFrameContext Read(bool extrinsicsMode);
    // The devices' poses at an earlier moment (a frame's exposure) replace
    // the newest ones, where the runtime keeps a history.
    void UsePosesAt(double time, Calibration::ExtrinsicsFrameContext* io_context);
    // A pass without a frame: keeps its clicks for the next frame's step.
    void LatchClicks(const Calibration::ControllerButtons& buttons);
    // Hands the clicks kept since the last frame to this frame's step (a click
    // counts on release: down before, up now).
    void ApplyLatchedClicks(Calibration::ControllerButtons* io_buttons);
    // The headset link's events were used by a step: they are not seen again.
    void ConsumeEvents() { backend_->ConsumeEvents(); }
    // The headset link's latest poses (empty with other tracking).
    Calibration::HeadsetTracking Headset() const;
    // The clock frames and tracking samples are stamped with (seconds).
    double Now() const { return backend_->Now(); }

  private:
    std::unique_ptr<Tracking::TrackingBackend> backend_;
    uint32_t previousButtons_ = 0;
    uint32_t latchedClicks_ = 0;
};

}  // namespace KST
