#include "tool/tool_panels.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <utility>

#include "calibration/manual_extrinsics.h"
#include "common/camera_model.h"
#include "kernel/debug_print.h"
#include "tool/quality_panel.h"

namespace KST {

namespace {

constexpr const char* kSettingsWindow = "Settings Window";
// A board unseen this long in a guide rectangle gets a hint on the page.
constexpr double kBoardMissingHintSeconds = 3.0;
constexpr const char* kOpeningCamera = "Opening the camera...";
constexpr const char* kIntrinsicInitError = "Error: Can not initialize the camera intrinsic calibration mode.";
constexpr const char* kExtrinsicInitError = "Error: Can not initialize the camera extrinsic calibration mode.";
constexpr const char* kDeviceLabels[4] = {"VR object", "Left Pallo", "Right Pallo", "Static Camera"};
// The choices of kDeviceLabels that are asked about by name.
constexpr int32_t kDeviceChoiceTrackedObject = 0;
constexpr int32_t kDeviceChoiceStatic = 3;
constexpr const char* kDistortionLabels[5] = {"Camera Distortion D0", "D1", "D2", "D3", "D4"};
constexpr const char* kLoadedDistortionLabels[5] = {"Camera Distortion D0", "  D1", "  D2", "  D3", "  D4"};

// Distortion entry i, 0 where the lens model has fewer entries.
float DistortionAt(const cv::Mat& coeffs, int index) {
    if (coeffs.empty() || index >= static_cast<int>(coeffs.total()) || coeffs.depth() != CV_64F) {
        return 0.0f;
    }
    return static_cast<float>(coeffs.ptr<double>()[index]);
}

}  // namespace

// The save-result windows sit beside the panel, over the camera image, one
// below the other: never over the panel's sliders. The panel never comes to
// the front (see BuildPanel), and a window opened by a press takes the focus.
void PlaceResultWindow(const ViewState& view, int32_t slot, float width, bool justOpened) {
    const float scale = view.dpiScale > 0.0f ? view.dpiScale : 1.0f;
    const float margin = 10.0f * scale;
    const float height = 100.0f * scale;
    ImGui::SetNextWindowPos(
        ImVec2(static_cast<float>(view.panelWidth) + margin, margin + static_cast<float>(slot) * (height + margin)),
        ImGuiCond_Appearing);
    // As wide as asked, but within the window beside the panel.
    const float room = static_cast<float>(view.windowWidth - view.panelWidth) - 2.0f * margin;
    ImGui::SetNextWindowSize(ImVec2(room > 0.0f ? std::min(width * scale, room) : width * scale, height),
                             ImGuiCond_Appearing);
    if (justOpened) {
        ImGui::SetNextWindowFocus();
    }
}

ToolPanels::ToolPanels(ToolData& d, PanelUi& u, PanelActions& a, CameraSource& c, CalibrationEngines engines,
                       HeadsetBackend* h)
    : data_(d), ui_(u), actions_(a), capture_(c), engines_(engines), headset_(h) {}

void ToolPanels::BuildPanel() {
    ui_.BeginFrame();
    PanelState& panel = data_.panel;
    const bool fixedFlags = panel.panelPage == kPageChooseCamera || panel.panelPage == kPageCameraError ||
                            panel.panelPage == kPageChromaKey;
    PlacePanel();
    // The panel stays behind the windows opened over the image, even when
    // clicked; its right edge can be dragged (PlacePanel keeps the rest).
    ImGui::Begin(kSettingsWindow, nullptr,
                 ((fixedFlags ? kDefaultPanelWindowFlags : panel.panelWindowFlags) & ~ImGuiWindowFlags_NoResize) |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    TakePanelWidth();
    // Lines longer than the panel is wide wrap rather than run out of sight.
    ImGui::PushTextWrapPos(0.0f);
    if (actions_.CameraIsOpening()) {
        // The page comes back with the outcome; the capture is busy until then.
        ui_.Text(kOpeningCamera);
        ImGui::PopTextWrapPos();
        ImGui::End();
        return;
    }
    if (FileQuestionPage()) {
        ImGui::PopTextWrapPos();
        ImGui::End();
        CameraReadout();
        return;
    }
    switch (panel.panelPage) {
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
        case kPageIntrinsicIntro:
            PageIntrinsicIntro();
            break;
        case kPageIntrinsicSampling:
            PageIntrinsicSampling();
            break;
        case kPageDeviceChoice:
            PageDeviceChoice();
            break;
        case kPageExtrinsicSampling:
            PageExtrinsicSampling();
            break;
        case kPageManualAdjust:
            PageManualAdjust();
            break;
        case kPageLoadedProfile:
            PageLoadedProfile();
            break;
        case kPageCameraError:
            PageCameraError();
            break;
        case kPageChromaKey:
            PageChromaKey();
            break;
        default:
            break;
    }
    PageFooter();
    ImGui::PopTextWrapPos();
    ImGui::End();
    KeyHelpOverlay();
    capture_.DrawSettingsWindow();
    CameraReadout();
}

void ToolPanels::PlacePanel() {
    const ViewState& view = data_.view;
    const float scale = view.dpiScale > 0.0f ? view.dpiScale : 1.0f;
    const float width = static_cast<float>(view.panelWidth);
    const float height = static_cast<float>(view.windowHeight);
    // Narrower than this a page's buttons no longer fit; wider, the picture
    // beside it would have no room (PanelWidthFor).
    const float narrowest = std::min(width, 320.0f * scale);
    const float widest = std::max(width, static_cast<float>(view.windowWidth) * 0.6f);
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSizeConstraints(ImVec2(narrowest, height), ImVec2(widest, height));
    if (view.panelWidth != placedWidth_) {
        // The layout moved the edge (a new window size or DPI): the panel follows.
        ImGui::SetNextWindowSize(ImVec2(width, height));
        placedWidth_ = view.panelWidth;
    }
}

void ToolPanels::TakePanelWidth() {
    const int32_t dragged = static_cast<int32_t>(std::lround(ImGui::GetWindowWidth()));
    if (dragged == placedWidth_) {
        return;
    }
    data_.view.panelWidthWanted = dragged;
    data_.view.panelWidth = dragged;
    placedWidth_ = dragged;
    panelDragged_ = true;
}

SamplingProgress ToolPanels::Progress() const { return ProgressOf(engines_.intrinsic, engines_.extrinsic); }

void ToolPanels::ShowStepReports(const StepReports& reports) {
    if (reports.intrinsics.calibrationRan) {
        DebugPrint("Intrinsic calibration %s.", reports.intrinsics.calibrationSucceeded ? "succeeded" : "failed");
    }
    for (const std::string& line : reports.devices.messages) {
        actions_.ShowStatusLine(line);
    }
}

bool ToolPanels::FileQuestionPage() {
    FileQuestion& question = actions_.ProfileFileQuestion();
    if (question.Deliver()) {
        data_.panel.chooserFailure = question.TakeFailure();
    }
    if (!question.Running()) {
        if (!data_.panel.chooserFailure.empty()) {
            ui_.TextColored(PanelUi::kRed, data_.panel.chooserFailure.c_str());
        }
        return false;
    }
    if (question.Browser() != nullptr) {
        PageFileBrowser(question);
    } else {
        // The chooser is a window of its own; the tool goes on drawing meanwhile.
        ui_.Text(question.Asking() == FileQuestion::Purpose::kExport
                     ? "Please choose the file to export to in the file chooser's window."
                     : "Please choose the camera file in the file chooser's window.");
    }
    return true;
}

void ToolPanels::LoadProfileFrom(const std::string& path) {
    if (path.empty()) {
        return;  // cancelled: the start page stays as it was
    }
    data_.panel.panelPage = kPageCameraError;
    data_.panel.unreadableProfile.clear();
    data_.panel.unreadableProfileReason.clear();
    // Paths stay the bytes the chooser gave: narrowing them would break names
    // outside ASCII.
    if (!actions_.LoadCameraProfile(path)) {
        data_.panel.unreadableProfile = path;
        return;
    }
    data_.panel.lastOpenFromProfile = true;
    actions_.OpenCamera(true, [this](bool opened) {
        if (opened) {
            data_.panel.panelPage = kPageLoadedProfile;
            actions_.ChangeMode(kModeManualExtrinsics);
        }
    });
}

void ToolPanels::PageStart() {
    ui_.DragFloat("Global Font Scale", &ImGui::GetIO().FontGlobalScale, 0.005f, 0.2f, 2.0f, "%.1f");
    ui_.Text("Please choose to calibrate a camera or load a camera file");
    if (ui_.Button("Calibrate Camera")) {
        data_.panel.panelPage = kPageChooseCamera;
    }
    ui_.Separator();
    if (ui_.Button("Load Camera file")) {
        actions_.ProfileFileQuestion().Ask(FileQuestion::Purpose::kOpen,
                                           [this](const std::string& path) { LoadProfileFrom(path); });
    }
}

void ToolPanels::PageChooseCamera() {
    if (capture_.CameraNames().empty()) {
        ui_.Text("Can not find a camera. Please connect your camera to your computer.");
        return;
    }
    ui_.Text("Please choose a camera from the drop-down list");
    int32_t selected = capture_.SelectedCamera();
    if (ui_.Combo("Camera List", &selected, capture_.CameraNames())) {
        capture_.SelectCamera(selected);
    }
    if (ui_.Button("Next")) {
        data_.panel.panelPage = kPageCameraIdentity;
    }
}

void ToolPanels::PageCameraIdentity() {
    ui_.Text("Camera Name");
    capture_.SelectCamera(capture_.SelectedCamera());
    if (!capture_.CameraName().empty()) {
        ui_.Text(capture_.CameraName().c_str());
        ui_.Separator();
        if (ui_.Button("Next")) {
            data_.panel.panelPage = kPageImageSize;
        }
    } else {
        ui_.TextColored(PanelUi::kRed, "Error: can not find camera vid pid.");
        ui_.TextColored(PanelUi::kRed, "Please close this tool and trouble-shoot your camera.");
    }
}

void ToolPanels::PageImageSize() {
    ui_.Text("Please set the camera image resolution");
    ui_.PushItemWidth(400.0f);
    int32_t width = capture_.ImageWidth();
    int32_t height = capture_.ImageHeight();
    const bool widthChanged = ui_.InputInt("Camera Image Width", &width, 1, 100);
    const bool heightChanged = ui_.InputInt("Camera Image Height", &height, 1, 100);
    if (widthChanged || heightChanged) {
        capture_.SetWantedSize(width, height);
    }
    ui_.PopItemWidth();
    if (ui_.Button("Next")) {
        data_.panel.lastOpenFromProfile = false;
        actions_.OpenCamera(
            false, [this](bool opened) { data_.panel.panelPage = opened ? NextPageAfterOpen() : kPageCameraError; });
    }
}

int32_t ToolPanels::NextPageAfterOpen() const {
    if (capture_.FourChannelSource()) {
        return kPageIntrinsicSampling;
    }
    return data_.tracking.headsetRelative ? kPageDeviceChoice : kPageCameraSettings;
}

void ToolPanels::PageCameraSettings() {
    ui_.Value("Camera Image Width", capture_.ImageWidth());
    ui_.Value("Camera Image Height", capture_.ImageHeight());
    if (const VideoMode mode = capture_.StreamingMode(); mode.fourcc != 0) {
        ui_.TextF("Camera mode: %s", DescribeVideoMode(mode).c_str());
    }
    if (ui_.Button("Camera Settings") && !capture_.FourChannelSource()) {
        capture_.OpenSettingsDialog();
    }
    if (ui_.Button("Next")) {
        if (actions_.EnterIntrinsics()) {
            data_.panel.panelPage = kPageIntrinsicIntro;
        }
    }
    IntrinsicProblem(true);
}

void ToolPanels::IntrinsicProblem(bool entering) {
    // Stays until the user tries again: a refused settings file is named with
    // the key and the reason.
    const std::string& problem = engines_.intrinsic.Problem();
    if (!problem.empty()) {
        if (entering) {
            ui_.TextColored(PanelUi::kRed, kIntrinsicInitError);
        }
        ui_.TextColored(PanelUi::kRed, problem.c_str());
    }
}

void ToolPanels::PageIntrinsicIntro() {
    ui_.Text("Please move the checker board to align with the outlined rectangle in the next step.");
    if (ui_.Button("Start Intrinsic Calibration") && capture_.WebcamReady()) {
        capture_.HoldLens();
        engines_.intrinsic.StartSampling(true);
        data_.panel.panelPage = kPageIntrinsicSampling;
    }
}

void ToolPanels::ProgressLine(int32_t index, int32_t count) {
    std::ostringstream overlay;
    overlay << index << "/" << count;
    ui_.ProgressBar(static_cast<float>(index) / static_cast<float>(count), overlay.str().c_str());
}

void ToolPanels::TangentValues(bool paired) {
    ui_.Value("Camera FOV UpTan", engines_.camera.upTan);
    if (paired) {
        ui_.SameLine();
    }
    ui_.Value("Camera FOV DownTan", engines_.camera.downTan);
    ui_.Value("Camera FOV LeftTan", engines_.camera.leftTan);
    if (paired) {
        ui_.SameLine();
    }
    ui_.Value("Camera FOV RightTan", engines_.camera.rightTan);
}

void ToolPanels::DistortionValues(const char* const labels[5]) {
    ui_.PushItemWidth(200.0f);
    for (int i = 0; i < 5; ++i) {
        if (i > 0) {
            ui_.SameLine();
        }
        ui_.Value(labels[i], DistortionAt(engines_.camera.distCoeffs, i));
    }
    ui_.PopItemWidth();
}

void ToolPanels::PageIntrinsicResults(bool stereo) {
    if (stereo) {
        ui_.Value("Camera Image Width", capture_.ImageWidth());
        ui_.Value("Camera Image Height", capture_.ImageHeight());
        ui_.Separator();
    }
    TangentValues();
    ui_.Separator();
    DistortionValues(kDistortionLabels);
    ui_.Separator();
    if (!stereo) {
        ui_.Text("Reprojection error reported (in pixels)");
        ui_.SameLine();
        ui_.Value("", static_cast<float>(Progress().reprojectionError));
        // The uncertainties say how well the camera is known; the mean error
        // alone only says how well the model fits the samples.
        const Calibration::IntrinsicQuality& quality = engines_.intrinsic.Quality();
        if (!quality.valid) {
            ui_.Text("Usually an error smaller than 1.0 is good enough.");
            return;
        }
        ui_.Separator();
        ExportButton();
        SaveSessionButton();
        const QualityPanelChoice choice = DrawIntrinsicQuality(ui_, quality, &data_.panel.chosenView);
        if (choice.retakeView >= 0) {
            engines_.intrinsic.RetakeView(static_cast<size_t>(choice.retakeView));
        } else if (choice.dropView >= 0 &&
                   !engines_.intrinsic.DropView(static_cast<size_t>(choice.dropView), &engines_.camera)) {
            actions_.ShowStatusLine("The calibration without that view failed.");
        }
    }
}

void ToolPanels::SolvingNotice() {
    const Calibration::IntrinsicCalibration& intrinsic = engines_.intrinsic;
    ui_.TextF("Calibrating... %d views", static_cast<int>(intrinsic.SolvingViews()));
    // The solver does not say how far it is: the bar runs round once a second
    // to show that the tool works, beside the seconds it has taken so far.
    const double seconds = intrinsic.SolvingFor();
    std::ostringstream overlay;
    overlay << static_cast<int>(seconds) << " s";
    ui_.ProgressBar(static_cast<float>(seconds - std::floor(seconds)), overlay.str().c_str());
    ui_.Text("The camera's picture stays live meanwhile; this takes a few seconds.");
}

void ToolPanels::PageIntrinsicSampling() {
    const bool stereo = capture_.FourChannelSource();
    const SamplingProgress progress = Progress();
    if (engines_.intrinsic.Solving()) {
        SolvingNotice();
        return;
    }
    if (progress.intrinsicState == IntrinsicState::kCapturing) {
        ui_.Text("Please align the checkerboard to the rectangles drawn on the image.");
        ui_.Text("Hold the board still when the pattern is detected.");
        ui_.TextF("We will sample %d points.", kIntrinsicSampleCount);
        if (!stereo && capture_.WebcamReady()) {
            ui_.Text(capture_.LensHeld().Summary().c_str());
        }
        if (engines_.intrinsic.BoardMissingFor() >= kBoardMissingHintSeconds) {
            ui_.TextColored(PanelUi::kRed,
                            "Board not found: keep the whole board in view, facing the camera, inside the "
                            "rectangle, and let the light fall on it evenly.");
        }
        ui_.Checkbox("Flip Camera Image", &data_.camera.flipImage);
        const bool ready = capture_.WebcamReady();
        if (ui_.Button("Previous Point")) {
            engines_.intrinsic.PreviousPoint(ready);
        }
        ui_.SameLine();
        if (ui_.Button("Next Point")) {
            engines_.intrinsic.NextPoint(ready);
        }
        ProgressLine(Progress().intrinsicSample, kIntrinsicSampleCount);
        IntrinsicProblem(false);
    } else if (progress.intrinsicsCalibrated) {
        PageIntrinsicResults(stereo);
    } else {
        ui_.Text("Reprojection error reported (in pixels) ");
        ui_.SameLine();
        ui_.Value("", static_cast<float>(progress.reprojectionError));
        ui_.Separator();
        ui_.Text("The intrinsic calibration failed.");
        ui_.Text("Please close this program and run calibration again.");
    }
    if (Progress().intrinsicSample != kIntrinsicSampleCount) {
        return;
    }
    if (ui_.Button("Next")) {
        data_.panel.panelPage = kPageDeviceChoice;
    }
    if (stereo) {
        return;
    }
    ui_.Separator();
    ui_.Separator();
    ui_.Separator();
    if (ui_.Button("Run the calibration again") && actions_.EnterIntrinsics()) {
        engines_.intrinsic.StartSampling(true);
    }
    IntrinsicProblem(true);
}

void ToolPanels::PageDeviceChoice() {
    ui_.Text("Please select which pallo controller is attached to the camera.");
    const Tracking::BackendTraits& tracking = data_.tracking;
    if (tracking.headsetRelative) {
        data_.panel.deviceChoice = 3;
        ui_.RadioButton(kDeviceLabels[3], &data_.panel.deviceChoice, 3);
    } else {
        // A tracked object only where the tracking offers one.
        const bool objectOffered = tracking.offersTrackedObject;
        for (int32_t i = 0; i < 4; ++i) {
            if (i > 0) {
                ui_.SameLine();
            }
            const bool greyed = i == kDeviceChoiceTrackedObject && !objectOffered;
            ImGui::BeginDisabled(greyed);
            ui_.RadioButton(kDeviceLabels[i], &data_.panel.deviceChoice, i);
            ImGui::EndDisabled();
        }
        if (!objectOffered) {
            // Also a profile's or an earlier choice.
            if (data_.panel.deviceChoice == kDeviceChoiceTrackedObject) {
                data_.panel.deviceChoice = kDeviceChoiceStatic;
            }
            if (!tracking.noTrackedObjectReason.empty()) {
                ui_.Text(tracking.noTrackedObjectReason.c_str());
            }
        }
    }
    int32_t attachedDeviceType = kAttachedNone;
    if (AttachedDeviceForChoice(data_.panel.deviceChoice, &attachedDeviceType)) {
        engines_.extrinsic.SetAttachedDevice(attachedDeviceType);
    }
    if (ui_.Button("Next")) {
        if (actions_.EnterExtrinsics()) {
            data_.panel.panelPage = kPageExtrinsicSampling;
        } else {
            ui_.Text(kExtrinsicInitError);
        }
    }
}

bool ToolPanels::CameraReady() const { return capture_.StereoCameraOpen() || capture_.WebcamReady(); }

void ToolPanels::EnterExtrinsicsOrShowError(int32_t pageOnSuccess, bool flipOnSuccess) {
    if (actions_.EnterExtrinsics()) {
        data_.panel.panelPage = pageOnSuccess;
        if (flipOnSuccess) {
            data_.camera.flipImage = true;
        }
    } else {
        ui_.Text(kExtrinsicInitError);
    }
}

void ToolPanels::PageExtrinsicSampling() {
    if (Progress().alignmentPoint > kExtrinsicSampleCount - 1) {
        ui_.Text("Project back the 3D HMD points to the camera image to see the calibration result.");
        if (const Calibration::PoseQuality& quality = engines_.extrinsic.Quality(); quality.valid) {
            const int32_t retake = DrawPoseQuality(ui_, quality);
            if (retake >= 0) {
                engines_.extrinsic.RetakePoint(retake);
                return;
            }
        }
        if (ui_.Button("Next")) {
            if (!engines_.camera.cameraMatrix.empty()) {
                actions_.ChangeMode(kModeManualExtrinsics);
                actions_.RebuildProjection();
                data_.panel.panelPage = kPageManualAdjust;
            } else {
                ui_.Text("Error: Can not initialize the camera manual calibration mode.");
            }
        }
        ui_.Separator();
        ui_.Separator();
        ui_.Separator();
        if (ui_.Button("Run the calibration again") && !actions_.EnterExtrinsics()) {
            ui_.Text(kExtrinsicInitError);
        }
        return;
    }
    if (data_.tracking.headsetRelative) {
        ui_.Text("Please align the RIGHT pallo controller to the visual image.");
        if (headset_ != nullptr && headset_->RightControllerTracked()) {
            ui_.TextColored(PanelUi::kGreen, "Press A or Trigger to confirm the position.");
        } else {
            ui_.TextColored(PanelUi::kRed,
                            "Controller not tracked. Move your headset to include it in the tracking volume.");
        }
    } else {
        ui_.Text("Please align the HMD to the rectangles drawn on the image.");
        ui_.Text(
            "Then press A on the right controller or X on the left one (or \"Next Point\") to take the "
            "point; B or Y goes back one point.");
    }
    ui_.TextF("We will sample %d points.", kExtrinsicSampleCount);
    const bool ready = CameraReady();
    if (ui_.Button("Previous Point") && ready) {
        engines_.extrinsic.PreviousPoint();
    }
    ui_.SameLine();
    if (ui_.Button("Next Point") && ready) {
        engines_.extrinsic.NextPoint();
    }
    ui_.Checkbox("Flip Camera Image", &data_.camera.flipImage);
    ProgressLine(Progress().alignmentPoint, kExtrinsicSampleCount);
}

void ToolPanels::ApplyManualSliders() {
    // The standalone headset's own field of view calibration can be corrected by hand.
    if (data_.tracking.headsetRelative) {
        float fovDeg = Calibration::HorizontalFovDegrees(engines_.camera);
        const SliderRange fovRange = sliderRanges_.For("Horizontal FOV", fovDeg, {70.0f, 120.0f}, 5.0f);
        if (ui_.SliderFloat("Horizontal FOV", &fovDeg, fovRange.min, fovRange.max, "%.3f")) {
            Calibration::SetHorizontalFov(fovDeg, &engines_.camera);
            actions_.RebuildProjection();
        }
    }
    // A camera can stand more than a metre from the origin: the ranges grow to
    // hold the calibrated position, so touching a handle never moves it.
    const Calibration::CameraPlacement& placement = engines_.extrinsic.Placement();
    Vector3f position = placement.cameraPose.position;
    const char* translationLabels[3] = {"Translation.x", "Translation.y", "Translation.z"};
    float* translation[3] = {&position.x, &position.y, &position.z};
    bool moved = false;
    for (int i = 0; i < 3; ++i) {
        const SliderRange range = sliderRanges_.For(translationLabels[i], *translation[i], {-1.0f, 1.0f}, 1.0f);
        moved = ui_.SliderFloat(translationLabels[i], translation[i], range.min, range.max, "%.3f") || moved;
    }
    const char* angleLabels[3] = {"Yaw", "Pitch", "Roll"};
    float angles[3] = {placement.yaw, placement.pitch, placement.roll};
    for (int i = 0; i < 3; ++i) {
        moved = ui_.SliderFloat(angleLabels[i], &angles[i], -3.5f, 3.5f, "%.3f") || moved;
    }
    if (moved) {
        engines_.extrinsic.SetManualPose(position, angles[0], angles[1], angles[2]);
    }
}

bool ToolPanels::RuntimeSaveButton(const char* resultWindow, float width) {
    const Tracking::BackendTraits& tracking = data_.tracking;
    if (!tracking.storesCamera) {
        // Where the tracking has no camera store, the button says why it is unavailable.
        if (tracking.noCameraStoreReason.empty()) {
            return false;
        }
        ImGui::BeginDisabled();
        ui_.Button("Save Camera to KSTServer");
        ImGui::EndDisabled();
        ui_.Text(tracking.noCameraStoreReason.c_str());
        return true;
    }
    PanelState& panel = data_.panel;
    const bool pressed = ui_.Button("Save Camera to KSTServer");
    if (pressed) {
        panel.runtimeSaveWindowOpen = true;
        panel.lastRuntimeSaveOk = actions_.SaveCameraToRuntime();
    }
    if (panel.runtimeSaveWindowOpen) {
        PlaceResultWindow(data_.view, 0, width, pressed);
        ImGui::Begin(resultWindow, &panel.runtimeSaveWindowOpen);
        ui_.RecordWindow(resultWindow);
        ui_.Text(panel.lastRuntimeSaveOk ? "Succeeded to save camera parameters to KSTServer."
                                         : "Failed to save camera parameters to KSTServer.");
        ImGui::End();
    }
    return true;
}

void ToolPanels::FileSaveButton() {
    PanelState& panel = data_.panel;
    ExportButton();
    if (ui_.Button("Save Camera to a File")) {
        actions_.ProfileFileQuestion().Ask(FileQuestion::Purpose::kSave, [this](const std::string& path) {
            if (path.empty()) {
                return;  // cancelled: nothing written, nothing to report
            }
            PanelState& state = data_.panel;
            state.fileSaveWindowOpen = true;
            state.fileSaveWindowJustOpened = true;
            state.lastFileSaveOk = actions_.SaveCameraProfile(path);
        });
    }
    if (panel.fileSaveWindowOpen) {
        PlaceResultWindow(data_.view, 1, 800.0f, std::exchange(panel.fileSaveWindowJustOpened, false));
        ImGui::Begin("Save Result", &panel.fileSaveWindowOpen);
        ui_.RecordWindow("Save Result");
        ui_.Text(panel.lastFileSaveOk ? "Succeeded to save camera parameters to a file."
                                      : "Failed to save camera parameters to a file.");
        if (!panel.lastFileSaveOk && !panel.fileSaveError.empty()) {
            ui_.Text(panel.fileSaveError.c_str());
        }
        ImGui::End();
    }
}

void ToolPanels::PageManualAdjust() {
    data_.camera.flipImage = false;
    ApplyManualSliders();
    ui_.Separator();
    int32_t latencyMs = engines_.history.LatencyMs();
    if (ui_.SliderInt("Camera Latency ms", &latencyMs, 0, 500, "%.0f")) {
        engines_.history.SetLatency(latencyMs);
    }
    LatencyMeasurementSection();
    ui_.Separator();
    RuntimeSaveButton("Another Window", 600.0f);
    ui_.Separator();
    FileSaveButton();
    ui_.Separator();
    if (ui_.Button("Chroma Key")) {
        data_.panel.panelPage = kPageChromaKey;
        data_.panel.chromaKeyFromProfile = false;
        actions_.ChangeMode(kModeChromaKey);
    }
}

void ToolPanels::PageLoadedProfile() {
    data_.camera.flipImage = false;
    const std::vector<std::string>& names = capture_.CameraNames();
    const int32_t selected = capture_.SelectedCamera();
    const char* friendly = selected >= 0 && selected < static_cast<int32_t>(names.size())
                               ? names[static_cast<size_t>(selected)].c_str()
                               : "";
    ui_.TextF("Camera Friendly Name: %s", friendly);
    ui_.TextF("Camera Name: %s", capture_.CameraName().c_str());
    if (const FocusMismatch& focus = capture_.FocusCheck(); focus.differs) {
        ui_.TextColored(PanelUi::kRed, focus.Warning().c_str());
        if (ui_.Button("Set the Stored Focus")) {
            capture_.SetStoredFocus();
        }
    }
    // Pairs and triples share a line, so that the page fits the panel down
    // to "Chroma Key".
    ui_.Value("Camera Image Width", capture_.ImageWidth());
    ui_.SameLine();
    ui_.Value("Camera Image Height", capture_.ImageHeight());
    TangentValues(true);
    DistortionValues(kLoadedDistortionLabels);
    for (int32_t i = 0; i < 4; ++i) {
        if (i > 0) {
            ui_.SameLine();
        }
        ui_.RadioIndicator(kDeviceLabels[i], data_.panel.deviceChoice == i);
    }
    const Calibration::CameraPlacement& placement = engines_.extrinsic.Placement();
    ui_.Value("Translation.x", placement.cameraPose.position.x);
    ui_.SameLine();
    ui_.Value("Translation.y", placement.cameraPose.position.y);
    ui_.SameLine();
    ui_.Value("Translation.z", placement.cameraPose.position.z);
    ui_.Value("Yaw", placement.yaw);
    ui_.SameLine();
    ui_.Value("Pitch", placement.pitch);
    ui_.SameLine();
    ui_.Value("Roll", placement.roll);
    ui_.Value("Camera Latency ms", engines_.history.LatencyMs());
    StoredQualityLines();
    ui_.Separator();
    if (RuntimeSaveButton("Save Result", 800.0f)) {
        ui_.Separator();
    }
    if (ui_.Button("Run the extrinsic calibration again")) {
        EnterExtrinsicsOrShowError(kPageExtrinsicSampling, true);
    }
    ui_.Separator();
    if (ui_.Button("Chroma Key")) {
        data_.panel.panelPage = kPageChromaKey;
        data_.panel.chromaKeyFromProfile = true;
        actions_.ChangeMode(kModeChromaKey);
        return;
    }
    // A loaded camera's latency can be measured again without a new calibration;
    // below "Chroma Key", which stays above the fold.
    ui_.Separator();
    LatencyMeasurementSection();
}

void ToolPanels::StoredQualityLines() {
    const StoredQuality& stored = data_.panel.loadedQuality;
    if (!stored.hasIntrinsic && !stored.hasPose) {
        ui_.Text("The file holds no record of the calibration's quality.");
        return;
    }
    if (stored.hasIntrinsic) {
        ui_.TextF("Stored quality: reprojection error %.3f px over %zu views", stored.rmsPx, stored.views);
        if (stored.intervals95.size() >= 4) {
            ui_.TextF("95 %% intervals: fx \xC2\xB1%.2f, fy \xC2\xB1%.2f, cx \xC2\xB1%.2f, cy \xC2\xB1%.2f px",
                      stored.intervals95[0], stored.intervals95[1], stored.intervals95[2], stored.intervals95[3]);
        }
    }
    if (stored.hasPose) {
        ui_.TextF("Camera position known to \xC2\xB1%.1f mm, orientation to \xC2\xB1%.2f deg (95 %%)",
                  stored.positionMm95, stored.orientationDeg95);
    }
}

void ToolPanels::PageCameraError() {
    if (!data_.panel.unreadableProfile.empty()) {
        ui_.TextColored(PanelUi::kRed, "Could not open the camera file.");
        ui_.TextF("%s is not a camera profile, or it is damaged.", data_.panel.unreadableProfile.c_str());
        if (!data_.panel.unreadableProfileReason.empty()) {
            ui_.TextF("Reason: %s", data_.panel.unreadableProfileReason.c_str());
        }
    } else if (!capture_.FourChannelSource() || capture_.StereoSdkReady()) {
        ui_.Text("Can not open the camera specified in the camera configuration file.");
        ui_.Text("Please connect your camera to your computer.");
    } else {
        ui_.TextF("ZED SDK Error: Please install ZED SDK version %d.%d", 2, 3);
    }
    ui_.Separator();
    ErrorPageChoices();
}

void ToolPanels::PageChromaKey() {
    Calibration::ChromaKeySettings key = engines_.chroma.Settings();
    bool changed = ui_.SliderInt("chromaKeyColorRed", &key.chromaKeyColorRed, 0, 255, "%.0f");
    changed = ui_.SliderInt("chromaKeyColorGreen", &key.chromaKeyColorGreen, 0, 255, "%.0f") || changed;
    changed = ui_.SliderInt("chromaKeyColorBlue", &key.chromaKeyColorBlue, 0, 255, "%.0f") || changed;
    ui_.Separator();
    changed = ui_.SliderFloat("chromaKeySimilarity", &key.chromaKeySimilarity, 0.0f, 1.0f, "%.3f") || changed;
    changed = ui_.SliderFloat("chromaKeySmoothRange", &key.chromaKeySmoothRange, 0.0f, 1.0f, "%.3f") || changed;
    changed = ui_.SliderFloat("chromaKeySpillRange", &key.chromaKeySpillRange, 0.0f, 1.0f, "%.3f") || changed;
    if (changed) {
        engines_.chroma.SetSettings(key);
    }
    ui_.Separator();
    RuntimeSaveButton("Another Window", 600.0f);
    ui_.Separator();
    FileSaveButton();
}

}  // namespace KST
