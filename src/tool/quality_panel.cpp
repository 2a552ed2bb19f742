/*
 * Draws the calibration quality panels through PanelUi and ImGui, and returns what the user
 * pressed instead of acting on it. DrawIntrinsicQuality prints the parameter lines, then the
 * verdict and the view-count notes, then the per-view error bars with Re-take and Drop buttons.
 * The caller keeps the chosen bar in io_chosenView across frames. A click on a bar sets or clears
 * it, and pressing either button clears it. DrawPoseQuality lists each alignment point and offers
 * a re-take for each outlier.
 */
#include "tool/quality_panel.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace KST {
namespace {

using Calibration::IntrinsicParameter;
using Calibration::IntrinsicQuality;

// Indexed by the parameter's number, so the order must follow the IntrinsicParameter values.
constexpr const char* kParameterNames[Calibration::kIntrinsicParameterCount] = {"fx", "fy", "cx", "cy", "D0",
                                                                                "D1", "D2", "D3", "D4"};

// Prints one line per parameter. Parameters outside the model are skipped, fixed or dropped ones
// show their value and the reason, and estimated ones add their 95 % interval when deviations
// exist.
void ParameterLines(PanelUi& ui, const IntrinsicQuality& q) {
    using Calibration::ParameterState;
    for (int p = 0; p < Calibration::kIntrinsicParameterCount; ++p) {
        const auto parameter = static_cast<IntrinsicParameter>(p);
        // Parameters up to kCy are in pixels and print with two decimals; the rest print with
        // five.
        const bool pixels = p <= Calibration::kCy;
        // Why a value is not estimated, said in its line.
        switch (q.states[p]) {
            case ParameterState::kNotInModel:
                continue;
            case ParameterState::kFixedInSettings:
                ui.TextF(pixels ? "%s = %.2f (fixed in settings)" : "%s = %.5f (fixed in settings)",
                         kParameterNames[p], q.values[p]);
                continue;
            case ParameterState::kDropped:
                ui.TextF(pixels ? "%s = %.2f (dropped: not measurable from these views)"
                                : "%s = %.5f (dropped: not measurable from these views)",
                         kParameterNames[p], q.values[p]);
                continue;
            case ParameterState::kEstimated:
                break;
        }
        if (!q.hasDeviations) {
            ui.TextF(pixels ? "%s = %.2f" : "%s = %.5f", kParameterNames[p], q.values[p]);
        } else {
            ui.TextF(pixels ? "%s = %.2f \xC2\xB1 %.2f" : "%s = %.5f \xC2\xB1 %.5f", kParameterNames[p], q.values[p],
                     q.Interval95(parameter));
        }
    }
}

const ImU32 kBarColour = IM_COL32(150, 150, 150, 255);
const ImU32 kFlaggedBarColour = IM_COL32(230, 60, 60, 255);
const ImU32 kChosenBarColour = IM_COL32(240, 200, 40, 255);
const ImU32 kAxisColour = IM_COL32(200, 200, 200, 255);

// The views' errors as bars numbered from 1, with the error scale beside
// them; a click on a bar chooses its view. Returns the view clicked, or -1.
int32_t ErrorBars(PanelUi& ui, const IntrinsicQuality& q, int32_t chosenView) {
    // Needs a non-empty viewErrors, since max_element would otherwise return end; ViewErrors
    // returns early on empty.
    const float largest = *std::max_element(q.viewErrors.begin(), q.viewErrors.end());
    // The scale top sits 10 % above the largest error, e.g. 2.0 gives 2.20. All-zero errors use 1
    // so the division at the bar height never divides by zero.
    const float top = largest > 0.0f ? largest * 1.1f : 1.0f;
    char topLabel[32];
    std::snprintf(topLabel, sizeof(topLabel), "%.2f", top);
    const ImGuiStyle& style = ImGui::GetStyle();
    const float line = ImGui::GetTextLineHeight();
    // The axis column is as wide as the top label plus spacing, and the bars start to its right.
    const float axis = ImGui::CalcTextSize(topLabel).x + style.ItemInnerSpacing.x;
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float height = line * 4.0f;
    const float plotLeft = origin.x + axis;
    const float views = static_cast<float>(q.viewErrors.size());
    // The remaining width is shared among the views, at least 2 px each; e.g. 400 px for 50 views
    // gives 8 px bars.
    const float barWidth = std::max(2.0f, (ImGui::GetContentRegionAvail().x - axis) / views);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddText(origin, kAxisColour, topLabel);
    draw->AddText(
        ImVec2(origin.x + axis - ImGui::CalcTextSize("0").x - style.ItemInnerSpacing.x, origin.y + height - line),
        kAxisColour, "0");
    draw->AddLine(ImVec2(plotLeft - 1.0f, origin.y), ImVec2(plotLeft - 1.0f, origin.y + height), kAxisColour);
    // Numbers under the bars, as many as fit side by side.
    const float numberWidth = ImGui::CalcTextSize("00").x + style.ItemInnerSpacing.x;
    // Labels only every n-th bar so numbers don't overlap; e.g. 20 px labels on 8 px bars give
    // ceil(2.5) = 3, labelling views 1, 4, 7 and so on.
    const size_t every = static_cast<size_t>(std::max(1.0f, std::ceil(numberWidth / barWidth)));
    int32_t clicked = -1;
    for (size_t v = 0; v < q.viewErrors.size(); ++v) {
        const float x = plotLeft + static_cast<float>(v) * barWidth;
        ImGui::SetCursorScreenPos(ImVec2(x, origin.y));
        const std::string label = "View " + std::to_string(v + 1);
        // The invisible button supplies the click and the hover for the bar. Its view number keeps
        // each ID distinct, and the one pixel less leaves a gap between bars.
        if (ui.InvisibleButton(label.c_str(), ImVec2(std::max(1.0f, barWidth - 1.0f), height))) {
            clicked = static_cast<int32_t>(v);
        }
        if (ImGui::IsItemHovered()) {
            ImGui::SetTooltip("View %zu: %.2f px", v + 1, q.viewErrors[v]);
        }
        // flagged may be shorter than viewErrors; views past its end count as unflagged.
        const bool flagged = v < q.flagged.size() && q.flagged[v];
        // The chosen colour wins over the flagged one.
        const ImU32 colour = static_cast<int32_t>(v) == chosenView ? kChosenBarColour
                             : flagged                             ? kFlaggedBarColour
                                                                   : kBarColour;
        // The bar's height is error / top of the plot; e.g. 1.1 px against a top of 2.2 fills
        // half.
        const float barTop = origin.y + height * (1.0f - q.viewErrors[v] / top);
        draw->AddRectFilled(ImVec2(x, barTop), ImVec2(x + std::max(1.0f, barWidth - 1.0f), origin.y + height), colour);
        if (v % every == 0) {
            const std::string number = std::to_string(v + 1);
            const float numberX = x + (barWidth - ImGui::CalcTextSize(number.c_str()).x) * 0.5f;
            draw->AddText(ImVec2(numberX, origin.y + height + 1.0f), kAxisColour, number.c_str());
        }
    }
    // Moves the cursor below the number row. The empty Dummy item then makes the layout account
    // for what was drawn straight onto the draw list.
    ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + height + line + style.ItemSpacing.y));
    ImGui::Dummy(ImVec2(0.0f, 0.0f));
    return clicked;
}

