#pragma once

// Which tracking back-end the tool runs on: decided once at start-up from the
// command line and from what the machine offers.

#include <string>

#include "tracking/tracking_backend.h"

namespace KST::Tracking {

// "--tracking=auto|kst|openxr".
enum class TrackingChoice { kAuto, kKst, kOpenXr };

// False for any other word.
bool ParseTrackingChoice(const std::string& word, TrackingChoice* out_choice);

// What the machine offers, looked at once.
struct Availability {
    bool kstRuntimeFound = false;     // the kst_ runtime library can be loaded
    bool openXrRuntimeFound = false;  // the OpenXR loader finds an active runtime
};

struct BackendDecision {
    bool ok = false;
    BackendKind kind = BackendKind::kKstRuntime;
    std::string error;  // why none was chosen (for the message dialog)
};

// A standalone headset's address on the command line means its link. Else
// `kst` and `openxr` take that back-end as asked (an OpenXR runtime that is not
// running yet is waited for); `auto` takes the kst_ runtime when its library is
// found, else OpenXR when a runtime is active, else none, with a message
// naming both and how to get one.
BackendDecision DecideBackend(TrackingChoice choice, bool headsetLinkAsked, const Availability& available);

// The machine's answer, asked of the runtime library search and the OpenXR loader.
Availability ProbeAvailability();

}  // namespace KST::Tracking
