#include "tool/tool_panels.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "calibration/manual_extrinsics.h"
#include "common/camera_model.h"
#include "kernel/debug_print.h"
#include "tool/quality_panel.h"

namespace KST {

namespace {

constexpr const char* kSettingsWindow = "Settings Window";
constexpr const char* kOpeningCamera = "Opening the camera...";
constexpr const char* kIntrinsicInitError = "Error: Can not initialize the camera intrinsic calibration mode.";
constexpr const char* kExtrinsicInitError = "Error: Can not initialize the camera extrinsic calibration mode.";
constexpr const char* kDeviceLabels[4] = {"VR object", "Left Pallo", "Right Pallo", "Static Camera"};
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
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(
        ImVec2(static_cast<float>(data_.view.panelWidth), static_cast<float>(data_.view.panelHeight)));
    const bool fixedFlags = panel.panelPage == kPageChooseCamera || panel.panelPage == kPageCameraError ||
                            panel.panelPage == kPageChromaKey;
    // The panel stays behind the windows opened over the image, even when clicked.
    ImGui::Begin(
        kSettingsWindow, nullptr,
        (fixedFlags ? kDefaultPanelWindowFlags : panel.panelWindowFlags) | ImGuiWindowFlags_NoBringToFrontOnFocus);
    if (actions_.CameraIsOpening()) {
        // The page comes back with the outcome; the capture is busy until then.
        ui_.Text(kOpeningCamera);
        ImGui::End();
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
    ImGui::End();
    capture_.DrawSettingsWindow();
    CameraReadout();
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

void ToolPanels::PageStart() {
    ui_.DragFloat("Global Font Scale", &ImGui::GetIO().FontGlobalScale, 0.005f, 0.2f, 2.0f, "%.1f");
    ui_.Text("Please choose to calibrate a camera or load a camera file");
    if (ui_.Button("Calibrate Camera")) {
        data_.panel.panelPage = kPageChooseCamera;
    }
    ui_.Separator();
    if (ui_.Button("Load Camera file")) {
        // Paths stay the bytes the chooser gave: narrowing them would break names
        // outside ASCII.
        const std::string path = actions_.ChooseProfileFileToOpen();
        data_.panel.panelPage = kPageCameraError;
        if (!path.empty() && !actions_.LoadCameraProfile(path)) {
            data_.panel.unreadableProfile = path;
        } else if (!path.empty()) {
            actions_.OpenCamera(true, [this](bool opened) {
                if (opened) {
                    data_.panel.panelPage = kPageLoadedProfile;
                    data_.mode = kModeManualExtrinsics;
                }
            });
        }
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
        actions_.OpenCamera(false, [this](bool opened) {
            if (!opened) {
                data_.panel.panelPage = kPageCameraError;
            } else if (capture_.FourChannelSource()) {
                data_.panel.panelPage = kPageIntrinsicSampling;
            } else if (data_.options.tarsaMode) {
                data_.panel.panelPage = kPageDeviceChoice;
            } else {
                data_.panel.panelPage = kPageCameraSettings;
            }
        });
    }
}

void ToolPanels::PageCameraSettings() {
    ui_.Value("Camera Image Width", capture_.ImageWidth());
    ui_.Value("Camera Image Height", capture_.ImageHeight());
    if (ui_.Button("Camera Settings") && !capture_.FourChannelSource()) {
        capture_.OpenSettingsDialog();
    }
    if (ui_.Button("Next")) {
        if (actions_.EnterIntrinsics()) {
            data_.panel.panelPage = kPageIntrinsicIntro;
        } else {
            ui_.Text(kIntrinsicInitError);
        }
    }
}

void ToolPanels::PageIntrinsicIntro() {
    ui_.Text("Please move the checker board to align with the outlined rectangle in the next step.");
    if (ui_.Button("Start Intrinsic Calibration") && capture_.WebcamReady()) {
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
        const QualityPanelChoice choice = DrawIntrinsicQuality(ui_, quality);
        if (choice.retakeView >= 0) {
            engines_.intrinsic.RetakeView(static_cast<size_t>(choice.retakeView));
        } else if (choice.dropView >= 0 &&
                   !engines_.intrinsic.DropView(static_cast<size_t>(choice.dropView), &engines_.camera)) {
            actions_.ShowStatusLine("The calibration without that view failed.");
        }
    }
}

void ToolPanels::PageIntrinsicSampling() {
    const bool stereo = capture_.FourChannelSource();
    const SamplingProgress progress = Progress();
    if (progress.intrinsicState == IntrinsicState::kCapturing) {
        ui_.Text("Please align the checkerboard to the rectangles drawn on the image.");
        ui_.Text("Hold the board still when the pattern is detected.");
        ui_.TextF("We will sample %d points.", kIntrinsicSampleCount);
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
    if (ui_.Button("Run the calibration again")) {
        if (actions_.EnterIntrinsics()) {
            engines_.intrinsic.StartSampling(true);
        } else {
            ui_.Text(kIntrinsicInitError);
        }
    }
}

void ToolPanels::PageDeviceChoice() {
    ui_.Text("Please select which pallo controller is attached to the camera.");
    if (data_.options.tarsaMode) {
        data_.panel.deviceChoice = 3;
        ui_.RadioButton(kDeviceLabels[3], &data_.panel.deviceChoice, 3);
    } else {
        for (int32_t i = 0; i < 4; ++i) {
            if (i > 0) {
                ui_.SameLine();
            }
            ui_.RadioButton(kDeviceLabels[i], &data_.panel.deviceChoice, i);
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
    if (data_.options.tarsaMode) {
        ui_.Text("Please align the RIGHT pallo controller to the visual image.");
        if (headset_ != nullptr && headset_->RightControllerTracked()) {
            ui_.TextColored(PanelUi::kGreen, "Press A or Trigger to confirm the position.");
        } else {
            ui_.TextColored(PanelUi::kRed,
                            "Controller not tracked. Move your headset to include it in the tracking volume.");
        }
    } else {
        ui_.Text("Please align the HMD to the rectangles drawn on the image.");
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
    if (data_.options.tarsaMode) {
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

void ToolPanels::RuntimeSaveButton(const char* resultWindow, float width) {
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
}

void ToolPanels::FileSaveButton() {
    PanelState& panel = data_.panel;
    ExportButton();
    const bool pressed = ui_.Button("Save Camera to a File");
    if (pressed) {
        panel.fileSaveWindowOpen = true;
        panel.lastFileSaveOk = actions_.SaveCameraProfile(actions_.ChooseProfileFileToSave());
    }
    if (panel.fileSaveWindowOpen) {
        PlaceResultWindow(data_.view, 1, 800.0f, pressed);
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
    if (!data_.options.tarsaMode) {
        RuntimeSaveButton("Another Window", 600.0f);
    }
    ui_.Separator();
    FileSaveButton();
    ui_.Separator();
    if (ui_.Button("Chroma Key")) {
        data_.panel.panelPage = kPageChromaKey;
        data_.mode = kModeChromaKey;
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
    ui_.Separator();
    if (!data_.options.tarsaMode) {
        RuntimeSaveButton("Save Result", 800.0f);
        ui_.Separator();
    }
    if (ui_.Button("Run the extrinsic calibration again")) {
        EnterExtrinsicsOrShowError(kPageExtrinsicSampling, true);
    }
    ui_.Separator();
    if (ui_.Button("Chroma Key")) {
        data_.panel.panelPage = kPageChromaKey;
        data_.mode = kModeChromaKey;
        return;
    }
    // A loaded camera's latency can be measured again without a new calibration;
    // below "Chroma Key", which stays above the fold.
    ui_.Separator();
    LatencyMeasurementSection();
}

void ToolPanels::PageCameraError() {
    if (!data_.panel.unreadableProfile.empty()) {
        ui_.TextColored(PanelUi::kRed, "Could not open the camera file.");
        ui_.TextF("%s is not a camera profile, or it is damaged.", data_.panel.unreadableProfile.c_str());
        return;
    }
    if (!capture_.FourChannelSource() || capture_.StereoSdkReady()) {
        ui_.Text("Can not open the camera specified in the camera configuration file.");
        ui_.Text("Please connect your camera to your computer.");
    } else {
        ui_.TextF("ZED SDK Error: Please install ZED SDK version %d.%d", 2, 3);
    }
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