// Re-take and Drop for one view.
void ViewButtons(PanelUi& ui, size_t view, QualityPanelChoice* io_choice) {
    // Back to its guide rectangle, or for a view beyond the guides to its outline.
    const std::string retake = "Re-take view " + std::to_string(view + 1);
    const std::string drop = "Drop view " + std::to_string(view + 1);
    // If several views' buttons are pressed in one frame, the last one drawn wins.
    if (ui.Button(retake.c_str())) {
        io_choice->retakeView = static_cast<int32_t>(view);
    }
    ui.SameLine();
    if (ui.Button(drop.c_str())) {
        io_choice->dropView = static_cast<int32_t>(view);
    }
}

// The bars, then the chosen view and the flagged ones, each with its buttons.
void ViewErrors(PanelUi& ui, const IntrinsicQuality& q, int32_t* io_chosenView, QualityPanelChoice* io_choice) {
    if (q.viewErrors.empty()) {
        return;
    }
    ui.Text("Reprojection error of each view (pixels); click a bar to re-take or drop its view");
    const int32_t clicked = ErrorBars(ui, q, *io_chosenView);
    // Clicking the already chosen bar again clears the choice.
    if (clicked >= 0) {
        *io_chosenView = clicked == *io_chosenView ? -1 : clicked;
    }
    // With -1 the cast gives the largest size_t, so the size checks below fail for it as well.
    const size_t chosen = static_cast<size_t>(*io_chosenView);
    const bool chosenFlagged = chosen < q.flagged.size() && q.flagged[chosen];
    // A flagged chosen view is skipped here because the loop below already shows it with its
    // buttons, which avoids duplicate button IDs.
    if (*io_chosenView >= 0 && chosen < q.viewErrors.size() && !chosenFlagged) {
        ui.TextF("View %zu: %.2f px", chosen + 1, q.viewErrors[chosen]);
        ViewButtons(ui, chosen, io_choice);
    }
    // Bounded by both vectors, since they may differ in length.
    for (size_t v = 0; v < q.flagged.size() && v < q.viewErrors.size(); ++v) {
        if (!q.flagged[v]) {
            continue;
        }
        char line[96];
        std::snprintf(line, sizeof(line), "View %zu stands out: %.2f px", v + 1, q.viewErrors[v]);
        ui.TextColored(PanelUi::kRed, line);
        ViewButtons(ui, v, io_choice);
    }
}

}  // namespace

