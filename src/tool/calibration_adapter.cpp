/*
 * Adapts the calibration engines to the tool's CalibrationBackend interface. Each override builds
 * a per-pass context from the tool data and forwards to the intrinsic, extrinsic, chroma-key,
 * pose-history or latency engine. Tracking and buttons come from the runtime outside Tarsa mode,
 * or from the headset link's pose snapshot in Tarsa mode. Button state carries across passes in
 * previousButtons, so a click is detected as down-then-up. Clicks seen on passes without a camera
 * frame are latched and handed to the next frame's step. A finished latency measurement sets the
 * pose history's delay and the flow's latency fields.
 */
#include "tool/calibration_adapter.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "calibration/chroma_key.h"
#include "calibration/extrinsic_calibration.h"
#include "calibration/intrinsic_calibration.h"
#include "calibration/manual_extrinsics.h"
#include "calibration/pose_history.h"
#include "common/monotonic_clock.h"

namespace KST {

namespace {

// Copies the headset link's snapshot into the engine's tracking struct; each hand becomes a pair
// of its tracked flag and its pose.
Calibration::HeadsetTracking HeadsetTrackingOf(const HeadsetPoses& poses) {
    Calibration::HeadsetTracking tracking;
    tracking.time = poses.sampleTime;
    tracking.rawPose = poses.rawPose;
    tracking.headPose = poses.headPose;
    tracking.leftHand = {poses.leftHandTracked, poses.leftHandPose};
    tracking.rightHand = {poses.rightHandTracked, poses.rightHandPose};
    tracking.confirmPending = poses.confirmPending;
    tracking.previousPending = poses.previousPending;
    return tracking;
}

// runtime and headset may be null, and every shown use checks them before calling through.
class CalibrationAdapter : public CalibrationBackend {
  public:
    CalibrationAdapter(RuntimeApi* runtime, HeadsetBackend* headset) : runtime(runtime), headset(headset) {}

    bool EnterIntrinsics(ToolData& data) override {
        return intrinsic.EnterIntrinsics(data.sceneFilePath, data.camera.selectedCamera, camera);
    }

    Calibration::IntrinsicsStepReport IntrinsicsStep(ToolData& data) override {
        // Without a new frame there is nothing to sample, so an empty report is returned. The
        // buttons are not read either, so previousButtons keeps the last frame's state.
        if (!data.camera.newFrame || !data.camera.frame) {
            return {};
        }
        Calibration::IntrinsicsFrameContext context;
        context.deviceSetUp = data.camera.webcamReady;
        // ReadButtons also stores this pass's buttons as the base for the next frame's click
        // detection.
        context.buttons = ReadButtons(data);
        // Stillness is judged on the tool's own steady clock: the runtime's
        // clock is not there in every mode.
        context.frameTime = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        context.mirroredDisplay = data.camera.flipImage;
        return intrinsic.IntrinsicsStep(data.camera.frame->pixels, context, &camera);
    }

    SamplingProgress Progress() const override {
        SamplingProgress progress;
        progress.intrinsicState = FromEngineState(intrinsic.settings.state);
        progress.intrinsicsCalibrated = intrinsic.settings.calibrated;
        progress.reprojectionError = intrinsic.settings.averageError;
        progress.intrinsicSample = intrinsic.sampleIndex;
        progress.alignmentPoint = extrinsic.sampleIndex;
        if (const Calibration::ExtraViewRequest* wanted = intrinsic.WantedExtraView()) {
            progress.extraViewOutline = wanted->outline;
        }
        return progress;
    }

    void AcceptKnownIntrinsics() override { intrinsic.AcceptKnownIntrinsics(); }

    void StartIntrinsicSampling(bool deviceSetUp) override { intrinsic.StartSampling(deviceSetUp); }

    void PreviousIntrinsicPoint(bool deviceSetUp) override { intrinsic.PreviousPoint(deviceSetUp); }

    void NextIntrinsicPoint(bool deviceSetUp) override { intrinsic.NextPoint(deviceSetUp); }

    void PreviousAlignmentPoint() override { extrinsic.PreviousPoint(); }

