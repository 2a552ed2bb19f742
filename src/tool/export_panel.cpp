// "Export...": beside the profile's save on the results, manual adjustment
// and chroma-key pages. It opens a window with the list of formats; its button
// asks for a file beside the passes (the panel's FileQuestion) and, once the
// user has chosen one, writes the calibration in the chosen format.

#include <imgui.h>

#include "export/export_formats.h"
#include "tool/stages/page_parts.h"

namespace KST {

namespace {

constexpr const char* kExportWindow = "Export";

// The name the chooser starts from: the format's own file name, else
// "camera" with the format's extension.
std::string SuggestedExportName(const Export::ExportFormatInfo& info) {
    return info.format == Export::ExportFormat::kExternalCameraCfg ? "externalcamera.cfg"
                                                                   : std::string("camera") + info.extension;
}

}  // namespace

void PageParts::ExportButton() {
    PanelUi& ui = c_.ui;
    ExportPanelState& state = c_.data.panel.exportPanel;
    const bool pressed = ui.Button("Export...");
    if (pressed) {
        state.open = true;
        state.tried = false;
    }
    if (!state.open) {
        return;
    }
    PlaceResultWindow(c_.data.view, 2, 520.0f, pressed);
    ImGui::SetNextWindowSize(ImVec2(0.0f, 0.0f), ImGuiCond_Appearing);  // as tall as the list
    ImGui::Begin(kExportWindow, &state.open);
    ui.RecordWindow(kExportWindow);
    const std::vector<Export::ExportFormatInfo>& formats = Export::ExportFormats();
    for (size_t i = 0; i < formats.size(); ++i) {
        ui.RadioButton(formats[i].label, &state.format, static_cast<int32_t>(i));
    }
    if (ui.Button("Export to a File")) {
        const size_t chosen =
            static_cast<size_t>(state.format) < formats.size() ? static_cast<size_t>(state.format) : 0;
        const Export::ExportFormat format = formats[chosen].format;
        state.tried = true;
        // A format that cannot say this result is refused before any file is asked for.
        state.ok = c_.actions.CanExport(format, &state.message);
        if (state.ok) {
            state.tried = false;
            const StageContext& c = c_;
            c_.actions.ProfileFileQuestion().Ask(
                FileQuestion::Purpose::kExport,
                [&c, format](const std::string& path) {
                    ExportPanelState& answered = c.data.panel.exportPanel;
                    // Cancelled: nothing written, nothing to report.
                    answered.tried = !path.empty();
                    if (path.empty()) {
                        return;
                    }
                    answered.ok = c.actions.ExportCalibration(format, path, &answered.message);
                },
                SuggestedExportName(formats[chosen]));
        }
    }
    if (state.tried) {
        ui.TextColored(state.ok ? PanelUi::kGreen : PanelUi::kRed, state.message.c_str());
    }
    ImGui::End();
}

}  // namespace KST