QualityPanelChoice DrawIntrinsicQuality(PanelUi& ui, const IntrinsicQuality& quality, int32_t* io_chosenView) {
    QualityPanelChoice choice;
    ui.Text(quality.hasDeviations ? "Calibration with 95 % intervals" : "Calibration");
    ParameterLines(ui, quality);
    ImGui::PushTextWrapPos(0.0f);  // the verdict is longer than the panel is wide
    // Green only when the calibration is well known and no view is flagged.
    ui.TextColored(quality.WellKnown() && quality.FlaggedCount() == 0 ? PanelUi::kGreen : PanelUi::kRed,
                   Calibration::QualityVerdict(quality).c_str());
    // The more-views prompt replaces the extra-views count when both apply.
    if (quality.moreViewsWanted) {
        ui.TextColored(PanelUi::kRed, "More views wanted: hold the board on the outline drawn on the image.");
    } else if (quality.extraViews > 0) {
        ui.TextF("%d views beyond the guide rectangles.", quality.extraViews);
    }
    ImGui::PopTextWrapPos();
    ViewErrors(ui, quality, io_chosenView, &choice);
    // Any press clears the chosen bar, so its buttons don't stay up for a view that is about to
    // change.
    if (choice.retakeView >= 0 || choice.dropView >= 0) {
        *io_chosenView = -1;
    }
    return choice;
}

int32_t DrawPoseQuality(PanelUi& ui, const Calibration::PoseQuality& quality) {
    int32_t retake = -1;
    ui.TextF("Camera position known to \xC2\xB1%.1f mm, orientation to \xC2\xB1%.2f deg (95 %%).", quality.positionMm,
             quality.orientationDeg);
    for (size_t i = 0; i < quality.points.size(); ++i) {
        const Calibration::AlignmentPointQuality& p = quality.points[i];
        char line[120];
        // snprintf truncates the line to 119 characters.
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
            // When several outliers' buttons are pressed, only the last index is returned.
            retake = static_cast<int32_t>(i);
        }
    }
    return retake;
}

}  // namespace KST
