#include "calibration/pose_history.h"

namespace KST::Calibration {
namespace {

// Component-wise blend d * a + (1 - d) * b of all seven numbers; the
// orientation is not renormalised (neighbouring samples differ little).
Pose Blend(const Pose& a, const Pose& b, float d) {
    const float e = 1.0f - d;
    Pose r;
    r.orientation = {d * a.orientation.x + e * b.orientation.x, d * a.orientation.y + e * b.orientation.y,
                     d * a.orientation.z + e * b.orientation.z, d * a.orientation.w + e * b.orientation.w};
    r.position = a.position * d + b.position * e;
    return r;
}

}  // namespace

void PoseHistory::AppendTrackingSample(const Pose& attachedPose, const TrackedPose& leftHand,
                                       const TrackedPose& rightHand, bool devicesReady, double now,
                                       std::vector<std::string>* out_messages) {
    TrackingSample sample;
    if (leftHand.tracked) {
        sample.leftHandPose = leftHand.pose;
    } else {
        out_messages->emplace_back("Left pallo is not tracked.");
    }
    if (rightHand.tracked) {
        sample.rightHandPose = rightHand.pose;
    } else {
        out_messages->emplace_back("Right pallo is not tracked.");
    }
    if (!devicesReady) {
        return;
    }
    sample.attachedPose = attachedPose;
    sample.time = now;
    poseHistory.push_back(sample);
}

void PoseHistory::UseSample(const TrackingSample& sample) {
    delayedAttachedPose = sample.attachedPose;
    delayedRightHandPose = sample.rightHandPose;
    delayedLeftHandPose = sample.leftHandPose;
}

void PoseHistory::MatchFrameToPoseHistory(double* io_frameTime, int32_t cameraLatencyMs) {
    if (poseHistory.empty()) {
        return;
    }
    if (poseHistory.size() == 1) {
        UseSample(poseHistory.front());
        return;
    }
    double& frameTime = *io_frameTime;
    frameTime -= cameraLatencyMs / 1000.0;

    TrackingSample prev = poseHistory.front();
    bool removed = false;
    while (!poseHistory.empty() && frameTime > poseHistory.front().time) {
        prev = poseHistory.front();
        poseHistory.pop_front();
        removed = true;
    }
    if (poseHistory.empty()) {
        UseSample(prev);
        poseHistory.push_back(prev);
        return;
    }
    const TrackingSample next = poseHistory.front();
    if (!removed) {
        UseSample(next);
        return;
    }
    const float d = static_cast<float>(next.time - frameTime) / static_cast<float>(next.time - prev.time);
    delayedAttachedPose = Blend(prev.attachedPose, next.attachedPose, d);
    delayedRightHandPose = Blend(prev.rightHandPose, next.rightHandPose, d);
    delayedLeftHandPose = Blend(prev.leftHandPose, next.leftHandPose, d);
    // The sample just before this frame stays: the next frame may fall between
    // it and `next` too, and without it would get `next` unblended, a jump of up
    // to a whole sample interval.
    poseHistory.push_front(prev);
}

}  // namespace KST::Calibration
