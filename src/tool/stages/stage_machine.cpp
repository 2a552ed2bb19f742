/*
 * Maps each panel page to one of five stages and acts as the PageFlow that every stage reaches
 * through the shared context, so every page change goes through Show or Begin here. The context is
 * built with this machine as its flow before the stages that keep a reference to it, and stages_
 * fixes the order in which StageOf searches them.
 */
#include "tool/stages/stage_machine.h"

#include <algorithm>

#include "kernel/debug_print.h"

namespace KST {

StageMachine::StageMachine(ToolData& data, PanelUi& ui, PanelActions& actions, CameraSource& capture,
                           CalibrationEngines engines, HeadsetBackend* headset, TrackingReader& tracking,
                           Calibration::LatencyMeasurement& latency)
    : context_{data, ui, actions, capture, engines, headset, tracking, *this},
      manual_(context_, latency),
      stages_{&start_, &intrinsic_, &extrinsic_, &manual_, &chroma_} {}

// Returns the first stage whose Pages lists the page; a page no stage lists falls back to the
// start stage, so Current always has a stage to return.
Stage& StageMachine::StageOf(int32_t page) {
    for (Stage* stage : stages_) {
        const std::vector<int32_t>& pages = stage->Pages();
        if (std::find(pages.begin(), pages.end(), page) != pages.end()) {
            return *stage;
        }
    }
    return start_;
}

// Current is read before and after the write so the change is logged only when the new page
// belongs to another stage.
void StageMachine::Show(int32_t page) {
    const Stage& from = Current();
    context_.data.panel.panelPage = page;
    const Stage& to = Current();
    if (&from != &to) {
        DebugPrint("Mode Change: %s -> %s", from.Name(), to.Name());
    }
}

// Enter runs on the stage that owns the target page before panelPage changes, so on failure the
// panel stays on its old page.
bool StageMachine::Begin(int32_t page) {
    if (!StageOf(page).Enter()) {
        return false;
    }
    Show(page);
    return true;
}

}  // namespace KST
