// "Save session...": on the intrinsic results, beside "Export...". It asks for
// a new folder beside the passes (the panel's FileQuestion) and has the newest
// kept calibration session copied there off the tool's thread, to keep it or
// send it to someone who can solve it again.

#include "tool/stages/page_parts.h"

namespace KST {

void PageParts::SaveSessionButton() {
    PanelUi& ui = c_.ui;
    PanelActions& actions = c_.actions;
    if (ui.Button("Save session...")) {
        actions.ProfileFileQuestion().Ask(
            FileQuestion::Purpose::kExport,
            [&actions](const std::string& path) {
                if (!path.empty()) {
                    actions.SaveLastSession(path);
                }
            },
            "camera_session");
    }
    const Session::SessionRecorder::CopyOutcome outcome = actions.SessionSaveOutcome();
    if (!outcome.message.empty()) {
        ui.TextColored(outcome.running || outcome.ok ? PanelUi::kGreen : PanelUi::kRed, outcome.message.c_str());
    }
}

}  // namespace KST
