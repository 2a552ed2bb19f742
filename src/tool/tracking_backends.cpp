/*
 * Adapts two tracking sources to the common TrackingBackend interface, handed out by the two
 * factory functions. KstTracking asks the runtime for poses and buttons through the session it
 * holds by reference, so each call uses whatever session the caller holds at that moment.
 * HeadsetLinkTracking copies the link's latest poses into the frame context's headset part, and
 * clears the link's pending confirm and previous flags when a step consumes them. Neither keeps a
 * pose history, so ReadAt reports false in both and callers keep the newest poses.
 */
#include "tool/tracking_backends.h"

#include "common/monotonic_clock.h"

namespace KST {

namespace {

class KstTracking final : public Tracking::TrackingBackend {
  public:
    // The traits are set once here: this back-end stores the camera and offers a tracked object,
    // and every other trait keeps its default.
    KstTracking(RuntimeApi& runtime, const RuntimeSession& session) : runtime_(runtime), session_(session) {
        traits_.kind = Tracking::BackendKind::kKstRuntime;
        traits_.storesCamera = true;
        traits_.offersTrackedObject = true;
    }

    const Tracking::BackendTraits& Traits() const override { return traits_; }
    void Poll() override {}
    void Read(Calibration::ExtrinsicsFrameContext* io_context) override {
        // Fills only the runtime and buttons parts of the context; the headset part stays as the
        // caller built it.
        runtime_.ReadTracking(session_.session, &io_context->runtime, &io_context->buttons);
    }
    // The runtime answers for the newest moment only.
    bool ReadAt(double, Calibration::RuntimeTracking*) override { return false; }
    void ConsumeEvents() override {}
    double Now() const override { return runtime_.GetTimeInSeconds(); }
    // With no session yet, the runtime is not asked and the answer is false.
    bool QuitRequested() override { return session_.session != nullptr && runtime_.QuitRequested(session_.session); }
    // The runtime's own state shows as the device messages of the steps.
    Tracking::ConnectionStatus Status() const override { return {}; }

  private:
    RuntimeApi& runtime_;
    const RuntimeSession& session_;
    Tracking::BackendTraits traits_;
};

// Copies the link's poses field for field; each hand pairs its tracked flag with its pose.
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

class HeadsetLinkTracking final : public Tracking::TrackingBackend {
  public:
    explicit HeadsetLinkTracking(HeadsetBackend& headset) : headset_(headset) {
        traits_.kind = Tracking::BackendKind::kHeadsetLink;
        traits_.headsetRelative = true;
    }

    const Tracking::BackendTraits& Traits() const override { return traits_; }
    void Poll() override { headset_.Poll(); }
    void Read(Calibration::ExtrinsicsFrameContext* io_context) override {
        // When the link has no poses, the context's headset part is left as it was.
        if (const HeadsetPoses* poses = headset_.Poses()) {
            io_context->headset = HeadsetTrackingOf(*poses);
        }
    }
    // The link carries the newest poses only.
    bool ReadAt(double, Calibration::RuntimeTracking*) override { return false; }
    // The flags are cleared on the link's own poses, so the next Read does not report the same
    // confirm or previous request again.
    void ConsumeEvents() override {
        if (HeadsetPoses* poses = headset_.Poses()) {
            poses->confirmPending = false;
            poses->previousPending = false;
        }
    }
    // The link carries the headset's sampling moments onto the monotonic clock.
    double Now() const override { return MonotonicSeconds(); }
    bool QuitRequested() override { return false; }
    Tracking::ConnectionStatus Status() const override {
        // Connected only in the kConnected state; the text names the state either way.
        const HeadsetLinkState state = headset_.State();
        return {state == HeadsetLinkState::kConnected, HeadsetLinkStateText(state)};
    }

  private:
    HeadsetBackend& headset_;
    Tracking::BackendTraits traits_;
};

}  // namespace

std::unique_ptr<Tracking::TrackingBackend> CreateKstTracking(RuntimeApi& runtime, const RuntimeSession& session) {
    return std::make_unique<KstTracking>(runtime, session);
}

std::unique_ptr<Tracking::TrackingBackend> CreateHeadsetLinkTracking(HeadsetBackend& headset) {
    return std::make_unique<HeadsetLinkTracking>(headset);
}

}  // namespace KST
