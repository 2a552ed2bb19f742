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

using Calibration::CameraIntrinsics;

CameraIntrinsics ToCamera(const ToolData& data) {
    CameraIntrinsics camera;
    camera.imageWidth = data.camera.imageWidth;
    camera.imageHeight = data.camera.imageHeight;
    camera.cameraMatrix = data.intrinsics.cameraMatrix;
    camera.distCoeffs = data.intrinsics.distCoeffs;
    camera.fisheye = data.intrinsics.distCoeffs.total() == 4;
    camera.upTan = data.intrinsics.upTan;
    camera.downTan = data.intrinsics.downTan;
    camera.leftTan = data.intrinsics.leftTan;
    camera.rightTan = data.intrinsics.rightTan;
    return camera;
}

void FromCamera(const CameraIntrinsics& camera, ToolData& data) {
    data.intrinsics.cameraMatrix = camera.cameraMatrix;
    data.intrinsics.distCoeffs = camera.distCoeffs;
    data.intrinsics.upTan = camera.upTan;
    data.intrinsics.downTan = camera.downTan;
    data.intrinsics.leftTan = camera.leftTan;
    data.intrinsics.rightTan = camera.rightTan;
}

Calibration::HeadsetTracking HeadsetTrackingOf(const HeadsetPoses& poses) {
    Calibration::HeadsetTracking tracking;
    tracking.rawPose = poses.rawPose;
    tracking.headPose = poses.headPose;
    tracking.leftHand = {poses.leftHandTracked, poses.leftHandPose};
    tracking.rightHand = {poses.rightHandTracked, poses.rightHandPose};
    tracking.confirmPending = poses.confirmPending;
    tracking.previousPending = poses.previousPending;
    return tracking;
}

class CalibrationAdapter : public CalibrationBackend {
  public:
    CalibrationAdapter(RuntimeApi* runtime, HeadsetBackend* headset) : runtime(runtime), headset(headset) {}

    bool EnterIntrinsics(ToolData& data) override {
        return intrinsic.EnterIntrinsics(data.sceneFilePath, data.camera.selectedCamera, ToCamera(data));
    }

    Calibration::IntrinsicsStepReport IntrinsicsStep(ToolData& data) override {
        if (!data.camera.newFrame || !data.camera.frame) {
            return {};
        }
        Calibration::IntrinsicsFrameContext context;
        context.deviceSetUp = data.camera.webcamReady;
        context.buttons = ReadButtons(data);
        // Stillness is judged on the tool's own steady clock: the runtime's
        // clock is not there in every mode.
        context.frameTime = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        context.mirroredDisplay = data.camera.flipImage;
        CameraIntrinsics camera = ToCamera(data);
        const Calibration::IntrinsicsStepReport report =
            intrinsic.IntrinsicsStep(data.camera.frame->pixels, context, &camera);
        FromCamera(camera, data);
        return report;
    }

    SamplingProgress Progress() const override {
        SamplingProgress progress;
        progress.intrinsicState = FromEngineState(intrinsic.settings.state);
        progress.intrinsicsCalibrated = intrinsic.settings.calibrated;
        progress.reprojectionError = intrinsic.settings.averageError;
        progress.intrinsicSample = intrinsic.sampleIndex;
        progress.alignmentPoint = extrinsic.sampleIndex;
        return progress;
    }

    void AcceptKnownIntrinsics() override { intrinsic.AcceptKnownIntrinsics(); }

    void StartIntrinsicSampling(bool deviceSetUp) override { intrinsic.StartSampling(deviceSetUp); }

    void PreviousIntrinsicPoint(bool deviceSetUp) override { intrinsic.PreviousPoint(deviceSetUp); }

    void NextIntrinsicPoint(bool deviceSetUp) override { intrinsic.NextPoint(deviceSetUp); }

    void PreviousAlignmentPoint() override { extrinsic.PreviousPoint(); }

    void NextAlignmentPoint() override { extrinsic.NextPoint(); }

    const Calibration::IntrinsicQuality* LatestIntrinsicQuality() const override {
        return intrinsic.Quality().valid ? &intrinsic.Quality() : nullptr;
    }

    bool RetakeIntrinsicView(ToolData&, size_t view) override { return intrinsic.RetakeView(view); }

    bool DropIntrinsicView(ToolData& data, size_t view) override {
        CameraIntrinsics camera = ToCamera(data);
        const bool ok = intrinsic.DropView(view, &camera);
        FromCamera(camera, data);
        return ok;
    }

    const Calibration::PoseQuality* LatestPoseQuality() const override {
        return extrinsic.Quality().valid ? &extrinsic.Quality() : nullptr;
    }

    bool RetakeAlignmentPoint(ToolData& data, int32_t index) override {
        PushExtrinsic(data);
        if (!extrinsic.RetakePoint(index)) {
            return false;
        }
        PullExtrinsic(data);
        return true;
    }

