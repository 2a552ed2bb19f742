#pragma once

#include <string>
#include <vector>

#include "tool/tool_options.h"
#include "tool/tool_state.h"
#include "tracking/tracking_backend.h"

namespace KST {

// All of the tool's state, grouped by concern. The components that work on it
// (capture, calibration, panels, camera view) take the parts they need.
struct ToolData {
    ToolOptions options;
    // What the tracking chosen at start-up is and offers; fixed from then on.
    Tracking::BackendTraits tracking;
    RuntimeSession runtime;
    ViewState view;
    CameraState camera;
    PanelState panel;
    ExternalCameraRecord externalCamera{};
    // The asset folder's marker file (the settings file sits beside it).
    std::string sceneFilePath;
};

}  // namespace KST
