/*
 * Wraps the chosen back-end and keeps button state between reads, so that clicks can be found by
 * comparing consecutive passes. Read seeds the context with the last buttons and stores the new
 * ones, and LatchClicks and ApplyLatchedClicks carry clicks from passes without a frame into the
 * next frame's step.
 */
#include "tool/tracking_reader.h"

namespace KST {

Calibration::ControllerButtons TrackingReader::ReadButtons() { return Read(false).buttons; }

Calibration::ExtrinsicsFrameContext TrackingReader::Read(bool extrinsicsMode) {
    Calibration::ExtrinsicsFrameContext context;
    context.extrinsicsMode = extrinsicsMode;
    context.buttons.previousButtons = previousButtons_;
    backend_->Read(&context);
    // A failed read stores no buttons as down, so the next read cannot count a release against it.
    previousButtons_ = context.buttons.readOk ? context.buttons.buttons : 0;
    return context;
}

void TrackingReader::UsePosesAt(double time, Calibration::ExtrinsicsFrameContext* io_context) {
    Calibration::RuntimeTracking earlier;
    if (!backend_->ReadAt(time, &earlier)) {
        return;
    }
    // The connections and the session's state stay the newest.
    Calibration::RuntimeTracking& now = io_context->runtime;
    now.trackingTime = earlier.trackingTime;
    now.head = earlier.head;
    now.leftHand = earlier.leftHand;
    now.rightHand = earlier.rightHand;
    now.objectPoseRead = earlier.objectPoseRead;
    now.objectPose = earlier.objectPose;
}

void TrackingReader::LatchClicks(const Calibration::ControllerButtons& buttons) {
    // Only these four buttons are latched; clicks of any other button on a pass without a frame
    // are not kept.
    for (const Calibration::ControllerButton button :
         {Calibration::ButtonA, Calibration::ButtonB, Calibration::ButtonX, Calibration::ButtonY}) {
        if (buttons.Clicked(button)) {
            latchedClicks_ |= button;
        }
    }
}

void TrackingReader::ApplyLatchedClicks(Calibration::ControllerButtons* io_buttons) {
    // Each latched button is marked down before and up now, so Clicked reports it on this frame
    // even if it is held again. For example, A latched and A held now gives previous with A and
    // buttons without it, which counts as a click.
    io_buttons->previousButtons |= latchedClicks_;
    io_buttons->buttons &= ~latchedClicks_;
    latchedClicks_ = 0;
}

Calibration::HeadsetTracking TrackingReader::Headset() const {
    // Only headset-relative back-ends carry headset poses; the others give an empty tracking.
    if (!backend_->Traits().headsetRelative) {
        return {};
    }
    Calibration::ExtrinsicsFrameContext context;
    // A separate context is read, so previousButtons_ is left as it was.
    backend_->Read(&context);
    return context.headset;
}

}  // namespace KST
