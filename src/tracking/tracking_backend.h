#pragma once

// The one source of tracking the tool reads, chosen once at start-up: the
// kst_ runtime, the standalone headset's link, or an OpenXR runtime. Every
// back-end delivers, once per pass, time-stamped poses of the head, both
// controllers and the tracked object, the button clicks and the connection
// state, on the monotonic clock the camera's frames are stamped on.

#include <string>

#include "calibration/extrinsic_calibration.h"

namespace KST::Tracking {

enum class BackendKind { kKstRuntime, kHeadsetLink, kOpenXr };

// What a back-end is and offers; fixed for the tool's life.
struct BackendTraits {
    BackendKind kind = BackendKind::kKstRuntime;
    // The runtime keeps an external camera the tool can store ("Save Camera
    // to KSTServer"); otherwise the reason shown instead.
    bool storesCamera = false;
    std::string noCameraStoreReason;
    // A tracked object (a camera carried by a puck) can be chosen; otherwise
    // the reason shown beside the greyed-out choice.
    bool offersTrackedObject = false;
    std::string noTrackedObjectReason;
    // The poses come from a standalone headset's link: relative to the
    // headset's raw pose, taken by aligning the right controller with a
    // virtual one drawn into the image.
    bool headsetRelative = false;
};

// The link to the tracking system, as the panel shows it.
struct ConnectionStatus {
    bool ok = true;    // tracking flows; the line is shown in the normal colour
    std::string text;  // empty: nothing to show
};

class TrackingBackend {
  public:
    virtual ~TrackingBackend() = default;
    virtual const BackendTraits& Traits() const = 0;
    // Once per pass, before the reads: takes the runtime's events, the link's
    // frames, and reconnects at a modest rate when the runtime is gone.
    virtual void Poll() = 0;
    // This pass's tracking and buttons into io_context (the kst_ runtime's
    // and OpenXR's into `runtime`, the headset link's into `headset`);
    // `buttons.previousButtons` is kept.
    virtual void Read(Calibration::ExtrinsicsFrameContext* io_context) = 0;
    // The head and hands at an earlier moment (seconds on Now()'s clock), where
    // the runtime keeps a pose history; false where it does not.
    virtual bool ReadAt(double time, Calibration::RuntimeTracking* out_tracking) = 0;
    // The headset link's one-shot events were used by a step.
    virtual void ConsumeEvents() = 0;
    // The clock frames and samples are stamped on (seconds).
    virtual double Now() const = 0;
    // The runtime asks the application to end.
    virtual bool QuitRequested() = 0;
    virtual ConnectionStatus Status() const = 0;
};

}  // namespace KST::Tracking
