#pragma once

#include <vector>

#include "calibration/latency_measurement.h"
#include "calibration/manual_extrinsics.h"
#include "tool/slider_range.h"
#include "tool/stages/page_parts.h"
#include "tool/stages/stage.h"

namespace KST {

// The camera's view and the controllers to draw over the picture in manual
// adjustment, from the pose history's delayed poses.
Calibration::ManualView ManualOverlayOf(const Calibration::ExtrinsicCalibration& extrinsic,
                                        const Calibration::PoseHistory& history,
                                        const Calibration::HeadsetTracking& headset);

// The manual adjustment of a calibrated camera (and a loaded profile's page):
// the pose by hand, the latency (set or measured), the controllers drawn over
// the picture, and the saves.
class ManualStage : public Stage {
  public:
    ManualStage(const StageContext& context, Calibration::LatencyMeasurement& latency)
        : c_(context), parts_(context), latency_(latency) {}

    CameraMode Mode() const override { return kModeManualExtrinsics; }
    const char* Name() const override { return "manual"; }
    const std::vector<int32_t>& Pages() const override;
    StepReports Step(const CameraFrame* frame, TrackingReader& tracking) override;
    bool DrawsOverlay(int32_t) const override { return true; }
    void Overlay(OverlayCanvas& canvas) override;
    void Page(int32_t page) override;
    bool HasBack(int32_t page) const override { return page == kPageManualAdjust || page == kPageLoadedProfile; }
    void Back(int32_t page) override;

  private:
    void PageManualAdjust();
    void PageLoadedProfile();
    // The loaded profile's own record of its calibration's quality.
    void StoredQualityLines();
    void ApplyManualSliders();
    // "Measure latency" with its result and trajectory plots.
    void LatencyMeasurementSection();
    // The right-hand controller and the camera in tracking space, as the
    // overlay places them, for a running latency measurement.
    void RecordControllerForLatency(const Calibration::ExtrinsicsFrameContext& context);
    void LatencyStep(const CameraFrame* frame);
    void OpenChromaKey(bool fromProfile);

    const StageContext& c_;
    PageParts parts_;
    Calibration::LatencyMeasurement& latency_;
    SliderRanges sliderRanges_;
};

}  // namespace KST
