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

namespace KST {

// What the mode step of one pass reported.
struct StepReports {
    Calibration::IntrinsicsStepReport intrinsics;
    // The tracked-device messages and a quit request (the device checks', or
    // the runtime's).
    Calibration::TrackedDevicesStatus devices;
};

// The export window's state between frames.
struct ExportPanelState {
    bool open = false;
    int32_t format = 0;  // index into Export::ExportFormats()
    bool tried = false;
    bool ok = false;
    std::string message;
};

// The tool panel "Settings Window": one page at a time, rebuilt every frame.
class ToolPanels {
  public:
    ToolPanels(ToolData& data_, PanelUi& ui_, PanelActions& actions_, CameraSource& capture_,
               CalibrationEngines engines, HeadsetBackend* headset_);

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
    void PageStart();
    void PageChooseCamera();
    void PageCameraIdentity();
    void PageImageSize();
    void PageCameraSettings();
    // Why intrinsic calibration could not start, or its board search failed.
    void IntrinsicProblem(bool entering);
    void PageIntrinsicIntro();
    void PageIntrinsicSampling();
    void PageIntrinsicResults(bool stereo);
    // While the views are solved on the worker: how many, and that it runs.
    void SolvingNotice();
    void PageDeviceChoice();
    void PageExtrinsicSampling();
    void PageManualAdjust();
    void PageLoadedProfile();
    // The loaded profile's own record of its calibration's quality.
    void StoredQualityLines();
    void PageCameraError();
    void PageChromaKey();
    // A question for a file runs: its page (the built-in browser, or a note
    // that the chooser's window asks) instead of the page; false when none runs.
    bool FileQuestionPage();
    // file_browser_page.cpp
    void PageFileBrowser(FileQuestion& question);
    // The answer to "Load Camera file": the profile read and its camera opened.
    void LoadProfileFrom(const std::string& path);
    // panel_navigation.cpp
    bool PageHasBack() const;
    void GoBack();
    // Under every page: Back (where it makes sense) and Quit.
    void PageFooter();
    // The error page's ways on: Retry, another file, the start.
    void ErrorPageChoices();
    void KeyHelpOverlay();
    // Where the pages go once the chosen camera is open.
    int32_t NextPageAfterOpen() const;

    void ApplyManualSliders();
    // latency_panel.cpp
    void LatencyMeasurementSection();
    void CameraReadout();
    void TangentValues(bool paired = false);
    void DistortionValues(const char* const labels[5]);
    void ProgressLine(int32_t index, int32_t count);
    // False when nothing was shown (a tracking without a camera store and no reason to give).
    bool RuntimeSaveButton(const char* resultWindow, float width);
    void FileSaveButton();
    // export_panel.cpp: "Export..." and its window (format list, file, outcome).
    void ExportButton();
    // session_panel.cpp: "Save session...", the newest kept session copied elsewhere.
    void SaveSessionButton();
    void EnterExtrinsicsOrShowError(int32_t pageOnSuccess, bool flipOnSuccess);
    bool CameraReady() const;
    SamplingProgress Progress() const;

    ToolData& data_;
    PanelUi& ui_;
    PanelActions& actions_;
    CameraSource& capture_;
    CalibrationEngines engines_;
    HeadsetBackend* headset_;
    SliderRanges sliderRanges_;
    ExportPanelState exportPanel_;
    int32_t placedWidth_ = -1;
    bool panelDragged_ = false;
};

// Places a result window beside the panel, in row `slot`.
void PlaceResultWindow(const ViewState& view, int32_t slot, float width, bool justOpened);

}  // namespace KST