    void NextAlignmentPoint() override { extrinsic.NextPoint(); }

    const Calibration::IntrinsicQuality* LatestIntrinsicQuality() const override {
        // Null until the engine holds a valid quality result, so callers test the pointer for
        // presence.
        return intrinsic.Quality().valid ? &intrinsic.Quality() : nullptr;
    }

    bool RetakeIntrinsicView(ToolData&, size_t view) override { return intrinsic.RetakeView(view); }

    bool DropIntrinsicView(ToolData& data, size_t view) override { return intrinsic.DropView(view, &camera); }

    const Calibration::PoseQuality* LatestPoseQuality() const override {
        return extrinsic.Quality().valid ? &extrinsic.Quality() : nullptr;
    }

    bool RetakeAlignmentPoint(ToolData&, int32_t index) override { return extrinsic.RetakePoint(index); }

    bool EnterExtrinsics(ToolData& data) override {
        const Calibration::HeadsetTracking tracking =
            headset && headset->Poses() ? HeadsetTrackingOf(*headset->Poses()) : Calibration::HeadsetTracking{};
        return extrinsic.EnterExtrinsics(camera, data.options.tarsaMode, tracking);
    }

    Calibration::ExtrinsicsStepReport ExtrinsicsStep(ToolData& data) override {
        if (!data.camera.newFrame || !data.camera.frame) {
            // Even without a frame, the devices are checked and clicks are latched, so status
            // messages and quit requests keep flowing.
            Calibration::ExtrinsicsStepReport between;
            between.status = CheckDevicesBetweenFrames(data, true);
            return between;
        }
        Calibration::ExtrinsicsFrameContext context = FrameContext(data, true);
        // Clicks latched on frameless passes are folded in before the step, so a click made
        // between frames is not lost.
        ApplyLatchedClicks(&context.buttons);
        const Calibration::ExtrinsicsStepReport report =
            extrinsic.ExtrinsicsStep(data.camera.frame->pixels, context, &camera);
        // Once the step has used the headset's confirm or previous request, both flags are cleared
        // on the link, so the same request is not applied again on the next frame.
        if (report.headsetEventsConsumed && headset && headset->Poses()) {
            headset->Poses()->confirmPending = false;
            headset->Poses()->previousPending = false;
        }
        return report;
    }

    // Every pass, frame or not: the pose history needs tracking samples at the
    // loop's pace, denser than the frames, so that a frame's poses are blended
    // from close neighbours.
    Calibration::TrackedDevicesStatus ManualExtrinsicsStep(ToolData& data) override {
        Calibration::ExtrinsicsFrameContext context = FrameContext(data, false);
        ApplyLatchedClicks(&context.buttons);
        // Without a runtime the pose history is stepped at time 0.0.
        const double now = runtime != nullptr ? runtime->GetTimeInSeconds() : 0.0;
        Calibration::TrackedDevicesStatus status =
            Calibration::ManualExtrinsicsStep(context, now, &extrinsic, &history);
        // Latency tracking samples are taken at the loop's pace as well, not only on frames.
        RecordControllerForLatency(data, context);
        return status;
    }

    void ChromaKeyPreview(ToolData& data, const cv::Mat& frame, cv::Mat* out_preview) override {
        chroma.ChromaKeyPreview(frame, out_preview);
    }

    bool DrawFrameGuidance(ToolData& data, const cv::Mat& frame, cv::Mat* out_display) override {
        // Only the two sampling modes draw guidance; any other mode returns false and leaves
        // out_display untouched.
        switch (data.mode) {
            case kModeIntrinsics:
                return intrinsic.DrawGuidance(frame, out_display,
                                              cv::Size(data.view.imageArea.width, data.view.imageArea.height));
            case kModeExtrinsics:
                return extrinsic.DrawTargets(frame, out_display);
            default:
                return false;
        }
    }

    void MatchFrameToPoseHistory(ToolData& data) override { history.MatchFrameToPoseHistory(&data.camera.frameTime); }

