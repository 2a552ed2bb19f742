#pragma once

#include <vector>

#include "tool/stages/page_parts.h"
#include "tool/stages/stage.h"

namespace KST {

// The extrinsic alignment: which device carries the camera, then the points
// where the headset (or, headset-relative, the right controller) is aligned
// with the targets drawn on the picture, and the solved pose.
class ExtrinsicStage : public Stage {
  public:
    explicit ExtrinsicStage(const StageContext& context) : c_(context), parts_(context) {}

    CameraMode Mode() const override { return kModeExtrinsics; }
    const char* Name() const override { return "extrinsics"; }
    const std::vector<int32_t>& Pages() const override;
    bool Enter() override;
    StepReports Step(const CameraFrame* frame, TrackingReader& tracking) override;
    bool Picture(const CameraFrame& frame, cv::Mat* out, cv::Size shown) override;
    bool DrawsOverlay(int32_t page) const override;
    void Overlay(OverlayCanvas& canvas) override;
    void Page(int32_t page) override;
    bool HasBack(int32_t page) const override { return page == kPageDeviceChoice || page == kPageExtrinsicSampling; }
    void Back(int32_t page) override;

  private:
    void PageDeviceChoice();
    void PageSampling();
    // The points are being taken (not the device choice, nor the results).
    bool Sampling() const;

    const StageContext& c_;
    PageParts parts_;
};

}  // namespace KST
