#pragma once

#include <vector>

#include "calibration/intrinsic_painter.h"
#include "tool/session_compare_panel.h"
#include "tool/stages/page_parts.h"
#include "tool/stages/stage.h"

namespace KST {

// Why intrinsic calibration could not start (when `entering`), or its board
// search failed; nothing when all is well.
void ShowIntrinsicProblem(PanelUi& ui, const Calibration::IntrinsicCalibration& intrinsic, bool entering);

// The intrinsic calibration: the board held in the guide rectangles (and the
// views asked for beyond them), the solve, and its results.
class IntrinsicStage : public Stage {
  public:
    explicit IntrinsicStage(const StageContext& context) : c_(context), parts_(context) {}

    CameraMode Mode() const override { return kModeIntrinsics; }
    const char* Name() const override { return "intrinsics"; }
    const std::vector<int32_t>& Pages() const override;
    bool Enter() override;
    StepReports Step(const CameraFrame* frame, TrackingReader& tracking) override;
    bool Picture(const CameraFrame& frame, cv::Mat* out, cv::Size shown) override;
    void Page(int32_t page) override;
    bool HasBack(int32_t page) const override;
    void Back(int32_t page) override;

  private:
    void PageIntro();
    void PageSampling();
    void Results(bool stereo);
    // While the views are solved on the worker: how many, and that it runs.
    void SolvingNotice();

    const StageContext& c_;
    PageParts parts_;
    Calibration::IntrinsicPainter painter_;
    SessionComparePanel compare_;
};

}  // namespace KST
