/*
 * Runs extrinsic calibration across two pages. The device-choice page picks what is attached to
 * the camera and passes it to the extrinsic engine. On the sampling page, Step hands each decoded
 * frame to ExtrinsicsStep, together with the tracked poses taken back to the frame's exposure.
 * Picture draws the alignment targets, and Overlay renders a virtual controller where tracking is
 * headset-relative. Once every point is taken, PageSampling shows the pose quality, lets a point
 * be retaken, and leads on to manual adjustment.
 */
#include "tool/stages/extrinsic_stage.h"

#include <imgui.h>

#include "tool/quality_panel.h"
#include "tool/stages/overlay_models.h"

namespace KST {

namespace {

constexpr const char* kExtrinsicInitError = "Error: Can not initialize the camera extrinsic calibration mode.";
// The choices of kDeviceLabels that are asked about by name.
constexpr int32_t kDeviceChoiceTrackedObject = 0;
// Headset-relative tracking forces this choice.
constexpr int32_t kDeviceChoiceStatic = 3;

}  // namespace

const std::vector<int32_t>& ExtrinsicStage::Pages() const {
    static const std::vector<int32_t> pages = {kPageDeviceChoice, kPageExtrinsicSampling};
    return pages;
}

bool ExtrinsicStage::Enter() { return c_.engines.extrinsic.EnterExtrinsics(c_.engines.camera, c_.tracking.Headset()); }

bool ExtrinsicStage::Sampling() const { return c_.data.panel.panelPage == kPageExtrinsicSampling; }

// Passes without a new camera frame still check the tracked devices and the
// runtime's quit request, so that their messages stay on screen (also when
// the camera stalls) and a quit is not held back. Points are only taken on
// passes with a frame; a button clicked in between is kept for that pass.
StepReports ExtrinsicStage::Step(const CameraFrame* frame, TrackingReader& tracking) {
    StepReports reports;
    if (!Sampling()) {
        // No points are taken on the device choice page, so no reports are produced.
        return reports;  // the device choice: nothing to take yet
    }
    Calibration::ExtrinsicCalibration& extrinsic = c_.engines.extrinsic;
    Calibration::ExtrinsicsFrameContext context = tracking.Read(true);
    // A frame whose whole picture does not decode counts as none.
    if (frame == nullptr || frame->Full().empty()) {
        // Button presses on passes without a frame are latched and applied on the next pass that
        // has one.
        tracking.LatchClicks(context.buttons);
        reports.devices = extrinsic.CheckTrackedDevices(context);
        return reports;
    }
    tracking.ApplyLatchedClicks(&context.buttons);
    // A point is taken with the poses of the moment the frame was exposed,
    // where the runtime can still tell them.
    tracking.UsePosesAt(c_.capture.FrameTime() - c_.engines.history.LatencyMs() / 1000.0, &context);
    const Calibration::ExtrinsicsStepReport report =
        extrinsic.ExtrinsicsStep(frame->Full(), context, &c_.engines.camera);
    // Headset events are dropped only when the step reports it used them; otherwise they stay for
    // a later pass.
    if (report.headsetEventsConsumed) {
        tracking.ConsumeEvents();
    }
    reports.devices = report.status;
    return reports;
}

bool ExtrinsicStage::Picture(const CameraFrame& frame, cv::Mat* out, cv::Size) {
    // The targets are in the camera's pixels.
    return Sampling() && c_.engines.extrinsic.DrawTargets(frame.Full(), out);
}

bool ExtrinsicStage::DrawsOverlay(int32_t page) const {
    // Headset-relative tracking places a virtual controller at each alignment point.
    return c_.engines.extrinsic.HeadsetRelative() && page == kPageExtrinsicSampling &&
           c_.engines.extrinsic.SampleIndex() < kExtrinsicSampleCount;
}

void ExtrinsicStage::Overlay(OverlayCanvas& canvas) {
    const Calibration::TarsaTargetPlacement placement = c_.engines.extrinsic.PlaceTarsaTarget(
        c_.engines.camera, c_.headset != nullptr && c_.headset->RightControllerTracked(), c_.data.camera.flipImage);
    // Rebuilt after the placement and before canvas.view.projection is given to the device.
    c_.actions.RebuildProjection();
    canvas.view.view = placement.view;
    const Rect2i& area = canvas.view.imageArea;
    Render::RenderDevice& device = canvas.device;
    device.SetViewportRect(Render::Recti{area.x, area.y, area.width, area.height});
    device.SetProjection(canvas.view.projection);
    device.SetCulling(Render::Cull_Front);
    device.SetBlendMode(Render::Blend_Alpha);
    canvas.rightScene.SetAmbient(AmbientOf(placement.ambient));
    canvas.rightScene.Render(&device, canvas.view.view * ModelPlacement(placement.modelPose, placement.mirrorModel));
    // The ambient, blending and culling are set back afterwards, so later drawing does not inherit
    // this model's render state.
    canvas.rightScene.SetAmbient(kDefaultAmbient);
    device.SetBlendMode(Render::Blend_None);
    device.SetCulling(Render::Cull_None);
}

void ExtrinsicStage::Page(int32_t page) {
    if (page == kPageDeviceChoice) {
        PageDeviceChoice();
    } else if (page == kPageExtrinsicSampling) {
        PageSampling();
    }
}

void ExtrinsicStage::Back(int32_t page) {
    if (page == kPageDeviceChoice) {
        // Headset-relative tracking goes back to the image size page; other tracking goes back to
        // intrinsic sampling.
        c_.flow.Show(c_.data.tracking.headsetRelative ? kPageImageSize : kPageIntrinsicSampling);
    } else if (page == kPageExtrinsicSampling) {
        c_.flow.Show(kPageDeviceChoice);
    }
}

void ExtrinsicStage::PageDeviceChoice() {
    PanelUi& ui = c_.ui;
    PanelState& panel = c_.data.panel;
    ui.Text("Please select which pallo controller is attached to the camera.");
    const Tracking::BackendTraits& tracking = c_.data.tracking;
    if (tracking.headsetRelative) {
        // With headset-relative tracking only the static choice is shown, and it is forced.
        panel.deviceChoice = kDeviceChoiceStatic;
        ui.RadioButton(kDeviceLabels[kDeviceChoiceStatic], &panel.deviceChoice, kDeviceChoiceStatic);
    } else {
        // A tracked object only where the tracking offers one.
        const bool objectOffered = tracking.offersTrackedObject;
        for (int32_t i = 0; i < 4; ++i) {
            if (i > 0) {
                ui.SameLineIfFits(kDeviceLabels[i]);
            }
            // A tracked object is greyed out unless the tracking offers one.
            const bool greyed = i == kDeviceChoiceTrackedObject && !objectOffered;
            ImGui::BeginDisabled(greyed);
            ui.RadioButton(kDeviceLabels[i], &panel.deviceChoice, i);
            ImGui::EndDisabled();
        }
        if (!objectOffered) {
            // Also a profile's or an earlier choice.
            if (panel.deviceChoice == kDeviceChoiceTrackedObject) {
                // The greyed choice is replaced, even when a profile or an earlier pass set it.
                panel.deviceChoice = kDeviceChoiceStatic;
            }
            if (!tracking.noTrackedObjectReason.empty()) {
                ui.Text(tracking.noTrackedObjectReason.c_str());
            }
        }
    }
    int32_t attachedDeviceType = kAttachedNone;
    // SetAttachedDevice is called only when the choice maps to a device type.
    if (AttachedDeviceForChoice(panel.deviceChoice, &attachedDeviceType)) {
        c_.engines.extrinsic.SetAttachedDevice(attachedDeviceType);
    }
    // The error appears only on the pass of the click.
    if (ui.Button("Next") && !c_.flow.Begin(kPageExtrinsicSampling)) {
        ui.Text(kExtrinsicInitError);
    }
}

void ExtrinsicStage::PageSampling() {
    PanelUi& ui = c_.ui;
    Calibration::ExtrinsicCalibration& extrinsic = c_.engines.extrinsic;
    // An alignmentPoint past the last index means every point has been taken.
    if (ProgressOf(c_.engines.intrinsic, extrinsic).alignmentPoint > kExtrinsicSampleCount - 1) {
        ui.Text("Project back the 3D HMD points to the camera image to see the calibration result.");
        if (const Calibration::PoseQuality& quality = extrinsic.Quality(); quality.valid) {
            const int32_t retake = DrawPoseQuality(ui, quality);
            if (retake >= 0) {
                // Returns early so that "Next" is not offered on the pass a retake starts.
                extrinsic.RetakePoint(retake);
                return;
            }
        }
        if (ui.Button("Next")) {
            // Manual adjustment needs a camera matrix.
            if (!c_.engines.camera.cameraMatrix.empty()) {
                c_.flow.Show(kPageManualAdjust);
                c_.actions.RebuildProjection();
            } else {
                ui.Text("Error: Can not initialize the camera manual calibration mode.");
            }
        }
        ui.Separator();
        ui.Separator();
        ui.Separator();
        if (ui.Button("Run the calibration again") && !c_.flow.Begin(kPageExtrinsicSampling)) {
            ui.Text(kExtrinsicInitError);
        }
        return;
    }
    if (c_.data.tracking.headsetRelative) {
        ui.Text("Please align the RIGHT pallo controller to the visual image.");
        if (c_.headset != nullptr && c_.headset->RightControllerTracked()) {
            ui.TextColored(PanelUi::kGreen, "Press A or Trigger to confirm the position.");
        } else {
            ui.TextColored(PanelUi::kRed,
                           "Controller not tracked. Move your headset to include it in the tracking volume.");
        }
    } else {
        ui.Text("Please align the HMD to the rectangles drawn on the image.");
        ui.Text(
            "Then press A on the right controller or X on the left one (or \"Next Point\") to take the "
            "point; B or Y goes back one point.");
    }
    ui.TextF("We will sample %d points.", kExtrinsicSampleCount);
    // The point buttons act only while a stereo camera or webcam is open.
    const bool ready = c_.capture.StereoCameraOpen() || c_.capture.WebcamReady();
    if (ui.Button("Previous Point") && ready) {
        extrinsic.PreviousPoint();
    }
    ui.SameLine();
    if (ui.Button("Next Point") && ready) {
        extrinsic.NextPoint();
    }
    parts_.ProgressLine(ProgressOf(c_.engines.intrinsic, extrinsic).alignmentPoint, kExtrinsicSampleCount);
}

}  // namespace KST
