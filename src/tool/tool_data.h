#pragma once

#include <string>
#include <vector>

#include "tool/tool_options.h"
#include "tool/tool_state.h"

namespace KST {

// All of the tool's state, grouped by concern. The components that work on it
// (capture, calibration, panels, camera view) take the parts they need.
struct ToolData {
    ToolOptions options;
    RuntimeSession runtime;
    ViewState view;
    CameraState camera;
    PanelState panel;
    CameraMode mode = kModeStart;
    ExternalCameraRecord externalCamera{};
    // The asset folder's marker file (the settings file sits beside it).
    std::string sceneFilePath;
};

}  // namespace KST
