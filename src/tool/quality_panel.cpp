#include "tool/quality_panel.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace KST {
namespace {

using Calibration::IntrinsicParameter;
using Calibration::IntrinsicQuality;

constexpr const char* kParameterNames[Calibration::kIntrinsicParameterCount] = {"fx", "fy", "cx", "cy", "D0",
                                                                                "D1", "D2", "D3", "D4"};
constexpr float kPlotHeight = 60.0f;

void ParameterLines(PanelUi& ui, const IntrinsicQuality& q) {
    for (int p = 0; p < Calibration::kIntrinsicParameterCount; ++p) {
        const auto parameter = static_cast<IntrinsicParameter>(p);
        const bool pixels = p <= Calibration::kCy;
        if (!q.hasDeviations) {
            ui.TextF(pixels ? "%s = %.2f" : "%s = %.5f", kParameterNames[p], q.values[p]);
        } else if (q.deviations[p] == 0.0) {
            ui.TextF(pixels ? "%s = %.2f (fixed)" : "%s = %.5f (fixed)", kParameterNames[p], q.values[p]);
        } else {
            ui.TextF(pixels ? "%s = %.2f \xC2\xB1 %.2f" : "%s = %.5f \xC2\xB1 %.5f", kParameterNames[p], q.values[p],
                     q.Interval95(parameter));
        }
    }
}

// One bar per view; the flagged ones listed under it with their buttons.
void ViewErrors(PanelUi& ui, const IntrinsicQuality& q, QualityPanelChoice* io_choice) {
    if (q.viewErrors.empty()) {
        return;
    }
    std::vector<float> errors(q.viewErrors.begin(), q.viewErrors.end());
    const float largest = *std::max_element(errors.begin(), errors.end());
    ui.Text("Reprojection error of each view (pixels)");
    ImGui::PlotHistogram("##view errors", errors.data(), static_cast<int>(errors.size()), 0, nullptr, 0.0f,
                         largest * 1.1f, ImVec2(ImGui::GetContentRegionAvail().x, kPlotHeight));
    for (size_t v = 0; v < q.flagged.size() && v < q.viewErrors.size(); ++v) {
        if (!q.flagged[v]) {
            continue;
        }
        const std::string line =
            "View " + std::to_string(v + 1) + " stands out: " + std::to_string(q.viewErrors[v]).substr(0, 4) + " px";
        ui.TextColored(PanelUi::kRed, line.c_str());
        // Back to its guide rectangle, or for a view beyond the guides to its outline.
        const std::string retake = "Re-take view " + std::to_string(v + 1);
        const std::string drop = "Drop view " + std::to_string(v + 1);
        if (ui.Button(retake.c_str())) {
            io_choice->retakeView = static_cast<int32_t>(v);
        }
        ui.SameLine();
        if (ui.Button(drop.c_str())) {
            io_choice->dropView = static_cast<int32_t>(v);
        }
    }
}

}  // namespace

QualityPanelChoice DrawIntrinsicQuality(PanelUi& ui, const IntrinsicQuality& quality) {
    QualityPanelChoice choice;
    ui.Text(quality.hasDeviations ? "Calibration with 95 % intervals" : "Calibration");
    ParameterLines(ui, quality);
    ImGui::PushTextWrapPos(0.0f);  // the verdict is longer than the panel is wide
    ui.TextColored(quality.WellKnown() && quality.FlaggedCount() == 0 ? PanelUi::kGreen : PanelUi::kRed,
                   Calibration::QualityVerdict(quality).c_str());
    if (quality.moreViewsWanted) {
        ui.TextColored(PanelUi::kRed, "More views wanted: hold the board on the outline drawn on the image.");
    } else if (quality.extraViews > 0) {
        ui.TextF("%d views beyond the guide rectangles.", quality.extraViews);
    }
    ImGui::PopTextWrapPos();
    ViewErrors(ui, quality, &choice);
    return choice;
}

int32_t DrawPoseQuality(PanelUi& ui, const Calibration::PoseQuality& quality) {
    int32_t retake = -1;
    ui.TextF("Camera position known to \xC2\xB1%.1f mm, orientation to \xC2\xB1%.2f deg (95 %%).", quality.positionMm,
             quality.orientationDeg);
    for (size_t i = 0; i < quality.points.size(); ++i) {
        const Calibration::AlignmentPointQuality& p = quality.points[i];
        char line[120];
        std::snprintf(line, sizeof(line), "Point %zu: %.1f px, %.1f mm%s", i + 1, p.reprojectionPixels, p.residualMm,
                      p.outlier ? " - left out" : "");
        if (!p.outlier) {
            ui.Text(line);
            continue;
        }
        ui.TextColored(PanelUi::kRed, line);
        ui.SameLine();
        const std::string label = "Re-take point " + std::to_string(i + 1);
        if (ui.Button(label.c_str())) {
            retake = static_cast<int32_t>(i);
        }
    }
    return retake;
}

}  // namespace KST
