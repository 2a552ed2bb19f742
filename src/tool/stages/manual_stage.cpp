/*
 * Runs the manual adjustment stage. On every loop pass, Step reads tracking and feeds it to the
 * manual extrinsics step and the pose history. While a latency measurement records, Step also adds
 * controller positions and decoded frames to it until its time is up. Overlay builds the manual
 * view from the history's delayed poses and renders the left and right controller scenes over the
 * image area. One page edits the pose, field of view and latency by hand; the other shows a loaded
 * profile's values and stored quality. Both pages offer saves, chroma key and the latency
 * measurement, whose object is held by reference and started or finished through the actions.
 */
#include "tool/stages/manual_stage.h"

#include <imgui.h>

#include <algorithm>
#include <vector>

#include "tool/stages/overlay_models.h"

namespace KST {

namespace {

// The loaded profile page's distortion labels, with the later ones indented under the first.
constexpr const char* kLoadedDistortionLabels[5] = {"Camera Distortion D0", "  D1", "  D2", "  D3", "  D4"};

// Trajectory plot colours: positions seen in the picture, tracked positions projected into it, and
// the plot's border.
const ImU32 kObservedColour = IM_COL32(240, 240, 240, 255);
const ImU32 kPredictedColour = IM_COL32(255, 140, 0, 255);
const ImU32 kFrameColour = IM_COL32(110, 110, 110, 255);

// Draws what the camera saw (light) and the tracked positions projected into
// the picture (orange) along the image axis the object moved most on.
void TrajectoryPlot(const char* title, const std::vector<Calibration::LatencyPlotPoint>& plot, bool aligned) {
    ImGui::TextUnformatted(title);
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    // At least 120 pixels wide, and 70 units high scaled by the font scale, so the plot grows with
    // the text.
    const ImVec2 size(std::max(120.0f, ImGui::GetContentRegionAvail().x), 70.0f * ImGui::GetIO().FontGlobalScale);
    // Dummy reserves the area in the layout so that later widgets go below it, while the lines are
    // drawn straight onto the window's draw list.
    ImGui::Dummy(size);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRect(origin, ImVec2(origin.x + size.x, origin.y + size.y), kFrameColour);
    // A polyline needs two points; with fewer, only the empty border shows.
    if (plot.size() < 2) {
        return;
    }
    // The vertical range spans both lines, so that the observed and predicted series share one
    // scale; aligned picks which predicted series is drawn.
    float low = plot.front().observed, high = low;
    for (const Calibration::LatencyPlotPoint& p : plot) {
        const float predicted = aligned ? p.predictedAfter : p.predictedBefore;
        low = std::min({low, p.observed, predicted});
        high = std::max({high, p.observed, predicted});
    }
    // The span is at least 1 and the duration at least 1 ms, so a flat or instant series never
    // divides by zero. For example, values from 10 to 10.4 get a span of 1 and stay in the lower
    // part of the plot.
    const float span = std::max(1.0f, high - low);
    const float duration = std::max(1e-3f, plot.back().time - plot.front().time);
    std::vector<ImVec2> observed, predicted;
    for (const Calibration::LatencyPlotPoint& p : plot) {
        // x runs from the left edge at the first sample's time to the right edge at the last
        // sample's time.
        const float x = origin.x + (p.time - plot.front().time) / duration * size.x;
        // y puts low 2 px above the bottom and low plus span 2 px below the top; screen y grows
        // downward, hence the subtraction from the bottom.
        auto y = [&](float v) { return origin.y + size.y - 2.0f - (v - low) / span * (size.y - 4.0f); };
        observed.emplace_back(x, y(p.observed));
        predicted.emplace_back(x, y(aligned ? p.predictedAfter : p.predictedBefore));
    }
    // The predicted line is drawn after the observed line, so orange lies on top where the two
    // overlap.
    draw->AddPolyline(observed.data(), static_cast<int>(observed.size()), kObservedColour, 0, 1.5f);
    draw->AddPolyline(predicted.data(), static_cast<int>(predicted.size()), kPredictedColour, 0, 1.5f);
}

}  // namespace

// Gathers the headset mode, the connected controllers, the history's delayed poses and the live
// headset tracking into one input, then solves the view against the placement's camera pose.
Calibration::ManualView ManualOverlayOf(const Calibration::ExtrinsicCalibration& extrinsic,
                                        const Calibration::PoseHistory& history,
                                        const Calibration::HeadsetTracking& headset) {
    Calibration::ManualViewInput input;
    input.headsetRelative = extrinsic.HeadsetRelative();
    input.connectedControllers = extrinsic.connectedControllers;
    input.delayedAttachedPose = history.delayedAttachedPose;
    input.delayedLeftHandPose = history.delayedLeftHandPose;
    input.delayedRightHandPose = history.delayedRightHandPose;
    input.headset = headset;
    return Calibration::UpdateManualView(extrinsic.Placement().cameraPose, input);
}

// Static, so the returned reference stays valid after the call.
const std::vector<int32_t>& ManualStage::Pages() const {
    static const std::vector<int32_t> pages = {kPageManualAdjust, kPageLoadedProfile};
    return pages;
}

// Every pass, frame or not: the pose history needs tracking samples at the
// loop's pace, denser than the frames.
StepReports ManualStage::Step(const CameraFrame* frame, TrackingReader& tracking) {
    StepReports reports;
    Calibration::ExtrinsicsFrameContext context = tracking.Read(false);
    // Clicks latched by the reader are applied to this pass's buttons before the step sees them.
    tracking.ApplyLatchedClicks(&context.buttons);
    // The devices report is the only part of the reports this stage fills.
    reports.devices =
        Calibration::ManualExtrinsicsStep(context, tracking.Now(), &c_.engines.extrinsic, &c_.engines.history);
    // Recording comes after the step, so it reads the placement as the step just left it.
    RecordControllerForLatency(context);
    LatencyStep(frame);
    return reports;
}

void ManualStage::RecordControllerForLatency(const Calibration::ExtrinsicsFrameContext& context) {
    if (!latency_.Recording()) {
        return;
    }
    const Calibration::ExtrinsicCalibration& extrinsic = c_.engines.extrinsic;
    const Calibration::CameraPlacement& placement = extrinsic.Placement();
    // Headset-relative: the right hand is re-based from the headset's current raw pose to its raw
    // pose at the start, and the sample is stamped with the headset's own time.
    if (extrinsic.HeadsetRelative()) {
        const Calibration::HeadsetTracking& poses = context.headset;
        const Pose rebase = placement.rawPoseAtStart * Inverse(poses.rawPose);
        latency_.AddTracking(poses.time, poses.rightHand.tracked, (rebase * poses.rightHand.pose).position,
                             placement.cameraPose);
        return;
    }
    // Otherwise the camera rides on the attached device, so its pose is attachedPose times the
    // placement's camera pose. The hand counts as tracked only when the devices are ready, and the
    // sample is stamped with the tool's clock.
    latency_.AddTracking(c_.actions.Now(), extrinsic.devicesReady && context.runtime.rightHand.tracked,
                         context.runtime.rightHand.pose.position, extrinsic.attachedPose * placement.cameraPose);
}

void ManualStage::LatencyStep(const CameraFrame* frame) {
    if (!latency_.Recording()) {
        return;
    }
    // Only a frame that arrived and decoded is added, stamped with the capture's frame time.
    if (frame != nullptr && !frame->Full().empty()) {
        latency_.AddFrame(c_.capture.FrameTime(), frame->Full());
    }
    // Recording ends by itself once its time is up, through the same action as the "Finish
    // measuring" button.
    if (latency_.TimeIsUp(c_.actions.Now())) {
        c_.actions.FinishLatencyMeasurement();
    }
}

void ManualStage::Overlay(OverlayCanvas& canvas) {
    const Calibration::ManualView manual =
        ManualOverlayOf(c_.engines.extrinsic, c_.engines.history, c_.tracking.Headset());
    ViewState& view = canvas.view;
    const Rect2i& area = view.imageArea;
    Render::RenderDevice& device = canvas.device;
    // The viewport is the image area, so the models line up with the picture inside the window.
    device.SetViewportRect(Render::Recti{area.x, area.y, area.width, area.height});
    // A mirrored picture takes its models along (culling is off: the turned
    // winding does not matter).
    device.SetProjection(canvas.camera.flipImage ? Matrix4f::Scaling(-1.0f, 1.0f, 1.0f) * view.projection
                                                 : view.projection);
    // The view state keeps the right overlay's drawn flag, its position in camera coordinates (the
    // inverse camera-in-tracking pose applied to it) and the frame's arrival time.
    view.view = manual.view;
    view.rightOverlayDrawn = manual.right.draw;
    view.rightOverlayInCamera = Transform(Inverse(manual.cameraInTracking), manual.right.pose.position);
    view.rightOverlayFrameArrival = canvas.camera.frameArrival;
    device.SetCulling(Render::Cull_None);
    // Left, then right; a controller not to be drawn is skipped.
    const Calibration::ControllerOverlay* overlays[2] = {&manual.left, &manual.right};
    Render::Scene* scenes[2] = {&canvas.leftScene, &canvas.rightScene};
    for (int i = 0; i < 2; ++i) {
        const Calibration::ControllerOverlay& overlay = *overlays[i];
        if (!overlay.draw) {
            continue;
        }
        // A model with its own ambient gets it only for its render; the default is restored
        // afterwards so the next scene starts from it.
        if (overlay.setAmbient) {
            scenes[i]->SetAmbient(AmbientOf(overlay.ambient));
        }
        // The model matrix is the view times the controller's placement, mirrored in x when the
        // overlay asks for it.
        scenes[i]->Render(&device, view.view * ModelPlacement(overlay.pose, overlay.mirrorModel));
        if (overlay.setAmbient) {
            scenes[i]->SetAmbient(kDefaultAmbient);
        }
    }
}

void ManualStage::Page(int32_t page) {
    if (page == kPageManualAdjust) {
        PageManualAdjust();
    } else if (page == kPageLoadedProfile) {
        PageLoadedProfile();
    }
}

// The loaded profile page goes back to the start page.
void ManualStage::Back(int32_t page) {
    // From the adjustment: the alignment's results, where a point can be taken again.
    c_.flow.Show(page == kPageManualAdjust ? kPageExtrinsicSampling : kPageStart);
}

void ManualStage::OpenChromaKey(bool fromProfile) {
    // Records which page opened the chroma key before showing it.
    c_.data.panel.chromaKeyFromProfile = fromProfile;
    c_.flow.Show(kPageChromaKey);
}

void ManualStage::ApplyManualSliders() {
    PanelUi& ui = c_.ui;
    CameraModel& camera = c_.engines.camera;
    // The standalone headset's own field of view calibration can be corrected by hand.
    if (c_.data.tracking.headsetRelative) {
        // The slider edits a copy in degrees; only a changed value is written back, and the
        // projection is rebuilt so that the overlay uses the new field of view.
        float fovDeg = Calibration::HorizontalFovDegrees(camera);
        const SliderRange fovRange = sliderRanges_.For("Horizontal FOV", fovDeg, {70.0f, 120.0f}, 5.0f);
        if (ui.SliderFloat("Horizontal FOV", &fovDeg, fovRange.min, fovRange.max, "%.3f")) {
            Calibration::SetHorizontalFov(fovDeg, &camera);
            c_.actions.RebuildProjection();
        }
    }
    // A camera can stand more than a metre from the origin: the ranges grow to
    // hold the calibrated position, so touching a handle never moves it.
    const Calibration::CameraPlacement& placement = c_.engines.extrinsic.Placement();
    // The position is a copy, edited through pointers to its three components; moved collects
    // whether any slider changed.
    Vector3f position = placement.cameraPose.position;
    const char* translationLabels[3] = {"Translation.x", "Translation.y", "Translation.z"};
    float* translation[3] = {&position.x, &position.y, &position.z};
    bool moved = false;
    for (int i = 0; i < 3; ++i) {
        const SliderRange range = sliderRanges_.For(translationLabels[i], *translation[i], {-1.0f, 1.0f}, 1.0f);
        // The slider call comes before the ||, so every slider is drawn even after an earlier one
        // has moved.
        moved = ui.SliderFloat(translationLabels[i], translation[i], range.min, range.max, "%.3f") || moved;
    }
    const char* angleLabels[3] = {"Yaw", "Pitch", "Roll"};
    // The angles keep a fixed range of -3.5 to 3.5, with no widening.
    float angles[3] = {placement.yaw, placement.pitch, placement.roll};
    for (int i = 0; i < 3; ++i) {
        moved = ui.SliderFloat(angleLabels[i], &angles[i], -3.5f, 3.5f, "%.3f") || moved;
    }
    // One SetManualPose with all six values, and only when something moved, so an untouched panel
    // leaves the calibrated pose as it was.
    if (moved) {
        c_.engines.extrinsic.SetManualPose(position, angles[0], angles[1], angles[2]);
    }
}

void ManualStage::PageManualAdjust() {
    PanelUi& ui = c_.ui;
    ApplyManualSliders();
    ui.Separator();
    // The latency is copied into an int for the 0 to 500 ms slider and set only when the slider
    // changes it.
    int32_t latencyMs = c_.engines.history.LatencyMs();
    if (ui.SliderInt("Camera Latency ms", &latencyMs, 0, 500, "%.0f")) {
        c_.engines.history.SetLatency(latencyMs);
    }
    LatencyMeasurementSection();
    ui.Separator();
    parts_.RuntimeSaveButton("Another Window", 600.0f);
    ui.Separator();
    parts_.FileSaveButton();
    ui.Separator();
    if (ui.Button("Chroma Key")) {
        OpenChromaKey(false);
    }
}

void ManualStage::PageLoadedProfile() {
    PanelUi& ui = c_.ui;
    CameraSource& capture = c_.capture;
    const std::vector<std::string>& names = capture.CameraNames();
    const int32_t selected = capture.SelectedCamera();
    // An index outside the names, such as -1 with no camera, shows an empty friendly name.
    const char* friendly = selected >= 0 && selected < static_cast<int32_t>(names.size())
                               ? names[static_cast<size_t>(selected)].c_str()
                               : "";
    ui.TextF("Camera Friendly Name: %s", friendly);
    ui.TextF("Camera Name: %s", capture.CameraName().c_str());
    // The stored-focus button shows only while the capture reports a focus that differs from the
    // stored one.
    if (const FocusMismatch& focus = capture.FocusCheck(); focus.differs) {
        ui.TextColored(PanelUi::kRed, focus.Warning().c_str());
        if (ui.Button("Set the Stored Focus")) {
            capture.SetStoredFocus();
        }
    }
    // Pairs and triples share a line, so that the page fits the panel down
    // to "Chroma Key".
    ui.Value("Camera Image Width", capture.ImageWidth());
    ui.SameLine();
    ui.Value("Camera Image Height", capture.ImageHeight());
    parts_.TangentValues(true);
    parts_.DistortionValues(kLoadedDistortionLabels);
    // All four device labels are shown, with only the profile's choice marked; each label after
    // the first joins the line when it fits.
    for (int32_t i = 0; i < 4; ++i) {
        if (i > 0) {
            ui.SameLineIfFits(kDeviceLabels[i]);
        }
        ui.RadioIndicator(kDeviceLabels[i], c_.data.panel.deviceChoice == i);
    }
    const Calibration::CameraPlacement& placement = c_.engines.extrinsic.Placement();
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
    ui.Value("Camera Latency ms", c_.engines.history.LatencyMs());
    StoredQualityLines();
    ui.Separator();
    // The separator follows only when the save part drew something.
    if (parts_.RuntimeSaveButton("Save Result", 800.0f)) {
        ui.Separator();
    }
    if (ui.Button("Run the extrinsic calibration again")) {
        // If Begin fails, the page stays and the error line shows on the frame of the press.
        if (!c_.flow.Begin(kPageExtrinsicSampling)) {
            ui.Text("Error: Can not initialize the camera extrinsic calibration mode.");
        }
    }
    ui.Separator();
    if (ui.Button("Chroma Key")) {
        // Returns at once: the page has switched, so the latency section is not drawn on this
        // pass.
        OpenChromaKey(true);
        return;
    }
    // A loaded camera's latency can be measured again without a new calibration;
    // below "Chroma Key", which stays above the fold.
    ui.Separator();
    LatencyMeasurementSection();
}

void ManualStage::StoredQualityLines() {
    PanelUi& ui = c_.ui;
    const StoredQuality& stored = c_.data.panel.loadedQuality;
    // With neither record, one line says so and nothing else is shown.
    if (!stored.hasIntrinsic && !stored.hasPose) {
        ui.Text("The file holds no record of the calibration's quality.");
        return;
    }
    if (stored.hasIntrinsic) {
        ui.TextF("Stored quality: reprojection error %.3f px over %zu views", stored.rmsPx, stored.views);
        // The intervals show only when at least four are stored, read in the order fx, fy, cx, cy.
        if (stored.intervals95.size() >= 4) {
            // \xC2\xB1 is the UTF-8 plus-minus sign, and %% prints a percent sign.
            ui.TextF("95 %% intervals: fx \xC2\xB1%.2f, fy \xC2\xB1%.2f, cx \xC2\xB1%.2f, cy \xC2\xB1%.2f px",
                     stored.intervals95[0], stored.intervals95[1], stored.intervals95[2], stored.intervals95[3]);
        }
    }
    if (stored.hasPose) {
        ui.TextF("Camera position known to \xC2\xB1%.1f mm, orientation to \xC2\xB1%.2f deg (95 %%)",
                 stored.positionMm95, stored.orientationDeg95);
    }
}

void ManualStage::LatencyMeasurementSection() {
    PanelUi& ui = c_.ui;
    const Calibration::LatencyMeasurement& measurement = latency_;
    // States in order: recording, estimating, the button, then any result; each earlier state
    // returns early.
    if (measurement.Recording()) {
        const double elapsed = measurement.Elapsed(c_.actions.Now());
        ui.Text("Wave the right controller briskly in front of the camera,");
        ui.Text("keeping its coloured ball in view.");
        // The bar's fraction is the elapsed time over the maximum recording time.
        ui.ProgressBar(static_cast<float>(elapsed / Calibration::LatencyMeasurement::kMaxRecordSeconds), "Recording");
        ui.TextF("Frames: %zu, controller seen in %zu", measurement.FramesSeen(), measurement.FramesFound());
        if (ui.Button("Finish measuring")) {
            c_.actions.FinishLatencyMeasurement();
        }
        return;
    }
    if (measurement.Estimating()) {
        ui.Text("Measuring the latency from the recording...");
        return;
    }
    // A pressed button returns at once; otherwise an earlier result shows below the button.
    if (ui.Button("Measure latency")) {
        c_.actions.StartLatencyMeasurement();
        return;
    }
    if (!measurement.HasResult()) {
        return;
    }
    const Calibration::LatencyEstimate& result = measurement.Result();
    ui.TextColored(result.ok ? PanelUi::kGreen : PanelUi::kRed, result.message.c_str());
    // The same points are plotted twice, first with the tracked series before alignment and then
    // after it.
    if (!result.plot.empty()) {
        TrajectoryPlot("Before alignment (seen: light, tracked: orange)", result.plot, false);
        TrajectoryPlot("After alignment", result.plot, true);
    }
}

}  // namespace KST
