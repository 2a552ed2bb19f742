// The ways out of every page: "Back" where the page's stage offers it (each
// stage's state is reset by its engine's own set-up when the user comes
// forward again), a visible Quit, and the key help overlay (F1).

#include <imgui.h>

#include "tool/tool_panels.h"
#include "tool/user_settings.h"

namespace KST {

namespace {

constexpr const char* kKeyHelp[][2] = {
    {"F1", "show or hide this list of keys"},
    {"Control+Q, Control+Escape", "quit the tool"},
    {"Mouse wheel over the panel", "scroll a page taller than the window"},
    {"Drag the panel's right edge", "make the panel wider or narrower"},
    {"Controller A or X (sampling)", "take the sample now"},
    {"Controller B or Y (sampling)", "go back one guide rectangle"},
};

}  // namespace

void ToolPanels::PageFooter() {
    ui_.Separator();
    MirrorSetting();
    if (stages_.HasBack()) {
        if (ui_.Button("Back")) {
            stages_.Back();
        }
        ui_.SameLine();
    }
    if (ui_.Button("Quit")) {
        actions_.Quit(0);
    }
    ui_.SameLine();
    ui_.Text("F1: keys");
}

void ToolPanels::MirrorSetting() {
    PanelState& panel = data_.panel;
    // Once a camera is open: from the page's first pass, so that the page
    // does not move under the pointer when the first frame arrives.
    if (!actions_.CameraIsOpening() && (capture_.WebcamReady() || capture_.StereoCameraOpen())) {
        if (ui_.Checkbox("Mirror picture", &data_.camera.flipImage)) {
            ViewPreferences preferences;
            preferences.mirrorPicture = data_.camera.flipImage;
            std::string error;
            panel.userSettingsProblem.clear();
            if (!SaveViewPreferences(UserSettingsFolder(), preferences, &error)) {
                panel.userSettingsProblem = "The setting is not kept for the next start: " + error;
            }
        }
        ui_.Text("Left and right swapped, as in a mirror, on every page and with the models drawn over the "
                 "picture; kept for the next start.");
    }
    if (!panel.userSettingsProblem.empty()) {
        ui_.TextColored(PanelUi::kRed, panel.userSettingsProblem.c_str());
    }
}

void ToolPanels::KeyHelpOverlay() {
    if (!data_.panel.keyHelpShown) {
        return;
    }
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowBgAlpha(0.9f);
    ImGui::Begin("Keys", &data_.panel.keyHelpShown,
                 ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings);
    ui_.RecordWindow("Keys");
    for (const auto& entry : kKeyHelp) {
        ui_.TextF("%-30s %s", entry[0], entry[1]);
    }
    ImGui::End();
}

}  // namespace KST
