#include "tool/tracking_reader.h"

#include "common/monotonic_clock.h"

namespace KST {

namespace {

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

}  // namespace

Calibration::ControllerButtons TrackingReader::ReadButtons(bool tarsaMode, void* session) {
    Calibration::ControllerButtons read;
    read.previousButtons = previousButtons_;
    if (!tarsaMode && runtime_ != nullptr) {
        Calibration::RuntimeTracking tracking;
        runtime_->ReadTracking(session, &tracking, &read);
    }
    previousButtons_ = read.readOk ? read.buttons : 0;
    return read;
}

Calibration::ExtrinsicsFrameContext TrackingReader::Read(bool tarsaMode, void* session, bool extrinsicsMode) {
    Calibration::ExtrinsicsFrameContext context;
    context.tarsaMode = tarsaMode;
    context.extrinsicsMode = extrinsicsMode;
    context.buttons.previousButtons = previousButtons_;
    if (tarsaMode) {
        context.headset = Headset();
    } else if (runtime_ != nullptr) {
        runtime_->ReadTracking(session, &context.runtime, &context.buttons);
    }
    previousButtons_ = context.buttons.readOk ? context.buttons.buttons : 0;
    return context;
}

void TrackingReader::LatchClicks(const Calibration::ControllerButtons& buttons) {
    for (const Calibration::ControllerButton button :
         {Calibration::ButtonA, Calibration::ButtonB, Calibration::ButtonX, Calibration::ButtonY}) {
        if (buttons.Clicked(button)) {
            latchedClicks_ |= button;
        }
    }
}

void TrackingReader::ApplyLatchedClicks(Calibration::ControllerButtons* io_buttons) {
    io_buttons->previousButtons |= latchedClicks_;
    io_buttons->buttons &= ~latchedClicks_;
    latchedClicks_ = 0;
}

void TrackingReader::ConsumeHeadsetEvents() {
    if (headset_ != nullptr && headset_->Poses() != nullptr) {
        headset_->Poses()->confirmPending = false;
        headset_->Poses()->previousPending = false;
    }
}

Calibration::HeadsetTracking TrackingReader::Headset() const {
    return headset_ != nullptr && headset_->Poses() != nullptr ? HeadsetTrackingOf(*headset_->Poses())
                                                               : Calibration::HeadsetTracking{};
}

double TrackingReader::Now(bool tarsaMode) const {
    if (tarsaMode || runtime_ == nullptr) {
        return MonotonicSeconds();
    }
    return runtime_->GetTimeInSeconds();
}

}  // namespace KST
