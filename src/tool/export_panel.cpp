// "Export...": beside the profile's save on the results, manual adjustment
// and chroma-key pages. It opens a window with the list of formats; its button
// asks for a file and writes the calibration in the chosen format.

#include <imgui.h>

#include "export/export_formats.h"
#include "tool/tool_panels.h"

namespace KST {

namespace {

constexpr const char* kExportWindow = "Export";

}  // namespace

void ToolPanels::ExportButton() {
    ExportPanelState& state = exportPanel_;
    const bool pressed = ui_.Button("Export...");
    if (pressed) {
        state.open = true;
        state.tried = false;
    }
    if (!state.open) {
        return;
    }
    PlaceResultWindow(data_.view, 2, 520.0f, pressed);
    ImGui::SetNextWindowSize(ImVec2(0.0f, 0.0f), ImGuiCond_Appearing);  // as tall as the list
    ImGui::Begin(kExportWindow, &state.open);
    ui_.RecordWindow(kExportWindow);
    const std::vector<Export::ExportFormatInfo>& formats = Export::ExportFormats();
    for (size_t i = 0; i < formats.size(); ++i) {
        ui_.RadioButton(formats[i].label, &state.format, static_cast<int32_t>(i));
    }
    if (ui_.Button("Export to a File")) {
        const size_t chosen =
            static_cast<size_t>(state.format) < formats.size() ? static_cast<size_t>(state.format) : 0;
        state.ok = actions_.ExportCalibration(formats[chosen].format, &state.message);
        state.tried = true;
    }
    if (state.tried) {
        ui_.TextColored(state.ok ? PanelUi::kGreen : PanelUi::kRed, state.message.c_str());
    }
    ImGui::End();
}

}  // namespace KST
