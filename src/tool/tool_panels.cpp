#include "tool/tool_panels.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cmath>
#include <utility>

#include "kernel/debug_print.h"

namespace KST {

namespace {

constexpr const char* kSettingsWindow = "Settings Window";
constexpr const char* kOpeningCamera = "Opening the camera...";
constexpr const char* kCameraReadout = "Camera Readout";

}  // namespace

ToolPanels::ToolPanels(ToolData& d, PanelUi& u, PanelActions& a, CameraSource& c, CalibrationEngines engines,
                       StageMachine& stages)
    : data_(d), ui_(u), actions_(a), capture_(c), engines_(engines), stages_(stages) {}

void ToolPanels::BuildPanel() {
    ui_.BeginFrame();
    PanelState& panel = data_.panel;
    const bool fixedFlags = panel.panelPage == kPageChooseCamera || panel.panelPage == kPageCameraError ||
                            panel.panelPage == kPageChromaKey;
    PlacePanel();
    // The panel stays behind the windows opened over the image, even when
    // clicked; its right edge can be dragged (PlacePanel keeps the rest).
    ImGui::Begin(kSettingsWindow, nullptr,
                 ((fixedFlags ? kDefaultPanelWindowFlags : panel.panelWindowFlags) & ~ImGuiWindowFlags_NoResize) |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    TakePanelWidth();
    // Lines longer than the panel is wide wrap rather than run out of sight.
    ui_.BeginWrapAtSpaces();
    if (actions_.CameraIsOpening()) {
        // The page comes back with the outcome; the capture is busy until then.
        ui_.Text(kOpeningCamera);
        ui_.EndWrapAtSpaces();
        ImGui::End();
        return;
    }
    if (FileQuestionPage()) {
        ui_.EndWrapAtSpaces();
        ImGui::End();
        CameraReadout();
        return;
    }
    stages_.BuildPage();
    PageFooter();
    ui_.EndWrapAtSpaces();
    ImGui::End();
    KeyHelpOverlay();
    capture_.DrawSettingsWindow();
    CameraReadout();
}

void ToolPanels::PlacePanel() {
    const ViewState& view = data_.view;
    const float scale = view.dpiScale > 0.0f ? view.dpiScale : 1.0f;
    const float width = static_cast<float>(view.panelWidth);
    const float height = static_cast<float>(view.windowHeight);
    // Narrower than this a page's buttons no longer fit; wider, the picture
    // beside it would have no room (PanelWidthFor).
    const float narrowest = std::min(width, kNarrowestPanelWidth * scale);
    const float widest = std::max(width, static_cast<float>(view.windowWidth) * 0.6f);
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSizeConstraints(ImVec2(narrowest, height), ImVec2(widest, height));
    if (view.panelWidth != placedWidth_) {
        // The layout moved the edge (a new window size or DPI): the panel follows.
        ImGui::SetNextWindowSize(ImVec2(width, height));
        placedWidth_ = view.panelWidth;
    }
}

void ToolPanels::TakePanelWidth() {
    const int32_t dragged = static_cast<int32_t>(std::lround(ImGui::GetWindowWidth()));
    if (dragged == placedWidth_) {
        return;
    }
    data_.view.panelWidthWanted = dragged;
    data_.view.panelWidth = dragged;
    placedWidth_ = dragged;
    panelDragged_ = true;
}

void ToolPanels::ShowStepReports(const StepReports& reports) {
    if (reports.intrinsics.calibrationRan) {
        DebugPrint("Intrinsic calibration %s.", reports.intrinsics.calibrationSucceeded ? "succeeded" : "failed");
    }
    for (const std::string& line : reports.devices.messages) {
        actions_.ShowStatusLine(line);
    }
}

bool ToolPanels::FileQuestionPage() {
    FileQuestion& question = actions_.ProfileFileQuestion();
    if (question.Deliver()) {
        data_.panel.chooserFailure = question.TakeFailure();
    }
    if (!question.Running()) {
        if (!data_.panel.chooserFailure.empty()) {
            ui_.TextColored(PanelUi::kRed, data_.panel.chooserFailure.c_str());
        }
        return false;
    }
    if (question.Browser() != nullptr) {
        PageFileBrowser(question);
    } else {
        // The chooser is a window of its own; the tool goes on drawing meanwhile.
        ui_.Text(question.Asking() == FileQuestion::Purpose::kExport
                     ? "Please choose the file to export to in the file chooser's window."
                     : "Please choose the camera file in the file chooser's window.");
    }
    return true;
}

void ToolPanels::CameraReadout() {
    const FrameFlow& flow = data_.camera.flow;
    const Rect2i& area = data_.view.imageArea;
    if ((flow.framesArrived == 0 && flow.framesShown == 0) || area.width <= 0 || area.height <= 0) {
        return;
    }
    // At the foot of the picture as far as the window shows it: the
    // instructions drawn into the picture run along its top, and the result
    // windows open there too.
    const int32_t shownBottom = std::min(area.y + area.height, data_.view.windowHeight);
    const float margin = 8.0f;
    ImGui::SetNextWindowPos(ImVec2(static_cast<float>(area.x) + margin, static_cast<float>(shownBottom) - margin),
                            ImGuiCond_Always, ImVec2(0.0f, 1.0f));
    ImGui::SetNextWindowBgAlpha(0.55f);
    char lines[2][160];
    std::snprintf(lines[0], sizeof lines[0], "%.1f fps received, %.1f fps shown, %llu dropped", flow.receivedPerSecond,
                  flow.shownPerSecond, static_cast<unsigned long long>(flow.framesDropped));
    if (flow.latencyMeasured) {
        std::snprintf(lines[1], sizeof lines[1], "Latency %d ms (measured %.1f +/- %.1f ms)",
                      engines_.history.LatencyMs(), flow.measuredLatencyMs, flow.measuredUncertaintyMs);
    } else {
        std::snprintf(lines[1], sizeof lines[1], "Latency %d ms (not measured)", engines_.history.LatencyMs());
    }
    // No wider than the picture: on a narrow picture (a high DPI in a small
    // window) the lines wrap rather than run past the window. Sized here from
    // this pass's lines, so that a line that wraps on one pass and not on the
    // next is never cut off for a pass.
    const ImGuiStyle& style = ImGui::GetStyle();
    const float wrap = std::max(static_cast<float>(area.width) - 2.0f * (margin + style.WindowPadding.x), 1.0f);
    ImVec2 size(0.0f, -style.ItemSpacing.y);
    for (const char* line : lines) {
        const ImVec2 text = ImGui::CalcTextSize(line, nullptr, false, wrap);
        size.x = std::max(size.x, text.x);
        size.y += text.y + style.ItemSpacing.y;
    }
    ImGui::SetNextWindowSize(ImVec2(size.x + 2.0f * style.WindowPadding.x, size.y + 2.0f * style.WindowPadding.y));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoInputs |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                                   ImGuiWindowFlags_NoNav;
    ImGui::Begin(kCameraReadout, nullptr, flags);
    ui_.RecordWindow(kCameraReadout);
    ImGui::PushTextWrapPos(style.WindowPadding.x + wrap);
    for (const char* line : lines) {
        ui_.Text(line);
    }
    ImGui::PopTextWrapPos();
    ImGui::End();
}

}  // namespace KST
