// "Save session...": on the intrinsic results, beside "Export...". It asks for
// a new folder beside the passes (the panel's FileQuestion) and has the newest
// kept calibration session copied there off the tool's thread, to keep it or
// send it to someone who can solve it again.

#include "tool/tool_panels.h"

namespace KST {

void ToolPanels::SaveSessionButton() {
    if (ui_.Button("Save session...")) {
        actions_.ProfileFileQuestion().Ask(
            FileQuestion::Purpose::kExport,
            [this](const std::string& path) {
                if (!path.empty()) {
                    actions_.SaveLastSession(path);
                }
            },
            "camera_session");
    }
    const Session::SessionRecorder::CopyOutcome outcome = actions_.SessionSaveOutcome();
    if (!outcome.message.empty()) {
        ui_.TextColored(outcome.running || outcome.ok ? PanelUi::kGreen : PanelUi::kRed, outcome.message.c_str());
    }
}

}  // namespace KST
