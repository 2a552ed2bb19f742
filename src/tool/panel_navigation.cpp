// The ways back and out of every page: "Back" where going back makes sense
// (each step's state is reset by its engine's own set-up when the user comes
// forward again), Retry and another file on the error page, a visible Quit,
// and the key help overlay (F1).

#include <imgui.h>

#include "tool/tool_panels.h"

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

bool ToolPanels::PageHasBack() const {
    switch (data_.panel.panelPage) {
        case kPageChooseCamera:
        case kPageCameraIdentity:
        case kPageImageSize:
        case kPageCameraSettings:
        case kPageIntrinsicIntro:
        case kPageDeviceChoice:
        case kPageExtrinsicSampling:
        case kPageManualAdjust:
        case kPageLoadedProfile:
        case kPageChromaKey:
            return true;
        case kPageIntrinsicSampling:
            // Back from guide sampling; the results page has "Run the calibration again".
            return Progress().intrinsicState == IntrinsicState::kCapturing;
        default:
            return false;
    }
}

void ToolPanels::GoBack() {
    PanelState& panel = data_.panel;
    switch (panel.panelPage) {
        case kPageChooseCamera:
            panel.panelPage = kPageStart;
            break;
        case kPageCameraIdentity:
            panel.panelPage = kPageChooseCamera;
            break;
        case kPageImageSize:
            panel.panelPage = kPageCameraIdentity;
            break;
        case kPageCameraSettings:
            // "Next" on the image-size page opens the camera again at the size then set.
            panel.panelPage = kPageImageSize;
            break;
        case kPageIntrinsicIntro:
            actions_.ChangeMode(kModeStart);
            panel.panelPage = kPageCameraSettings;
            break;
        case kPageIntrinsicSampling:
            // The intrinsic set-up starts the guides afresh.
            if (actions_.EnterIntrinsics()) {
                panel.panelPage = kPageIntrinsicIntro;
            }
            break;
        case kPageDeviceChoice:
            if (data_.tracking.headsetRelative) {
                panel.panelPage = kPageImageSize;
            } else {
                actions_.ChangeMode(kModeIntrinsics);
                panel.panelPage = kPageIntrinsicSampling;
            }
            break;
        case kPageExtrinsicSampling:
            actions_.ChangeMode(data_.tracking.headsetRelative ? kModeStart : kModeIntrinsics);
            panel.panelPage = kPageDeviceChoice;
            break;
        case kPageManualAdjust:
            // The alignment's results, where a point can be taken again.
            actions_.ChangeMode(kModeExtrinsics);
            panel.panelPage = kPageExtrinsicSampling;
            break;
        case kPageLoadedProfile:
            actions_.ChangeMode(kModeStart);
            panel.panelPage = kPageStart;
            break;
        case kPageChromaKey:
            actions_.ChangeMode(kModeManualExtrinsics);
            panel.panelPage = panel.chromaKeyFromProfile ? kPageLoadedProfile : kPageManualAdjust;
            break;
        default:
            break;
    }
}

void ToolPanels::PageFooter() {
    ui_.Separator();
    if (PageHasBack()) {
        if (ui_.Button("Back")) {
            GoBack();
        }
        ui_.SameLine();
    }
    if (ui_.Button("Quit")) {
        actions_.Quit(0);
    }
    ui_.SameLine();
    ui_.Text("F1: keys");
}

void ToolPanels::ErrorPageChoices() {
    PanelState& panel = data_.panel;
    if (panel.unreadableProfile.empty() && ui_.Button("Retry")) {
        // The same open again: the profile's camera, or the camera chosen on the pages.
        const bool fromProfile = panel.lastOpenFromProfile;
        actions_.OpenCamera(fromProfile, [this, fromProfile](bool opened) {
            if (!opened) {
                return;
            }
            if (fromProfile) {
                data_.panel.panelPage = kPageLoadedProfile;
                actions_.ChangeMode(kModeManualExtrinsics);
            } else {
                data_.panel.panelPage = NextPageAfterOpen();
            }
        });
    }
    if (ui_.Button("Choose another file")) {
        actions_.ProfileFileQuestion().Ask(FileQuestion::Purpose::kOpen,
                                           [this](const std::string& path) { LoadProfileFrom(path); });
    }
    if (ui_.Button("Back to the start")) {
        panel.unreadableProfile.clear();
        panel.unreadableProfileReason.clear();
        actions_.ChangeMode(kModeStart);
        panel.panelPage = kPageStart;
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
