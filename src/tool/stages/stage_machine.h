#pragma once

#include <array>
#include <cstdint>

#include "tool/stages/chroma_stage.h"
#include "tool/stages/extrinsic_stage.h"
#include "tool/stages/intrinsic_stage.h"
#include "tool/stages/manual_stage.h"
#include "tool/stages/start_stage.h"

namespace KST {

// The tool's one state machine: the page shown (PanelState::panelPage), and
// with it the stage that owns the page, whose step, picture and overlays run
// on each pass. Adding a page is adding it to its stage (Pages, Page, Back);
// adding a mode is adding a stage here.
class StageMachine : public PageFlow {
  public:
    StageMachine(ToolData& data, PanelUi& ui, PanelActions& actions, CameraSource& capture,
                 CalibrationEngines engines, HeadsetBackend* headset, TrackingReader& tracking,
                 Calibration::LatencyMeasurement& latency);
    StageMachine(const StageMachine&) = delete;
    StageMachine& operator=(const StageMachine&) = delete;

    // The stage of the page shown (the start for a page no stage has).
    Stage& Current() { return StageOf(context_.data.panel.panelPage); }
    const Stage& Current() const { return const_cast<StageMachine*>(this)->Current(); }
    int32_t Page() const { return context_.data.panel.panelPage; }

    void Show(int32_t page) override;
    bool Begin(int32_t page) override;

    // The shown page, its Back, and Back itself.
    void BuildPage() { Current().Page(Page()); }
    bool HasBack() const { return Current().HasBack(Page()); }
    void Back() { Current().Back(Page()); }

  private:
    Stage& StageOf(int32_t page);

    StageContext context_;
    StartStage start_{context_};
    IntrinsicStage intrinsic_{context_};
    ExtrinsicStage extrinsic_{context_};
    ManualStage manual_;
    ChromaStage chroma_{context_};
    std::array<Stage*, 5> stages_;
};

}  // namespace KST