    bool BuildManualOverlay(ToolData& data, Calibration::ManualView* out_view) override {
        Calibration::ManualViewInput input;
        input.tarsaMode = data.options.tarsaMode;
        input.connectedControllers = extrinsic.connectedControllers;
        input.delayedAttachedPose = history.delayedAttachedPose;
        input.delayedLeftHandPose = history.delayedLeftHandPose;
        input.delayedRightHandPose = history.delayedRightHandPose;
        input.rawPoseAtStart = extrinsic.Placement().rawPoseAtStart;
        if (headset && headset->Poses()) {
            input.headset = HeadsetTrackingOf(*headset->Poses());
        }
        *out_view = Calibration::UpdateManualView(extrinsic.Placement().cameraPose, input);
        return true;
    }

    double Now(const ToolData& data) const override {
        // Tarsa mode and a missing runtime both use the monotonic clock, so frames and tracking
        // samples compare on one time base.
        if (data.options.tarsaMode || runtime == nullptr) {
            return MonotonicSeconds();
        }
        return runtime->GetTimeInSeconds();
    }

    void StartLatencyMeasurement(ToolData& data) override { latency.Start(Now(data)); }

    void LatencyStep(ToolData& data) override {
        // Frames are collected only while a measurement is recording.
        if (!latency.Recording()) {
            return;
        }
        const double now = Now(data);
        if (data.camera.newFrame && data.camera.frame) {
            latency.AddFrame(data.camera.frameTime, data.camera.frame->pixels);
        }
        // When its time is up, the measurement finishes here with the same bookkeeping as a manual
        // finish.
        if (latency.TimeIsUp(now)) {
            FinishLatencyMeasurement(data);
        }
    }

    void FinishLatencyMeasurement(ToolData& data) override {
        if (!latency.Recording()) {
            return;
        }
        const Calibration::LatencyEstimate& result = latency.Finish(camera);
        // A failed estimate leaves the history delay and the flow's latency fields as they were.
        if (!result.ok) {
            return;
        }
        // The history delay is clamped to 0–500 ms and rounded: 612.4 gives 500, -3 gives 0, and
        // 42.6 gives 43. The flow fields keep the unclamped value.
        history.SetLatency(static_cast<int32_t>(std::lround(std::clamp(result.latencyMs, 0.0, 500.0))));
        data.camera.flow.latencyMeasured = true;
        data.camera.flow.measuredLatencyMs = static_cast<float>(result.latencyMs);
        data.camera.flow.measuredUncertaintyMs = static_cast<float>(result.uncertaintyMs);
    }

    const Calibration::LatencyMeasurement* LatencyMeasurement() const override { return &latency; }

    bool BuildTarsaTarget(ToolData& data, Calibration::TarsaTargetPlacement* out_placement) override {
        // The target counts as tracked only when a headset exists and reports its right controller
        // tracked.
        const bool tracked = headset && headset->RightControllerTracked();
        *out_placement = extrinsic.PlaceTarsaTarget(camera, tracked, data.camera.flipImage);
        return true;
    }

  private:
    // The right-hand controller and the camera in tracking space, as the
    // overlay places them, from this pass's tracking read.
    void RecordControllerForLatency(const ToolData& data, const Calibration::ExtrinsicsFrameContext& context) {
        if (!latency.Recording()) {
            return;
        }
        const double now = Now(data);
        // In Tarsa mode the hand position is rebased from the current raw tracking frame to the
        // one recorded at the start of placement (rawPoseAtStart times the inverse of the current
        // raw pose). It is stamped with the snapshot's own time rather than now.
        if (data.options.tarsaMode) {
            const Calibration::HeadsetTracking& poses = context.headset;
            const Pose rebase = extrinsic.Placement().rawPoseAtStart * Inverse(poses.rawPose);
            latency.AddTracking(poses.time, poses.rightHand.tracked, (rebase * poses.rightHand.pose).position,
                                extrinsic.Placement().cameraPose);
            return;
        }
        // In PC mode the sample counts as tracked only when the extrinsic engine has its devices
        // ready and the runtime reports the right hand. The camera position is the attached
        // device's pose composed with the placement.
        latency.AddTracking(now, extrinsic.devicesReady && context.runtime.rightHand.tracked,
                            context.runtime.rightHand.pose.position,
                            extrinsic.attachedPose * extrinsic.Placement().cameraPose);
    }

