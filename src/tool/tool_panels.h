#pragma once

#include <string>
#include <utility>

#include "tool/calibration_engines.h"
#include "tool/camera_source.h"
#include "tool/panel_actions.h"
#include "tool/panel_ui.h"
#include "tool/slider_range.h"
#include "tool/tool_backends.h"
#include "tool/tool_data.h"
#include "tool/stages/stage_machine.h"

namespace KST {

// The tool panel "Settings Window": one page at a time, rebuilt every frame.
class ToolPanels {
  public:
    ToolPanels(ToolData& data_, PanelUi& ui_, PanelActions& actions_, CameraSource& capture_,
               CalibrationEngines engines, StageMachine& stages);

    // Builds this frame's panel (the panel library's frame must be started).
    void BuildPanel();
    // This pass's step reports under the page: the device messages in red,
    // and the outcome of an intrinsic calibration that ran in the log.
    void ShowStepReports(const StepReports& reports);

    // The user dragged the panel's edge since the last call: the window's
    // layout is to follow.
    bool TakePanelDragged() { return std::exchange(panelDragged_, false); }

  private:
    // Left edge and height fixed to the window; the width as laid out, or as dragged.
    void PlacePanel();
    void TakePanelWidth();
    // A question for a file runs: its page (the built-in browser, or a note
    // that the chooser's window asks) instead of the page; false when none runs.
    bool FileQuestionPage();
    // file_browser_page.cpp
    void PageFileBrowser(FileQuestion& question);
    // panel_navigation.cpp
    // Under every page: Back (where its stage offers it) and Quit.
    void PageFooter();
    // "Mirror picture": the one mirror setting, explained, saved for the next start.
    void MirrorSetting();
    void KeyHelpOverlay();
    // The frame-rate and latency readout over the camera view.
    void CameraReadout();


    ToolData& data_;
    PanelUi& ui_;
    PanelActions& actions_;
    CameraSource& capture_;
    CalibrationEngines engines_;
    StageMachine& stages_;
    int32_t placedWidth_ = -1;
    bool panelDragged_ = false;
};

}  // namespace KST
