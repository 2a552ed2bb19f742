#pragma once

// One connection to an OpenXR runtime: its instance, a headless session, the
// reference spaces and the action set. Opened whole or not at all; closed
// when the runtime goes away (the back-end opens a new one later).

#include <memory>
#include <string>

#include "calibration/controller_buttons.h"
#include "calibration/tracking_input.h"

namespace KST::Tracking {

enum class OpenOutcome {
    kOpened,
    kNoRuntime,    // the loader finds no active runtime
    kNoHeadless,   // the runtime offers no session without a graphics binding
    kUnsupported,  // the runtime lacks something else the tool needs
    kFailed,       // a call failed (the text says which)
};

// What the runtime's events asked for since the last poll.
enum class SessionHealth {
    kRunning,  // the session runs (or is on its way)
    kIdle,     // the session is not running: no tracking for now
    kEnding,   // the session is exiting or its loss is pending: close and connect again
    kGone,     // the runtime or the instance is lost: close and connect again
};

class OpenXrConnection {
  public:
    OpenXrConnection();
    ~OpenXrConnection();
    OpenXrConnection(const OpenXrConnection&) = delete;
    OpenXrConnection& operator=(const OpenXrConnection&) = delete;

    // Creates the instance, the session, its spaces and actions; on any
    // failure everything made so far is released and out_text says why.
    OpenOutcome Open(std::string* out_text);
    // Releases the session and the instance.
    void Close();
    // Takes the runtime's events (beginning and ending the session as it
    // asks) and, while the session runs, synchronises the actions.
    SessionHealth Poll(std::string* out_text);
    // Head, hands, tracked object and buttons at `seconds` on the monotonic
    // clock. `io_buttons->previousButtons` is kept.
    void Locate(double seconds, Calibration::RuntimeTracking* out_tracking, Calibration::ControllerButtons* io_buttons);
    // The runtime's name and version, e.g. "Monado(XRT) ... 24.0.0".
    const std::string& RuntimeName() const;
    bool OffersTracker() const;
    bool Focused() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// Whether the runtime the loader finds offers an instance extension; false
// without a runtime.
bool RuntimeOffersExtension(const char* name);

}  // namespace KST::Tracking