    Calibration::ControllerButtons ReadButtons(const ToolData& data) {
        Calibration::ControllerButtons read;
        read.previousButtons = previousButtons;
        // Tarsa mode and a missing runtime skip the read; the tracking filled in here is
        // discarded, since only the buttons are wanted.
        if (!data.options.tarsaMode && runtime != nullptr) {
            Calibration::RuntimeTracking tracking;
            runtime->ReadTracking(data.runtime.session, &tracking, &read);
        }
        // A failed read clears the stored state, so a button held across a failure cannot produce
        // a click on release.
        previousButtons = read.readOk ? read.buttons : 0;
        return read;
    }

    // Passes without a new camera frame still check the tracked devices and the
    // runtime's quit request, so that their messages stay on screen (also when
    // the camera stalls) and a quit is not held back. Points are only taken on
    // passes with a frame; a button clicked in between is kept for that pass.
    Calibration::TrackedDevicesStatus CheckDevicesBetweenFrames(ToolData& data, bool extrinsicsMode) {
        const Calibration::ExtrinsicsFrameContext context = FrameContext(data, extrinsicsMode);
        // Only A, B, X and Y are latched; clicks of other buttons between frames are dropped.
        for (const Calibration::ControllerButton button :
             {Calibration::ButtonA, Calibration::ButtonB, Calibration::ButtonX, Calibration::ButtonY}) {
            if (context.buttons.Clicked(button)) {
                // Bits accumulate until the next frame's step applies them.
                latchedClicks |= button;
            }
        }
        return extrinsic.CheckTrackedDevices(context);
    }

    // Hands the clicks made since the last frame to this frame's step (a click
    // counts on release: down before, up now).
    void ApplyLatchedClicks(Calibration::ControllerButtons* io_buttons) {
        // Marking the latched bits as down before and up now makes Clicked report them on this
        // pass, even if the button is pressed again now.
        io_buttons->previousButtons |= latchedClicks;
        io_buttons->buttons &= ~latchedClicks;
        // Cleared so each latched click is delivered exactly once.
        latchedClicks = 0;
    }

    Calibration::ExtrinsicsFrameContext FrameContext(const ToolData& data, bool extrinsicsMode) {
        Calibration::ExtrinsicsFrameContext context;
        context.tarsaMode = data.options.tarsaMode;
        context.extrinsicsMode = extrinsicsMode;
        // previousButtons is what the last successful read saw; the read below fills in the
        // current buttons.
        context.buttons.previousButtons = previousButtons;
        if (context.tarsaMode) {
            if (headset && headset->Poses()) {
                context.headset = HeadsetTrackingOf(*headset->Poses());
            }
        } else if (runtime != nullptr) {
            runtime->ReadTracking(data.runtime.session, &context.runtime, &context.buttons);
        }
        // Same rule as ReadButtons: a failed read resets the stored state to no buttons held.
        previousButtons = context.buttons.readOk ? context.buttons.buttons : 0;
        return context;
    }

    // Any engine state other than capturing or calibrated reads as idle.
    static IntrinsicState FromEngineState(int32_t state) {
        if (state == Calibration::Capturing) {
            return IntrinsicState::kCapturing;
        }
        if (state == Calibration::Calibrated) {
            return IntrinsicState::kCalibrated;
        }
        return IntrinsicState::kIdle;
    }

    RuntimeApi* runtime;
    HeadsetBackend* headset;
    Calibration::IntrinsicCalibration intrinsic;
    Calibration::LatencyMeasurement latency;
    // Button bitmask from the last successful read; it is the base for click detection.
    uint32_t previousButtons = 0;
    // Clicks seen on frameless passes, waiting for the next frame's step.
    uint32_t latchedClicks = 0;
};

}  // namespace

// The adapter stores the raw pointers, so the runtime and the headset backend must outlive it.
std::unique_ptr<CalibrationBackend> CreateCalibrationAdapter(RuntimeApi* runtime, HeadsetBackend* headset) {
    return std::make_unique<CalibrationAdapter>(runtime, headset);
}

}  // namespace KST
