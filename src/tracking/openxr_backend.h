#pragma once

// Tracking from an OpenXR runtime through the Khronos loader: a session
// without a graphics binding (XR_MND_headless), the head from the VIEW space,
// the controllers' grip poses and buttons through one action set, a tracked
// object through XR_HTCX_vive_tracker_interaction, all in the STAGE space
// (LOCAL where there is none). When the runtime goes away the tool keeps
// running, says that tracking is lost, and connects again when one returns.

#include <memory>

#include "tracking/tracking_backend.h"

namespace KST::Tracking {

// Whether the loader finds an active runtime (it loads the runtime to ask).
bool OpenXrRuntimeActive();

std::unique_ptr<TrackingBackend> CreateOpenXrBackend();

}  // namespace KST::Tracking
