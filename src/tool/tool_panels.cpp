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

}  // namespace

ToolPanels::ToolPanels(ToolData& d, PanelUi& u, PanelActions& a, CaptureBackend& c, CalibrationEngines engines,
                       HeadsetBackend* h)
    : data(d), ui(u), actions(a), capture(c), engines_(engines), headset(h) {}

void ToolPanels::BuildPanel() {
    ui.BeginFrame();
    PanelState& panel = data.panel;
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(
        ImVec2(static_cast<float>(data.view.panelWidth), static_cast<float>(data.view.panelHeight)));
    const bool fixedFlags = panel.panelPage == kPageChooseCamera || panel.panelPage == kPageCameraError ||
                            panel.panelPage == kPageChromaKey;
    // The panel stays behind the windows opened over the image, even when clicked.
    ImGui::Begin(
        kSettingsWindow, nullptr,
        (fixedFlags ? kDefaultPanelWindowFlags : panel.panelWindowFlags) | ImGuiWindowFlags_NoBringToFrontOnFocus);
    if (actions.CameraIsOpening()) {
        // The page comes back with the outcome; the capture is busy until then.
        ui.Text(kOpeningCamera);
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
    capture.DrawSettingsWindow();
    CameraReadout();
}

SamplingProgress ToolPanels::Progress() const { return ProgressOf(engines_.intrinsic, engines_.extrinsic); }

void ToolPanels::ShowStepReports(const StepReports& reports) {
    if (reports.intrinsics.calibrationRan) {
        DebugPrint("Intrinsic calibration %s.", reports.intrinsics.calibrationSucceeded ? "succeeded" : "failed");
    }
    for (const std::string& line : reports.devices.messages) {
        actions.ShowStatusLine(line);
    }
}

void ToolPanels::PageStart() {
    ui.DragFloat("Global Font Scale", &ImGui::GetIO().FontGlobalScale, 0.005f, 0.2f, 2.0f, "%.1f");
    ui.Text("Please choose to calibrate a camera or load a camera file");
    if (ui.Button("Calibrate Camera")) {
        data.panel.panelPage = kPageChooseCamera;
    }
    ui.Separator();
    if (ui.Button("Load Camera file")) {
        // Paths stay the bytes the chooser gave: narrowing them would break names
        // outside ASCII.
        const std::string path = actions.ChooseProfileFileToOpen();
        data.panel.panelPage = kPageCameraError;
        if (!path.empty() && !actions.LoadCameraProfile(path)) {
            data.panel.unreadableProfile = path;
        } else if (!path.empty()) {
            actions.OpenCamera(true, [this](bool opened) {
                if (opened) {
                    data.panel.panelPage = kPageLoadedProfile;
                    data.mode = kModeManualExtrinsics;
                }
            });
        }
    }
}

void ToolPanels::PageChooseCamera() {
    if (data.camera.cameraNames.empty()) {
        ui.Text("Can not find a camera. Please connect your camera to your computer.");
        return;
    }
    ui.Text("Please choose a camera from the drop-down list");
    ui.Combo("Camera List", &data.camera.selectedCamera, data.camera.cameraNames);
    if (ui.Button("Next")) {
        data.panel.panelPage = kPageCameraIdentity;
    }
}

void ToolPanels::PageCameraIdentity() {
    ui.Text("Camera Name");
    data.camera.cameraName = capture.CameraIdentityFromPath(capture.DevicePath(data.camera.selectedCamera));
    if (!data.camera.cameraName.empty()) {
        ui.Text(data.camera.cameraName.c_str());
        ui.Separator();
        if (ui.Button("Next")) {
            data.panel.panelPage = kPageImageSize;
        }
    } else {
        ui.TextColored(PanelUi::kRed, "Error: can not find camera vid pid.");
        ui.TextColored(PanelUi::kRed, "Please close this tool and trouble-shoot your camera.");
    }
}

void ToolPanels::PageImageSize() {
    ui.Text("Please set the camera image resolution");
    ui.PushItemWidth(400.0f);
    ui.InputInt("Camera Image Width", &data.camera.imageWidth, 1, 100);
    ui.InputInt("Camera Image Height", &data.camera.imageHeight, 1, 100);
    ui.PopItemWidth();
    if (ui.Button("Next")) {
        actions.OpenCamera(false, [this](bool opened) {
            if (!opened) {
                data.panel.panelPage = kPageCameraError;
            } else if (data.camera.fourChannelSource) {
                data.panel.panelPage = kPageIntrinsicSampling;
            } else if (data.options.tarsaMode) {
                data.panel.panelPage = kPageDeviceChoice;
            } else {
                data.panel.panelPage = kPageCameraSettings;
            }
        });
    }
}

void ToolPanels::PageCameraSettings() {
    ui.Value("Camera Image Width", data.camera.imageWidth);
    ui.Value("Camera Image Height", data.camera.imageHeight);
    if (ui.Button("Camera Settings") && !data.camera.fourChannelSource) {
        capture.OpenSettingsDialog(data.camera.selectedCamera);
    }
    if (ui.Button("Next")) {
        if (actions.EnterIntrinsics()) {
            data.panel.panelPage = kPageIntrinsicIntro;
        } else {
            ui.Text(kIntrinsicInitError);
        }
    }
}

void ToolPanels::PageIntrinsicIntro() {
    ui.Text("Please move the checker board to align with the outlined rectangle in the next step.");
    if (ui.Button("Start Intrinsic Calibration") && capture.WebcamReady(data.camera.selectedCamera)) {
        engines_.intrinsic.StartSampling(true);
        data.panel.panelPage = kPageIntrinsicSampling;
    }
}

void ToolPanels::ProgressLine(int32_t index, int32_t count) {
    std::ostringstream overlay;
    overlay << index << "/" << count;
    ui.ProgressBar(static_cast<float>(index) / static_cast<float>(count), overlay.str().c_str());
}

void ToolPanels::TangentValues(bool paired) {
    ui.Value("Camera FOV UpTan", engines_.camera.upTan);
    if (paired) {
        ui.SameLine();
    }
    ui.Value("Camera FOV DownTan", engines_.camera.downTan);
    ui.Value("Camera FOV LeftTan", engines_.camera.leftTan);
    if (paired) {
        ui.SameLine();
    }
    ui.Value("Camera FOV RightTan", engines_.camera.rightTan);
}

void ToolPanels::DistortionValues(const char* const labels[5]) {
    ui.PushItemWidth(200.0f);
    for (int i = 0; i < 5; ++i) {
        if (i > 0) {
            ui.SameLine();
        }
        ui.Value(labels[i], DistortionAt(engines_.camera.distCoeffs, i));
    }
    ui.PopItemWidth();
}

void ToolPanels::PageIntrinsicResults(bool stereo) {
    if (stereo) {
        ui.Value("Camera Image Width", data.camera.imageWidth);
        ui.Value("Camera Image Height", data.camera.imageHeight);
        ui.Separator();
    }
    TangentValues();
    ui.Separator();
    DistortionValues(kDistortionLabels);
    ui.Separator();
    if (!stereo) {
        ui.Text("Reprojection error reported (in pixels)");
        ui.SameLine();
        ui.Value("", static_cast<float>(Progress().reprojectionError));
        // The uncertainties say how well the camera is known; the mean error
        // alone only says how well the model fits the samples.
        const Calibration::IntrinsicQuality& quality = engines_.intrinsic.Quality();
        if (!quality.valid) {
            ui.Text("Usually an error smaller than 1.0 is good enough.");
            return;
        }
        ui.Separator();
        const QualityPanelChoice choice = DrawIntrinsicQuality(ui, quality);
        if (choice.retakeView >= 0) {
            engines_.intrinsic.RetakeView(static_cast<size_t>(choice.retakeView));
        } else if (choice.dropView >= 0 &&
                   !engines_.intrinsic.DropView(static_cast<size_t>(choice.dropView), &engines_.camera)) {
            actions.ShowStatusLine("The calibration without that view failed.");
        }
    }
}

void ToolPanels::PageIntrinsicSampling() {
    const bool stereo = data.camera.fourChannelSource;
    const SamplingProgress progress = Progress();
    if (progress.intrinsicState == IntrinsicState::kCapturing) {
        ui.Text("Please align the checkerboard to the rectangles drawn on the image.");
        ui.Text("Hold the board still when the pattern is detected.");
        ui.TextF("We will sample %d points.", kIntrinsicSampleCount);
        ui.Checkbox("Flip Camera Image", &data.camera.flipImage);
        const bool ready = capture.WebcamReady(data.camera.selectedCamera);
        if (ui.Button("Previous Point")) {
            engines_.intrinsic.PreviousPoint(ready);
        }
        ui.SameLine();
        if (ui.Button("Next Point")) {
            engines_.intrinsic.NextPoint(ready);
        }
        ProgressLine(Progress().intrinsicSample, kIntrinsicSampleCount);
    } else if (progress.intrinsicsCalibrated) {
        PageIntrinsicResults(stereo);
    } else {
        ui.Text("Reprojection error reported (in pixels) ");
        ui.SameLine();
        ui.Value("", static_cast<float>(progress.reprojectionError));
        ui.Separator();
        ui.Text("The intrinsic calibration failed.");
        ui.Text("Please close this program and run calibration again.");
    }
    if (Progress().intrinsicSample != kIntrinsicSampleCount) {
        return;
    }
    if (ui.Button("Next")) {
        data.panel.panelPage = kPageDeviceChoice;
    }
    if (stereo) {
        return;
    }
    ui.Separator();
    ui.Separator();
    ui.Separator();
    if (ui.Button("Run the calibration again")) {
        if (actions.EnterIntrinsics()) {
            engines_.intrinsic.StartSampling(true);
        } else {
            ui.Text(kIntrinsicInitError);
        }
    }
}

void ToolPanels::PageDeviceChoice() {
    ui.Text("Please select which pallo controller is attached to the camera.");
    if (data.options.tarsaMode) {
        data.panel.deviceChoice = 3;
        ui.RadioButton(kDeviceLabels[3], &data.panel.deviceChoice, 3);
    } else {
        for (int32_t i = 0; i < 4; ++i) {
            if (i > 0) {
                ui.SameLine();
            }
            ui.RadioButton(kDeviceLabels[i], &data.panel.deviceChoice, i);
        }
    }
    int32_t attachedDeviceType = kAttachedNone;
    if (AttachedDeviceForChoice(data.panel.deviceChoice, &attachedDeviceType)) {
        engines_.extrinsic.SetAttachedDevice(attachedDeviceType);
    }
    if (ui.Button("Next")) {
        if (actions.EnterExtrinsics()) {
            data.panel.panelPage = kPageExtrinsicSampling;
        } else {
            ui.Text(kExtrinsicInitError);
        }
    }
}

bool ToolPanels::CameraReady() const {
    return capture.StereoCameraOpen() || capture.WebcamReady(data.camera.selectedCamera);
}

void ToolPanels::EnterExtrinsicsOrShowError(int32_t pageOnSuccess, bool flipOnSuccess) {
    if (actions.EnterExtrinsics()) {
        data.panel.panelPage = pageOnSuccess;
        if (flipOnSuccess) {
            data.camera.flipImage = true;
        }
    } else {
        ui.Text(kExtrinsicInitError);
    }
}

void ToolPanels::PageExtrinsicSampling() {
    if (Progress().alignmentPoint > kExtrinsicSampleCount - 1) {
        ui.Text("Project back the 3D HMD points to the camera image to see the calibration result.");
        if (const Calibration::PoseQuality& quality = engines_.extrinsic.Quality(); quality.valid) {
            const int32_t retake = DrawPoseQuality(ui, quality);
            if (retake >= 0) {
                engines_.extrinsic.RetakePoint(retake);
                return;
            }
        }
        if (ui.Button("Next")) {
            if (!engines_.camera.cameraMatrix.empty()) {
                actions.ChangeMode(kModeManualExtrinsics);
                actions.RebuildProjection();
                data.panel.panelPage = kPageManualAdjust;
            } else {
                ui.Text("Error: Can not initialize the camera manual calibration mode.");
            }
        }
        ui.Separator();
        ui.Separator();
        ui.Separator();
        if (ui.Button("Run the calibration again") && !actions.EnterExtrinsics()) {
            ui.Text(kExtrinsicInitError);
        }
        return;
    }
    if (data.options.tarsaMode) {
        ui.Text("Please align the RIGHT pallo controller to the visual image.");
        if (headset != nullptr && headset->RightControllerTracked()) {
            ui.TextColored(PanelUi::kGreen, "Press A or Trigger to confirm the position.");
        } else {
            ui.TextColored(PanelUi::kRed,
                           "Controller not tracked. Move your headset to include it in the tracking volume.");
        }
    } else {
        ui.Text("Please align the HMD to the rectangles drawn on the image.");
    }
    ui.TextF("We will sample %d points.", kExtrinsicSampleCount);
    const bool ready = CameraReady();
    if (ui.Button("Previous Point") && ready) {
        engines_.extrinsic.PreviousPoint();
    }
    ui.SameLine();
    if (ui.Button("Next Point") && ready) {
        engines_.extrinsic.NextPoint();
    }
    ui.Checkbox("Flip Camera Image", &data.camera.flipImage);
    ProgressLine(Progress().alignmentPoint, kExtrinsicSampleCount);
}

void ToolPanels::ApplyManualSliders() {
    if (data.options.tarsaMode) {
        float fovDeg = Calibration::HorizontalFovDegrees(engines_.camera);
        const SliderRange fovRange = sliderRanges.For("Horizontal FOV", fovDeg, {70.0f, 120.0f}, 5.0f);
        if (ui.SliderFloat("Horizontal FOV", &fovDeg, fovRange.min, fovRange.max, "%.3f")) {
            Calibration::SetHorizontalFov(fovDeg, &engines_.camera);
            actions.RebuildProjection();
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
        const SliderRange range = sliderRanges.For(translationLabels[i], *translation[i], {-1.0f, 1.0f}, 1.0f);
        moved = ui.SliderFloat(translationLabels[i], translation[i], range.min, range.max, "%.3f") || moved;
    }
    const char* angleLabels[3] = {"Yaw", "Pitch", "Roll"};
    float angles[3] = {placement.yaw, placement.pitch, placement.roll};
    for (int i = 0; i < 3; ++i) {
        moved = ui.SliderFloat(angleLabels[i], &angles[i], -3.5f, 3.5f, "%.3f") || moved;
    }
    if (moved) {
        engines_.extrinsic.SetManualPose(position, angles[0], angles[1], angles[2]);
    }
}

void ToolPanels::RuntimeSaveButton(const char* resultWindow, float width) {
    PanelState& panel = data.panel;
    const bool pressed = ui.Button("Save Camera to KSTServer");
    if (pressed) {
        panel.runtimeSaveWindowOpen = true;
        panel.lastRuntimeSaveOk = actions.SaveCameraToRuntime();
    }
    if (panel.runtimeSaveWindowOpen) {
        PlaceResultWindow(data.view, 0, width, pressed);
        ImGui::Begin(resultWindow, &panel.runtimeSaveWindowOpen);
        ui.RecordWindow(resultWindow);
        ui.Text(panel.lastRuntimeSaveOk ? "Succeeded to save camera parameters to KSTServer."
                                        : "Failed to save camera parameters to KSTServer.");
        ImGui::End();
    }
}

void ToolPanels::FileSaveButton() {
    PanelState& panel = data.panel;
    const bool pressed = ui.Button("Save Camera to a File");
    if (pressed) {
        panel.fileSaveWindowOpen = true;
        panel.lastFileSaveOk = actions.SaveCameraProfile(actions.ChooseProfileFileToSave());
    }
    if (panel.fileSaveWindowOpen) {
        PlaceResultWindow(data.view, 1, 800.0f, pressed);
        ImGui::Begin("Save Result", &panel.fileSaveWindowOpen);
        ui.RecordWindow("Save Result");
        ui.Text(panel.lastFileSaveOk ? "Succeeded to save camera parameters to a file."
                                     : "Failed to save camera parameters to a file.");
        if (!panel.lastFileSaveOk && !panel.fileSaveError.empty()) {
            ui.Text(panel.fileSaveError.c_str());
        }
        ImGui::End();
    }
}

void ToolPanels::PageManualAdjust() {
    data.camera.flipImage = false;
    ApplyManualSliders();
    ui.Separator();
    int32_t latencyMs = engines_.history.LatencyMs();
    if (ui.SliderInt("Camera Latency ms", &latencyMs, 0, 500, "%.0f")) {
        engines_.history.SetLatency(latencyMs);
    }
    LatencyMeasurementSection();
    ui.Separator();
    if (!data.options.tarsaMode) {
        RuntimeSaveButton("Another Window", 600.0f);
    }
    ui.Separator();
    FileSaveButton();
    ui.Separator();
    if (ui.Button("Chroma Key")) {
        data.panel.panelPage = kPageChromaKey;
        data.mode = kModeChromaKey;
    }
}

void ToolPanels::PageLoadedProfile() {
    data.camera.flipImage = false;
    const CameraState& camera = data.camera;
    const int32_t selected = camera.selectedCamera;
    const char* friendly = selected >= 0 && selected < static_cast<int32_t>(camera.cameraNames.size())
                               ? camera.cameraNames[static_cast<size_t>(selected)].c_str()
                               : "";
    ui.TextF("Camera Friendly Name: %s", friendly);
    ui.TextF("Camera Name: %s", camera.cameraName.c_str());
    // Pairs and triples share a line, so that the page fits the panel down
    // to "Chroma Key".
    ui.Value("Camera Image Width", camera.imageWidth);
    ui.SameLine();
    ui.Value("Camera Image Height", camera.imageHeight);
    TangentValues(true);
    DistortionValues(kLoadedDistortionLabels);
    for (int32_t i = 0; i < 4; ++i) {
        if (i > 0) {
            ui.SameLine();
        }
        ui.RadioIndicator(kDeviceLabels[i], data.panel.deviceChoice == i);
    }
    const Calibration::CameraPlacement& placement = engines_.extrinsic.Placement();
    ui.Value("Translation.x", placement.cameraPose.position.x);
    ui.SameLine();
    ui.Value("Translation.y", placement.cameraPose.position.y);
    ui.SameLine();
    ui.Value("Translation.z", placement.cameraPose.position.z);
    ui.Value("Yaw", placement.yaw);
    ui.SameLine();
    ui.Value("Pitch", placement.pitch);
    ui.SameLine();
    ui.Value("Roll", placement.roll);
    ui.Value("Camera Latency ms", engines_.history.LatencyMs());
    ui.Separator();
    if (!data.options.tarsaMode) {
        RuntimeSaveButton("Save Result", 800.0f);
        ui.Separator();
    }
    if (ui.Button("Run the extrinsic calibration again")) {
        EnterExtrinsicsOrShowError(kPageExtrinsicSampling, true);
    }
    ui.Separator();
    if (ui.Button("Chroma Key")) {
        data.panel.panelPage = kPageChromaKey;
        data.mode = kModeChromaKey;
        return;
    }
    // A loaded camera's latency can be measured again without a new calibration;
    // below "Chroma Key", which stays above the fold.
    ui.Separator();
    LatencyMeasurementSection();
}

void ToolPanels::PageCameraError() {
    if (!data.panel.unreadableProfile.empty()) {
        ui.TextColored(PanelUi::kRed, "Could not open the camera file.");
        ui.TextF("%s is not a camera profile, or it is damaged.", data.panel.unreadableProfile.c_str());
        return;
    }
    if (!data.camera.fourChannelSource || data.camera.zedSdkReady) {
        ui.Text("Can not open the camera specified in the camera configuration file.");
        ui.Text("Please connect your camera to your computer.");
    } else {
        ui.TextF("ZED SDK Error: Please install ZED SDK version %d.%d", 2, 3);
    }
}

void ToolPanels::PageChromaKey() {
    Calibration::ChromaKeySettings key = engines_.chroma.Settings();
    bool changed = ui.SliderInt("chromaKeyColorRed", &key.chromaKeyColorRed, 0, 255, "%.0f");
    changed = ui.SliderInt("chromaKeyColorGreen", &key.chromaKeyColorGreen, 0, 255, "%.0f") || changed;
    changed = ui.SliderInt("chromaKeyColorBlue", &key.chromaKeyColorBlue, 0, 255, "%.0f") || changed;
    ui.Separator();
    changed = ui.SliderFloat("chromaKeySimilarity", &key.chromaKeySimilarity, 0.0f, 1.0f, "%.3f") || changed;
    changed = ui.SliderFloat("chromaKeySmoothRange", &key.chromaKeySmoothRange, 0.0f, 1.0f, "%.3f") || changed;
    changed = ui.SliderFloat("chromaKeySpillRange", &key.chromaKeySpillRange, 0.0f, 1.0f, "%.3f") || changed;
    if (changed) {
        engines_.chroma.SetSettings(key);
    }
    ui.Separator();
    RuntimeSaveButton("Another Window", 600.0f);
    ui.Separator();
    FileSaveButton();
}

}  // namespace KST
