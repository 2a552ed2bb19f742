/*
 * Wraps an OpenXrConnection as a TrackingBackend that keeps running while runtimes come and go.
 * Poll drives it: while unconnected it retries Connect every two seconds. While connected it asks
 * for the session's health and drops the connection when the session ends or the runtime goes. It
 * also sets the status text and the running_ flag that Read and ReadAt check before locating
 * anything. Read locates at the present moment, and ReadAt at a past moment no more than half a
 * second back.
 */
#include "tracking/openxr_backend.h"

#include <openxr/openxr.h>

#include "common/monotonic_clock.h"
#include "kernel/debug_print.h"
#include "tracking/openxr_connection.h"

namespace KST::Tracking {

namespace {

// A runtime that is not there is looked for again at this pace, not on every
// pass: creating an instance loads the runtime.
constexpr double kReconnectIntervalSeconds = 2.0;
// Poses are asked at a frame's moment only this far back; older moments are
// beyond any runtime's history.
constexpr double kLongestLookBackSeconds = 0.5;

// storesCamera is false for every runtime. The tracked object is offered only when the runtime
// listed the tracker extension.
BackendTraits OpenXrTraits(bool trackerOffered) {
    BackendTraits traits;
    traits.kind = BackendKind::kOpenXr;
    traits.storesCamera = false;
    traits.noCameraStoreReason =
        "OpenXR has no store for an external camera: save the camera to a file and hand the profile on.";
    traits.offersTrackedObject = trackerOffered;
    if (!trackerOffered) {
        traits.noTrackedObjectReason =
            "The OpenXR runtime offers no tracked objects (XR_HTCX_vive_tracker_interaction).";
    }
    return traits;
}

class OpenXrBackend final : public TrackingBackend {
  public:
    // The tracker question is asked once, here, so a runtime that appears later with a different
    // offer does not change the traits. The first connection is tried at once rather than after
    // the two-second wait.
    OpenXrBackend() : traits_(OpenXrTraits(RuntimeOffersExtension(XR_HTCX_VIVE_TRACKER_INTERACTION_EXTENSION_NAME))) {
        Connect(MonotonicSeconds());
    }

    const BackendTraits& Traits() const override { return traits_; }

    void Poll() override {
        const double now = MonotonicSeconds();
        if (!connected_) {
            // Example: an attempt at 10.0 s leaves Poll idle until now reaches 12.0 s.
            if (now - lastAttempt_ >= kReconnectIntervalSeconds) {
                Connect(now);
            }
            return;
        }
        std::string text;
        const SessionHealth health = connection_.Poll(&text);
        // running_ is set on every poll before the branches below, so Read and ReadAt stop
        // locating as soon as the session leaves the running state.
        running_ = health == SessionHealth::kRunning;
        if (health == SessionHealth::kEnding || health == SessionHealth::kGone) {
            Drop(text, now);
        } else if (!running_) {
            status_ = {false, "Tracking lost: " + text};
        } else if (!connection_.Focused()) {
            status_ = {false, connection_.RuntimeName() + ": the session is not focused; buttons are not read."};
        } else {
            status_ = {true, "OpenXR: " + connection_.RuntimeName()};
        }
    }

    // Clearing runtime first means a skipped or failed Locate leaves no poses from an earlier
    // frame.
    void Read(Calibration::ExtrinsicsFrameContext* io_context) override {
        io_context->runtime = {};
        if (running_) {
            connection_.Locate(MonotonicSeconds(), &io_context->runtime, &io_context->buttons);
        } else {
            io_context->buttons.readOk = false;
        }
    }

    bool ReadAt(double time, Calibration::RuntimeTracking* out_tracking) override {
        const double now = MonotonicSeconds();
        // Example with now at 100.0: time 99.6 is read, while 99.4 (more than 0.5 s back) and
        // 100.2 (in the future) are refused.
        if (!running_ || time > now || now - time > kLongestLookBackSeconds) {
            return false;
        }
        Calibration::ControllerButtons unused;
        *out_tracking = {};
        connection_.Locate(time, out_tracking, &unused);
        // Locate sets hmdPresent only when the session runs and the time converts, so it also
        // serves as the success flag.
        return out_tracking->hmdPresent;
    }

    void ConsumeEvents() override {}
    double Now() const override { return MonotonicSeconds(); }
    // The tool outlives the runtime's sessions: an ending session is waited out.
    bool QuitRequested() override { return false; }
    ConnectionStatus Status() const override { return status_; }

  private:
    void Connect(double now) {
        lastAttempt_ = now;
        std::string text;
        const OpenOutcome outcome = connection_.Open(&text);
        // Every attempt leaves running_ false; only a later Poll that reports kRunning sets it.
        connected_ = outcome == OpenOutcome::kOpened;
        running_ = false;
        if (connected_) {
            DebugPrint("OpenXR: connected to %s", text.c_str());
            status_ = {false, "OpenXR: " + text + ": waiting for the session to start."};
            return;
        }
        // A failure is logged only when its text changes, so a runtime that stays away does not
        // add a log line every two seconds.
        if (text != lastFailure_) {
            DebugPrint("OpenXR: %s", text.c_str());
            lastFailure_ = text;
        }
        status_ = {false, "Tracking lost: " + text + " Looking for a runtime again every 2 s."};
    }

    void Drop(const std::string& why, double now) {
        DebugPrint("OpenXR: %s", why.c_str());
        connection_.Close();
        connected_ = false;
        running_ = false;
        // Setting lastAttempt_ to now makes the next Connect wait the full two seconds after the
        // drop.
        lastAttempt_ = now;
        status_ = {false, "Tracking lost: " + why + " Connecting again when a runtime is back."};
    }

    BackendTraits traits_;
    OpenXrConnection connection_;
    bool connected_ = false;
    bool running_ = false;
    double lastAttempt_ = 0.0;
    std::string lastFailure_;
    ConnectionStatus status_;
};

}  // namespace

bool OpenXrRuntimeActive() {
    uint32_t count = 0;
    return XR_SUCCEEDED(xrEnumerateInstanceExtensionProperties(nullptr, 0, &count, nullptr));
}

std::unique_ptr<TrackingBackend> CreateOpenXrBackend() { return std::make_unique<OpenXrBackend>(); }

}  // namespace KST::Tracking