    bool EnterExtrinsics(ToolData& data) override {
        extrinsic.attachedDeviceType = data.extrinsics.attachedDeviceType;
        const Calibration::HeadsetTracking tracking =
            headset && headset->Poses() ? HeadsetTrackingOf(*headset->Poses()) : Calibration::HeadsetTracking{};
        if (!extrinsic.EnterExtrinsics(ToCamera(data), data.options.tarsaMode, tracking)) {
            return false;
        }
        PullExtrinsic(data);
        return true;
    }

    Calibration::ExtrinsicsStepReport ExtrinsicsStep(ToolData& data) override {
        if (!data.camera.newFrame || !data.camera.frame) {
            Calibration::ExtrinsicsStepReport between;
            between.status = CheckDevicesBetweenFrames(data, true);
            return between;
        }
        PushExtrinsic(data);
        Calibration::ExtrinsicsFrameContext context = FrameContext(data, true);
        ApplyLatchedClicks(&context.buttons);
        CameraIntrinsics camera = ToCamera(data);
        const Calibration::ExtrinsicsStepReport report =
            extrinsic.ExtrinsicsStep(data.camera.frame->pixels, context, &camera);
        FromCamera(camera, data);
        if (report.headsetEventsConsumed && headset && headset->Poses()) {
            headset->Poses()->confirmPending = false;
            headset->Poses()->previousPending = false;
        }
        PullExtrinsic(data);
        return report;
    }

    // Every pass, frame or not: the pose history needs tracking samples at the
    // loop's pace, denser than the frames, so that a frame's poses are blended
    // from close neighbours.
    Calibration::TrackedDevicesStatus ManualExtrinsicsStep(ToolData& data) override {
        PushExtrinsic(data);
        Calibration::ExtrinsicsFrameContext context = FrameContext(data, false);
        ApplyLatchedClicks(&context.buttons);
        const double now = runtime != nullptr ? runtime->GetTimeInSeconds() : 0.0;
        Calibration::TrackedDevicesStatus status =
            Calibration::ManualExtrinsicsStep(context, now, &extrinsic, &history);
        PullExtrinsic(data);
        RecordControllerForLatency(data, context);
        return status;
    }

    void ChromaKeyPreview(ToolData& data, const cv::Mat& frame, cv::Mat* out_preview) override {
        chroma.settings = data.chromaKey;
        chroma.ChromaKeyPreview(frame, out_preview);
    }

