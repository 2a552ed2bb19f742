/*
 * Turns the --tracking word and what the machine offers into one tracking back-end.
 * ParseTrackingChoice reads the word. ProbeAvailability looks for the kst_ runtime library and
 * then for an OpenXR runtime. DecideBackend combines both with whether a headset link was asked
 * for, and returns either a back-end kind or a message for the user.
 */
#include "tracking/backend_choice.h"

#include "runtime/runtime_library_finder.h"
#include "tracking/openxr_backend.h"

namespace KST::Tracking {

// On an unknown word, out_choice is left as it was.
bool ParseTrackingChoice(const std::string& word, TrackingChoice* out_choice) {
    if (word == "auto") {
        *out_choice = TrackingChoice::kAuto;
    } else if (word == "kst") {
        *out_choice = TrackingChoice::kKst;
    } else if (word == "openxr") {
        *out_choice = TrackingChoice::kOpenXr;
    } else {
        return false;
    }
    return true;
}

BackendDecision DecideBackend(TrackingChoice choice, bool headsetLinkAsked, const Availability& available) {
    BackendDecision decision;
    // A headset link outranks everything else, but only auto gives way to it; an explicit kst or
    // openxr together with a link is an error.
    if (headsetLinkAsked) {
        if (choice == TrackingChoice::kAuto) {
            decision.ok = true;
            decision.kind = BackendKind::kHeadsetLink;
        } else {
            decision.error =
                "tarsa_ip= calibrates for a standalone headset over its link; it cannot be combined "
                "with --tracking=kst or --tracking=openxr.";
        }
        return decision;
    }
    // Explicit choices ignore availability, so kst or openxr is taken even when nothing was found.
    switch (choice) {
        case TrackingChoice::kKst:
            decision.ok = true;
            decision.kind = BackendKind::kKstRuntime;
            return decision;
        case TrackingChoice::kOpenXr:
            decision.ok = true;
            decision.kind = BackendKind::kOpenXr;
            return decision;
        case TrackingChoice::kAuto:
            break;
    }
    // auto prefers the kst_ runtime: when both are found, the result is kKstRuntime.
    if (available.kstRuntimeFound) {
        decision.ok = true;
        decision.kind = BackendKind::kKstRuntime;
    } else if (available.openXrRuntimeFound) {
        decision.ok = true;
        decision.kind = BackendKind::kOpenXr;
    } else {
        decision.error =
            "No tracking system was found. The tool reads tracking from the kst_ runtime (its library "
            "LibKSTRT64_1.so, looked for in $LIBKST_DLL_DIR and the system's library path) or from an OpenXR "
            "runtime (such as Monado or SteamVR; make one active, or name its manifest in XR_RUNTIME_JSON). "
            "Start one of them, or choose with --tracking=kst or --tracking=openxr.";
    }
    return decision;
}

Availability ProbeAvailability() {
    Availability available;
    std::string path;
    int32_t result = 0;
    // The library stays loaded: the shim opens the same file next, and a
    // runtime library's log channels must not be unloaded under the kernel.
    available.kstRuntimeFound = RuntimeShim::FindRuntimeLibrary(1, &path, &result) != nullptr;
    // The OpenXR loader, which loads a runtime to answer, is asked only when the kst_ runtime was
    // not found. Otherwise openXrRuntimeFound stays false, which DecideBackend never reads in that
    // case because kst_ wins.
    available.openXrRuntimeFound = !available.kstRuntimeFound && OpenXrRuntimeActive();
    return available;
}

}  // namespace KST::Tracking
