/*
 * Shared panel pieces for the stage pages: progress bars, the camera model's tangent and
 * distortion values, and the two save buttons with their result windows. Each save button keeps
 * its window's open state and last result in the panel state, so a result window stays across
 * frames until the user closes it. PlaceResultWindow stacks these windows by slot beside the
 * panel.
 */
#include "tool/stages/page_parts.h"

#include <imgui.h>

#include <algorithm>
#include <sstream>
#include <utility>

namespace KST {

// Indexed by the panel's device choice.
const char* const kDeviceLabels[4] = {"VR object", "Left Pallo", "Right Pallo", "Static Camera"};

namespace {

// Distortion entry i, 0 where the lens model has fewer entries.
float DistortionAt(const cv::Mat& coeffs, int index) {
    // Only a double matrix is read; an empty matrix, another depth or an index past the end gives
    // 0.
    if (coeffs.empty() || index >= static_cast<int>(coeffs.total()) || coeffs.depth() != CV_64F) {
        return 0.0f;
    }
    return static_cast<float>(coeffs.ptr<double>()[index]);
}

}  // namespace

// The save-result windows sit beside the panel, over the camera image, one
// below the other: never over the panel's sliders. The panel never comes to
// the front (see ToolPanels::BuildPanel), and a window opened by a press takes
// the focus.
void PlaceResultWindow(const ViewState& view, int32_t slot, float width, bool justOpened) {
    // A scale of zero or below counts as 1.
    const float scale = view.dpiScale > 0.0f ? view.dpiScale : 1.0f;
    const float margin = 10.0f * scale;
    const float height = 100.0f * scale;
    // Slot 0 is the runtime save and slot 1 the file save, each slot 110 scaled px lower; at scale
    // 1, slot 1 sits at y 120. ImGuiCond_Appearing applies the position only when the window
    // appears, so the user can move it afterwards.
    ImGui::SetNextWindowPos(
        ImVec2(static_cast<float>(view.panelWidth) + margin, margin + static_cast<float>(slot) * (height + margin)),
        ImGuiCond_Appearing);
    // As wide as asked, but within the window beside the panel.
    const float room = static_cast<float>(view.windowWidth - view.panelWidth) - 2.0f * margin;
    // For example, a 1280 window, a 400 panel and scale 1 leave 860 of room, so a width of 800
    // fits; with no room at all, the asked width is used.
    ImGui::SetNextWindowSize(ImVec2(room > 0.0f ? std::min(width * scale, room) : width * scale, height),
                             ImGuiCond_Appearing);
    if (justOpened) {
        ImGui::SetNextWindowFocus();
    }
}

void PageParts::ProgressLine(int32_t index, int32_t count) {
    std::ostringstream overlay;
    overlay << index << "/" << count;
    // The bar fills by index over count and shows "index/count" on it.
    c_.ui.ProgressBar(static_cast<float>(index) / static_cast<float>(count), overlay.str().c_str());
}

void PageParts::TangentValues(bool paired) {
    const CameraModel& camera = c_.engines.camera;
    PanelUi& ui = c_.ui;
    ui.Value("Camera FOV UpTan", camera.upTan);
    // Paired puts up and down on one line, and left and right on the next.
    if (paired) {
        ui.SameLine();
    }
    ui.Value("Camera FOV DownTan", camera.downTan);
    ui.Value("Camera FOV LeftTan", camera.leftTan);
    if (paired) {
        ui.SameLine();
    }
    ui.Value("Camera FOV RightTan", camera.rightTan);
}

void PageParts::DistortionValues(const char* const labels[5]) {
    PanelUi& ui = c_.ui;
    ui.PushItemWidth(200.0f);
    for (int i = 0; i < 5; ++i) {
        if (i > 0) {
            ui.SameLine();
        }
        ui.Value(labels[i], DistortionAt(c_.engines.camera.distCoeffs, i));
    }
    ui.PopItemWidth();
}

// Returns whether anything was drawn: false only when there is no camera store and no reason to
// show.
bool PageParts::RuntimeSaveButton(const char* resultWindow, float width) {
    PanelUi& ui = c_.ui;
    const Tracking::BackendTraits& tracking = c_.data.tracking;
    if (!tracking.storesCamera) {
        // Where the tracking has no camera store, the button says why it is unavailable.
        if (tracking.noCameraStoreReason.empty()) {
            return false;
        }
        ImGui::BeginDisabled();
        ui.Button("Save Camera to KSTServer");
        ImGui::EndDisabled();
        ui.Text(tracking.noCameraStoreReason.c_str());
        return true;
    }
    PanelState& panel = c_.data.panel;
    const bool pressed = ui.Button("Save Camera to KSTServer");
    if (pressed) {
        panel.runtimeSaveWindowOpen = true;
        // The save runs once per press; its result is kept for the window drawn on later frames.
        panel.lastRuntimeSaveOk = c_.actions.SaveCameraToRuntime();
    }
    if (panel.runtimeSaveWindowOpen) {
        PlaceResultWindow(c_.data.view, 0, width, pressed);
        ImGui::Begin(resultWindow, &panel.runtimeSaveWindowOpen);
        ui.RecordWindow(resultWindow);
        ui.Text(panel.lastRuntimeSaveOk ? "Succeeded to save camera parameters to KSTServer."
                                        : "Failed to save camera parameters to KSTServer.");
        ImGui::End();
    }
    return true;
}

void PageParts::FileSaveButton() {
    PanelUi& ui = c_.ui;
    PanelState& panel = c_.data.panel;
    ExportButton();
    if (ui.Button("Save Camera to a File")) {
        const StageContext& c = c_;
        // The callback captures the context rather than this part, and sets the window flags only
        // when a path was chosen.
        c_.actions.ProfileFileQuestion().Ask(FileQuestion::Purpose::kSave, [&c](const std::string& path) {
            if (path.empty()) {
                return;  // cancelled: nothing written, nothing to report
            }
            PanelState& state = c.data.panel;
            state.fileSaveWindowOpen = true;
            state.fileSaveWindowJustOpened = true;
            state.lastFileSaveOk = c.actions.SaveCameraProfile(path);
        });
    }
    if (panel.fileSaveWindowOpen) {
        // std::exchange passes the just-opened flag once and clears it, so the window takes the
        // focus only on its first frame.
        PlaceResultWindow(c_.data.view, 1, 800.0f, std::exchange(panel.fileSaveWindowJustOpened, false));
        ImGui::Begin("Save Result", &panel.fileSaveWindowOpen);
        ui.RecordWindow("Save Result");
        ui.Text(panel.lastFileSaveOk ? "Succeeded to save camera parameters to a file."
                                     : "Failed to save camera parameters to a file.");
        // The error detail shows only after a failed save that recorded one.
        if (!panel.lastFileSaveOk && !panel.fileSaveError.empty()) {
            ui.Text(panel.fileSaveError.c_str());
        }
        ImGui::End();
    }
}

}  // namespace KST