    bool DrawFrameGuidance(ToolData& data, const cv::Mat& frame, cv::Mat* out_display) override {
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

    void MatchFrameToPoseHistory(ToolData& data) override {
        history.MatchFrameToPoseHistory(&data.camera.frameTime, data.camera.cameraLatencyMs);
    }

    bool BuildManualOverlay(ToolData& data, Calibration::ManualView* out_view) override {
        Calibration::ManualViewInput input;
        input.tarsaMode = data.options.tarsaMode;
        input.connectedControllers = extrinsic.connectedControllers;
        input.delayedAttachedPose = history.delayedAttachedPose;
        input.delayedLeftHandPose = history.delayedLeftHandPose;
        input.delayedRightHandPose = history.delayedRightHandPose;
        input.rawPoseAtStart = data.extrinsics.rawPoseAtStart;
        if (headset && headset->Poses()) {
            input.headset = HeadsetTrackingOf(*headset->Poses());
        }
        *out_view = Calibration::UpdateManualView(data.extrinsics.cameraPose, input);
        return true;
    }

    double Now(const ToolData& data) const override {
        if (data.options.tarsaMode || runtime == nullptr) {
            return MonotonicSeconds();
        }
        return runtime->GetTimeInSeconds();
    }

    void StartLatencyMeasurement(ToolData& data) override { latency.Start(Now(data)); }

    void LatencyStep(ToolData& data) override {
        if (!latency.Recording()) {
            return;
        }
        const double now = Now(data);
        if (data.camera.newFrame && data.camera.frame) {
            latency.AddFrame(data.camera.frameTime, data.camera.frame->pixels);
        }
        if (latency.TimeIsUp(now)) {
            FinishLatencyMeasurement(data);
        }
    }

    void FinishLatencyMeasurement(ToolData& data) override {
        if (!latency.Recording()) {
            return;
        }
        const Calibration::LatencyEstimate& result = latency.Finish(ToCamera(data));
        if (!result.ok) {
            return;
        }
        data.camera.cameraLatencyMs = static_cast<int32_t>(std::lround(std::clamp(result.latencyMs, 0.0, 500.0)));
        data.camera.flow.latencyMeasured = true;
        data.camera.flow.measuredLatencyMs = static_cast<float>(result.latencyMs);
        data.camera.flow.measuredUncertaintyMs = static_cast<float>(result.uncertaintyMs);
    }

    const Calibration::LatencyMeasurement* LatencyMeasurement() const override { return &latency; }

    bool BuildTarsaTarget(ToolData& data, Calibration::TarsaTargetPlacement* out_placement) override {
        PushExtrinsic(data);
        const bool tracked = headset && headset->RightControllerTracked();
        *out_placement = extrinsic.PlaceTarsaTarget(ToCamera(data), tracked, data.camera.flipImage);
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
        if (data.options.tarsaMode) {
            const Calibration::HeadsetTracking& poses = context.headset;
            const Pose rebase = data.extrinsics.rawPoseAtStart * Inverse(poses.rawPose);
            latency.AddTracking(now, poses.rightHand.tracked, (rebase * poses.rightHand.pose).position,
                                data.extrinsics.cameraPose);
            return;
        }
        latency.AddTracking(now, extrinsic.devicesReady && context.runtime.rightHand.tracked,
                            context.runtime.rightHand.pose.position,
                            extrinsic.attachedPose * data.extrinsics.cameraPose);
    }

    Calibration::ControllerButtons ReadButtons(const ToolData& data) {
        Calibration::ControllerButtons read;
        read.previousButtons = previousButtons;
        if (!data.options.tarsaMode && runtime != nullptr) {
            Calibration::RuntimeTracking tracking;
            runtime->ReadTracking(data.runtime.session, &tracking, &read);
        }
        previousButtons = read.readOk ? read.buttons : 0;
        return read;
    }

    // Passes without a new camera frame still check the tracked devices and the
    // runtime's quit request, so that their messages stay on screen (also when
    // the camera stalls) and a quit is not held back. Points are only taken on
    // passes with a frame; a button clicked in between is kept for that pass.
    Calibration::TrackedDevicesStatus CheckDevicesBetweenFrames(ToolData& data, bool extrinsicsMode) {
        PushExtrinsic(data);
        const Calibration::ExtrinsicsFrameContext context = FrameContext(data, extrinsicsMode);
        for (const Calibration::ControllerButton button :
             {Calibration::ButtonA, Calibration::ButtonB, Calibration::ButtonX, Calibration::ButtonY}) {
            if (context.buttons.Clicked(button)) {
                latchedClicks |= button;
            }
        }
        Calibration::TrackedDevicesStatus status = extrinsic.CheckTrackedDevices(context);
        PullExtrinsic(data);
        return status;
    }

    // Hands the clicks made since the last frame to this frame's step (a click
    // counts on release: down before, up now).
    void ApplyLatchedClicks(Calibration::ControllerButtons* io_buttons) {
        io_buttons->previousButtons |= latchedClicks;
        io_buttons->buttons &= ~latchedClicks;
        latchedClicks = 0;
    }

    Calibration::ExtrinsicsFrameContext FrameContext(const ToolData& data, bool extrinsicsMode) {
        Calibration::ExtrinsicsFrameContext context;
        context.tarsaMode = data.options.tarsaMode;
        context.extrinsicsMode = extrinsicsMode;
        context.buttons.previousButtons = previousButtons;
        if (context.tarsaMode) {
            if (headset && headset->Poses()) {
                context.headset = HeadsetTrackingOf(*headset->Poses());
            }
        } else if (runtime != nullptr) {
            runtime->ReadTracking(data.runtime.session, &context.runtime, &context.buttons);
        }
        previousButtons = context.buttons.readOk ? context.buttons.buttons : 0;
        return context;
    }

    void PushExtrinsic(const ToolData& data) {
        extrinsic.attachedDeviceType = data.extrinsics.attachedDeviceType;
        extrinsic.cameraPose = data.extrinsics.cameraPose;
        extrinsic.cameraYaw = data.extrinsics.cameraYaw;
        extrinsic.cameraPitch = data.extrinsics.cameraPitch;
        extrinsic.cameraRoll = data.extrinsics.cameraRoll;
        extrinsic.rawPoseAtStart = data.extrinsics.rawPoseAtStart;
    }

    void PullExtrinsic(ToolData& data) {
        data.extrinsics.cameraPose = extrinsic.cameraPose;
        data.extrinsics.cameraYaw = extrinsic.cameraYaw;
        data.extrinsics.cameraPitch = extrinsic.cameraPitch;
        data.extrinsics.cameraRoll = extrinsic.cameraRoll;
        data.extrinsics.rawPoseAtStart = extrinsic.rawPoseAtStart;
    }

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
    Calibration::ExtrinsicCalibration extrinsic;
    Calibration::ChromaKey chroma;
    Calibration::PoseHistory history;
    Calibration::LatencyMeasurement latency;
    uint32_t previousButtons = 0;
    uint32_t latchedClicks = 0;
};

}  // namespace

std::unique_ptr<CalibrationBackend> CreateCalibrationAdapter(RuntimeApi* runtime, HeadsetBackend* headset) {
    return std::make_unique<CalibrationAdapter>(runtime, headset);
}

}  // namespace KST
