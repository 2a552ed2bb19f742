/*
 * Builds the start stage's pages: calibrate or load a profile, pick a camera, see its name, set
 * its image size, check its settings, set up the board, and an error page. Page dispatches by page
 * number, Back steps one page toward the start, and every move goes through the context's flow.
 * Opening a camera is asynchronous: OpenCamera takes a callback that picks the next page from the
 * outcome. PanelState carries the unreadable profile path and whether the last open came from a
 * profile, so the error page knows what to report and what Retry should repeat.
 */
#include "tool/stages/start_stage.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>

#include "tool/stages/intrinsic_stage.h"

namespace KST {

namespace {

constexpr const char* kCouldNotOpenFile = "Could not open the camera file.";

}  // namespace

// Merges modes of equal size into one entry. The first mode of a size creates the line and adds a
// colon; later modes of that size add a comma; each mode then adds its format and, when known, its
// rate. For example, 640x480 at 30, then 1280x720 with no rate, then 640x480 at 60 give two
// entries: the 640 x 480 line with both formats and rates, and the 1280 x 720 line with its format
// alone.
std::vector<OfferedSize> OfferedSizes(const std::vector<VideoMode>& modes) {
    std::vector<OfferedSize> sizes;
    for (const VideoMode& mode : modes) {
        auto same = std::find_if(sizes.begin(), sizes.end(),
                                 [&mode](const OfferedSize& offered) { return offered.size == mode.size; });
        if (same == sizes.end()) {
            sizes.push_back({mode.size, std::to_string(mode.size.width) + " x " + std::to_string(mode.size.height)});
            // Re-pointed at the new last entry because push_back may have invalidated the
            // iterator.
            same = sizes.end() - 1;
            same->text += ":";
        } else {
            same->text += ",";
        }
        same->text += " " + FourccText(mode.fourcc);
        // A rate of zero or less is treated as unknown and left out of the line.
        if (const double rate = mode.FramesPerSecond(); rate > 0.0) {
            char fps[32];
            std::snprintf(fps, sizeof fps, " %g fps", rate);
            same->text += fps;
        }
    }
    // The largest first, as a person looks for them.
    std::stable_sort(sizes.begin(), sizes.end(), [](const OfferedSize& a, const OfferedSize& b) {
        // Pixel counts are compared in 64 bits so large sizes cannot overflow; stable_sort keeps
        // sizes of equal area in the order they were first seen.
        return int64_t{a.size.width} * a.size.height > int64_t{b.size.width} * b.size.height;
    });
    return sizes;
}

const std::vector<int32_t>& StartStage::Pages() const {
    // A page handled in Page's switch must also be listed here, or StageOf will not route it to
    // this stage.
    static const std::vector<int32_t> pages = {kPageStart,     kPageChooseCamera,   kPageCameraIdentity,
                                               kPageImageSize, kPageCameraSettings, kPageCameraError,
                                               kPageBoardSetup};
    return pages;
}

void StartStage::Page(int32_t page) {
    switch (page) {
        case kPageStart:
            PageStart();
            break;
        case kPageChooseCamera:
            PageChooseCamera();
            break;
        case kPageCameraIdentity:
            PageCameraIdentity();
            break;
        case kPageImageSize:
            PageImageSize();
            break;
        case kPageCameraSettings:
            PageCameraSettings();
            break;
        case kPageCameraError:
            PageCameraError();
            break;
        case kPageBoardSetup:
            PageBoardSetup();
            break;
        default:
            break;
    }
}

// The start page and the error page have no Back; the error page offers its own ways on instead.
bool StartStage::HasBack(int32_t page) const {
    return page == kPageChooseCamera || page == kPageCameraIdentity || page == kPageImageSize ||
           page == kPageCameraSettings || page == kPageBoardSetup;
}

// Each Back uses Show, not Begin, so no stage's Enter runs when stepping back.
void StartStage::Back(int32_t page) {
    switch (page) {
        case kPageChooseCamera:
            c_.flow.Show(kPageStart);
            break;
        case kPageCameraIdentity:
            c_.flow.Show(kPageChooseCamera);
            break;
        case kPageImageSize:
            c_.flow.Show(kPageCameraIdentity);
            break;
        case kPageCameraSettings:
            // "Next" on the image-size page opens the camera again at the size then set.
            c_.flow.Show(kPageImageSize);
            break;
        case kPageBoardSetup:
            c_.flow.Show(kPageCameraSettings);
            break;
        default:
            break;
    }
}

void StartStage::AskForProfile() {
    // The chooser answers later through the callback, which LoadProfileFrom treats as cancelled
    // when the path is empty.
    c_.actions.ProfileFileQuestion().Ask(FileQuestion::Purpose::kOpen,
                                         [this](const std::string& path) { LoadProfileFrom(path); });
}

void StartStage::LoadProfileFrom(const std::string& path) {
    if (path.empty()) {
        return;  // cancelled: the page stays as it was
    }
    PanelState& panel = c_.data.panel;
    // The error page is shown before the read, so a failed read leaves the panel there with the
    // path set; clearing both fields first drops any earlier failure's message.
    c_.flow.Show(kPageCameraError);
    panel.unreadableProfile.clear();
    panel.unreadableProfileReason.clear();
    // Paths stay the bytes the chooser gave: narrowing them would break names
    // outside ASCII.
    if (!c_.actions.LoadCameraProfile(path)) {
        panel.unreadableProfile = path;
        return;
    }
    // Set before the open so that Retry on the error page reopens the profile's camera and not the
    // one chosen on the pages.
    panel.lastOpenFromProfile = true;
    // On a failed open the callback does nothing, so the error page stays, with no unreadable
    // profile, and shows the camera-open message.
    c_.actions.OpenCamera(true, [this](bool opened) {
        if (opened) {
            c_.flow.Show(kPageLoadedProfile);
        }
    });
}

void StartStage::PageStart() {
    PanelUi& ui = c_.ui;
    // Edits the UI's global font scale in place, from 0.2 to 2.0 in steps of 0.005.
    ui.DragFloat("Global Font Scale", &ImGui::GetIO().FontGlobalScale, 0.005f, 0.2f, 2.0f, "%.1f");
    ui.Text("Please choose to calibrate a camera or load a camera file");
    if (ui.Button("Calibrate Camera")) {
        c_.flow.Show(kPageChooseCamera);
    }
    ui.Separator();
    if (ui.Button("Load Camera file")) {
        AskForProfile();
    }
}

void StartStage::PageChooseCamera() {
    PanelUi& ui = c_.ui;
    CameraSource& capture = c_.capture;
    // With no camera found the page stops here and offers no Next.
    if (capture.CameraNames().empty()) {
        ui.Text("Can not find a camera. Please connect your camera to your computer.");
        return;
    }
    ui.Text("Please choose a camera from the drop-down list");
    int32_t selected = capture.SelectedCamera();
    // The combo edits a copy, and the selection is passed on only when the combo reports a change.
    if (ui.Combo("Camera List", &selected, capture.CameraNames())) {
        capture.SelectCamera(selected);
    }
    if (ui.Button("Next")) {
        c_.flow.Show(kPageCameraIdentity);
    }
}

void StartStage::PageCameraIdentity() {
    PanelUi& ui = c_.ui;
    CameraSource& capture = c_.capture;
    ui.Text("Camera Name");
    capture.SelectCamera(capture.SelectedCamera());
    // An empty name means the camera's identity could not be read, and the page then offers no
    // Next.
    if (!capture.CameraName().empty()) {
        ui.Text(capture.CameraName().c_str());
        ui.Separator();
        if (ui.Button("Next")) {
            c_.flow.Show(kPageImageSize);
        }
    } else {
        ui.TextColored(PanelUi::kRed, "Error: can not find camera vid pid.");
        ui.TextColored(PanelUi::kRed, "Please close this tool and trouble-shoot your camera.");
    }
}

void StartStage::PageImageSize() {
    PanelUi& ui = c_.ui;
    CameraSource& capture = c_.capture;
    ui.Text("Please set the camera image resolution");
    // What the open camera says it offers (a camera not opened yet says
    // nothing: "Next" opens it, and Back from there lists them).
    const std::vector<OfferedSize> offeredSizes = OfferedSizes(capture.CameraModes());
    if (!offeredSizes.empty()) {
        ui.Text("The camera offers these sizes and frame rates; choose one, or type a size below.");
        // The entry matching the current width and height is drawn as selected; clicking any entry
        // sets both dimensions as wanted.
        const FrameSize wanted{capture.ImageWidth(), capture.ImageHeight()};
        for (const OfferedSize& offered : offeredSizes) {
            if (ui.Selectable(offered.text.c_str(), offered.size == wanted)) {
                capture.SetWantedSize(offered.size.width, offered.size.height);
            }
        }
        ui.Separator();
    }
    ui.PushItemWidth(400.0f);
    int32_t width = capture.ImageWidth();
    int32_t height = capture.ImageHeight();
    // Both inputs are drawn before either is acted on, so both show on every pass; the step is 1
    // and the fast step 100.
    const bool widthChanged = ui.InputInt("Camera Image Width", &width, 1, 100);
    const bool heightChanged = ui.InputInt("Camera Image Height", &height, 1, 100);
    if (widthChanged || heightChanged) {
        capture.SetWantedSize(width, height);
    }
    ui.PopItemWidth();
    if (ui.Button("Next")) {
        // Cleared so that a Retry from the error page reopens the camera chosen here rather than a
        // profile's camera.
        c_.data.panel.lastOpenFromProfile = false;
        c_.actions.OpenCamera(false,
                              [this](bool opened) { c_.flow.Show(opened ? NextPageAfterOpen() : kPageCameraError); });
    }
}

int32_t StartStage::NextPageAfterOpen() const {
    // A four-channel source goes straight to intrinsic sampling, skipping the settings and the
    // board; otherwise headset-relative tracking goes to the device choice, and anything else goes
    // to the settings page.
    if (c_.capture.FourChannelSource()) {
        return kPageIntrinsicSampling;
    }
    return c_.data.tracking.headsetRelative ? kPageDeviceChoice : kPageCameraSettings;
}

void StartStage::PageCameraSettings() {
    PanelUi& ui = c_.ui;
    CameraSource& capture = c_.capture;
    ui.Value("Camera Image Width", capture.ImageWidth());
    ui.Value("Camera Image Height", capture.ImageHeight());
    // A zero fourcc is read as no known streaming mode, and the line is left out.
    if (const VideoMode mode = capture.StreamingMode(); mode.fourcc != 0) {
        ui.TextF("Camera mode: %s", DescribeVideoMode(mode).c_str());
    }
    // The button is drawn for every source, but a click does nothing when the source is
    // four-channel.
    if (ui.Button("Camera Settings") && !capture.FourChannelSource()) {
        capture.OpenSettingsDialog();
    }
    if (ui.Button("Next")) {
        c_.flow.Show(kPageBoardSetup);
    }
}

void StartStage::PageBoardSetup() {
    // Only the kNext outcome moves on; Begin runs the intrinsic stage's Enter, and if that fails
    // the panel stays on this page.
    if (board_.Build(c_.ui, c_.data.sceneFilePath) == BoardPage::Outcome::kNext) {
        c_.flow.Begin(kPageIntrinsicIntro);
    }
    ShowIntrinsicProblem(c_.ui, c_.engines.intrinsic, true);
}

void StartStage::PageCameraError() {
    PanelUi& ui = c_.ui;
    const PanelState& panel = c_.data.panel;
    // Three cases: a profile file that could not be read, a camera that could not be opened, or a
    // four-channel source whose SDK is not ready.
    if (!panel.unreadableProfile.empty()) {
        ui.TextColored(PanelUi::kRed, kCouldNotOpenFile);
        ui.TextF("%s is not a camera profile, or it is damaged.", panel.unreadableProfile.c_str());
        if (!panel.unreadableProfileReason.empty()) {
            ui.TextF("Reason: %s", panel.unreadableProfileReason.c_str());
        }
    } else if (!c_.capture.FourChannelSource() || c_.capture.StereoSdkReady()) {
        ui.Text("Can not open the camera specified in the camera configuration file.");
        ui.Text("Please connect your camera to your computer.");
    } else {
        ui.TextF("ZED SDK Error: Please install ZED SDK version %d.%d", 2, 3);
    }
    ui.Separator();
    ErrorPageChoices();
}

void StartStage::ErrorPageChoices() {
    PanelUi& ui = c_.ui;
    PanelState& panel = c_.data.panel;
    // Retry is offered only for a failed camera open, not for an unreadable file; the &&
    // short-circuits, so the button is not drawn at all otherwise.
    if (panel.unreadableProfile.empty() && ui.Button("Retry")) {
        // The same open again: the profile's camera, or the camera chosen on the pages.
        const bool fromProfile = panel.lastOpenFromProfile;
        // fromProfile is captured by value, so the page this open lands on is fixed when Retry is
        // pressed; on a failed open nothing changes and the error page stays.
        c_.actions.OpenCamera(fromProfile, [this, fromProfile](bool opened) {
            if (opened) {
                c_.flow.Show(fromProfile ? kPageLoadedProfile : NextPageAfterOpen());
            }
        });
    }
    if (ui.Button("Choose another file")) {
        AskForProfile();
    }
    if (ui.Button("Back to the start")) {
        // Without this clearing, a later failed camera open would still show the old file's
        // message and offer no Retry.
        panel.unreadableProfile.clear();
        panel.unreadableProfileReason.clear();
        c_.flow.Show(kPageStart);
    }
}

}  // namespace KST
