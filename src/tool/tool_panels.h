#pragma once

#include <string>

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

  private:
    void PageStart();
    void PageChooseCamera();
    void PageCameraIdentity();
    void PageImageSize();
    void PageCameraSettings();
    void PageIntrinsicIntro();
    void PageIntrinsicSampling();
    void PageIntrinsicResults(bool stereo);
    void PageDeviceChoice();
    void PageExtrinsicSampling();
    void PageManualAdjust();
    void PageLoadedProfile();
    void PageCameraError();
    void PageChromaKey();

    void ApplyManualSliders();
    // latency_panel.cpp
    void LatencyMeasurementSection();
    void CameraReadout();
    void TangentValues(bool paired = false);
    void DistortionValues(const char* const labels[5]);
    void ProgressLine(int32_t index, int32_t count);
    void RuntimeSaveButton(const char* resultWindow, float width);
    void FileSaveButton();
    // export_panel.cpp: "Export..." and its window (format list, file, outcome).
    void ExportButton();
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
};

// Places a result window beside the panel, in row `slot`.
void PlaceResultWindow(const ViewState& view, int32_t slot, float width, bool justOpened);

}  // namespace KST
