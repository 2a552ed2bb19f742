// The latency parts of the tool panel: "Measure latency" on the manual
// adjustment page with its result and trajectory plots, and the frame-rate and
// latency readout over the camera view.

#include <imgui.h>

#include <algorithm>
#include <vector>

#include "calibration/latency_measurement.h"
#include "tool/tool_panels.h"

namespace KST {
namespace {

// Light for what the camera saw, orange for the tracked prediction, grey for the plot's frame.
const ImU32 kObservedColour = IM_COL32(240, 240, 240, 255);
const ImU32 kPredictedColour = IM_COL32(255, 140, 0, 255);
const ImU32 kFrameColour = IM_COL32(110, 110, 110, 255);

// Draws what the camera saw (light) and the tracked positions projected into
// the picture (orange) along the image axis the object moved most on.
void TrajectoryPlot(const char* title, const std::vector<Calibration::LatencyPlotPoint>& plot, bool aligned) {
    ImGui::TextUnformatted(title);
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    // At least 120 pixels wide, with a height that scales with the global font scale.
    const ImVec2 size(std::max(120.0f, ImGui::GetContentRegionAvail().x), 70.0f * ImGui::GetIO().FontGlobalScale);
    // Dummy reserves the plot's space in the layout, so the next item goes below it.
    ImGui::Dummy(size);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRect(origin, ImVec2(origin.x + size.x, origin.y + size.y), kFrameColour);
    // With fewer than two points only the frame is drawn, since a polyline needs two.
    if (plot.size() < 2) {
        return;
    }
    // Both curves share one vertical range, taken from the observed values and the prediction
    // being shown.
    float low = plot.front().observed, high = low;
    for (const Calibration::LatencyPlotPoint& p : plot) {
        const float predicted = aligned ? p.predictedAfter : p.predictedBefore;
        low = std::min({low, p.observed, predicted});
        high = std::max({high, p.observed, predicted});
    }
    // A span of at least 1 and a duration of at least 1 ms keep the divisions finite when all
    // values or all times are equal.
    const float span = std::max(1.0f, high - low);
    const float duration = std::max(1e-3f, plot.back().time - plot.front().time);
    std::vector<ImVec2> observed, predicted;
    for (const Calibration::LatencyPlotPoint& p : plot) {
        const float x = origin.x + (p.time - plot.front().time) / duration * size.x;
        // Values map upwards with a 2-pixel margin: with size.y 70, low lands at origin.y + 68 and
        // high at origin.y + 2.
        auto y = [&](float v) { return origin.y + size.y - 2.0f - (v - low) / span * (size.y - 4.0f); };
        observed.emplace_back(x, y(p.observed));
        predicted.emplace_back(x, y(aligned ? p.predictedAfter : p.predictedBefore));
    }
    draw->AddPolyline(observed.data(), static_cast<int>(observed.size()), kObservedColour, 0, 1.5f);
    draw->AddPolyline(predicted.data(), static_cast<int>(predicted.size()), kPredictedColour, 0, 1.5f);
}

}  // namespace

void ToolPanels::LatencyMeasurementSection() {
    const Calibration::LatencyMeasurement* measurement = &engines_.latency;
    // The states are checked in order (recording, estimating, idle), and each branch returns, so
    // only one of them shows.
    if (measurement->Recording()) {
        const double elapsed = measurement->Elapsed(actions_.Now());
        ui_.Text("Wave the right controller briskly in front of the camera,");
        ui_.Text("keeping its coloured ball in view.");
        // The bar fills as the elapsed time nears kMaxRecordSeconds.
        ui_.ProgressBar(static_cast<float>(elapsed / Calibration::LatencyMeasurement::kMaxRecordSeconds), "Recording");
        ui_.TextF("Frames: %zu, controller seen in %zu", measurement->FramesSeen(), measurement->FramesFound());
        if (ui_.Button("Finish measuring")) {
            actions_.FinishLatencyMeasurement();
        }
        return;
    }
    if (measurement->Estimating()) {
        ui_.Text("Measuring the latency from the recording...");
        return;
    }
    if (ui_.Button("Measure latency")) {
        actions_.StartLatencyMeasurement();
        // Returning here keeps the old result from being drawn in the pass where recording begins.
        return;
    }
    if (!measurement->HasResult()) {
        return;
    }
    const Calibration::LatencyEstimate& result = measurement->Result();
    ui_.TextColored(result.ok ? PanelUi::kGreen : PanelUi::kRed, result.message.c_str());
    // The plots show only when the estimate carries trajectory points.
    if (!result.plot.empty()) {
        TrajectoryPlot("Before alignment (seen: light, tracked: orange)", result.plot, false);
        TrajectoryPlot("After alignment", result.plot, true);
    }
}

void ToolPanels::CameraReadout() {
    const FrameFlow& flow = data_.camera.flow;
    const Rect2i& area = data_.view.imageArea;
    // Nothing shows before any frame has arrived or been shown, or when the image area is empty.
    if ((flow.framesArrived == 0 && flow.framesShown == 0) || area.width <= 0 || area.height <= 0) {
        return;
    }
    // At the foot of the picture as far as the window shows it: the
    // instructions drawn into the picture run along its top, and the result
    // windows open there too.
    const int32_t shownBottom = std::min(area.y + area.height, data_.view.windowHeight);
    // The pivot (0,1) anchors the window's bottom-left corner 8 pixels in from the picture's left
    // edge and 8 above its shown bottom.
    ImGui::SetNextWindowPos(ImVec2(static_cast<float>(area.x) + 8.0f, static_cast<float>(shownBottom) - 8.0f),
                            ImGuiCond_Always, ImVec2(0.0f, 1.0f));
    ImGui::SetNextWindowBgAlpha(0.55f);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                   ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoSavedSettings |
                                   ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;
    ImGui::Begin("Camera Readout", nullptr, flags);
    // The dropped count is cast to match %llu, whatever size uint64_t has.
    ui_.TextF("%.1f fps received, %.1f fps shown, %llu dropped", flow.receivedPerSecond, flow.shownPerSecond,
              static_cast<unsigned long long>(flow.framesDropped));
    // The latency figure always comes from the history; the measured value and its uncertainty
    // appear only once latencyMeasured is set.
    if (flow.latencyMeasured) {
        ui_.TextF("Latency %d ms (measured %.1f +/- %.1f ms)", engines_.history.LatencyMs(), flow.measuredLatencyMs,
                  flow.measuredUncertaintyMs);
    } else {
        ui_.TextF("Latency %d ms (not measured)", engines_.history.LatencyMs());
    }
    ImGui::End();
}

}  // namespace KST
