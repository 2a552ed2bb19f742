#pragma once

// The tracking back-ends over the tool's own interfaces: the kst_ runtime
// (RuntimeApi) and a standalone headset's link (HeadsetBackend). OpenXR's is
// in src/tracking.

#include <memory>

#include "tool/runtime_api.h"
#include "tool/tool_backends.h"
#include "tool/tool_state.h"
#include "tracking/tracking_backend.h"

namespace KST {

// Reads the runtime's session as `session` holds it when each call is made
// (the tool creates the session after choosing the back-end).
std::unique_ptr<Tracking::TrackingBackend> CreateKstTracking(RuntimeApi& runtime, const RuntimeSession& session);

// The link must outlive the back-end; it is connected by the tool.
std::unique_ptr<Tracking::TrackingBackend> CreateHeadsetLinkTracking(HeadsetBackend& headset);

}  // namespace KST
