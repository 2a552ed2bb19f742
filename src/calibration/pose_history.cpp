#include "calibration/pose_history.h"

#include <algorithm>
#include <cmath>

namespace KST::Calibration {
namespace {

// An outer neighbour closer than this share of the frame's interval to its
// inner one is passed over for an older (or newer) one: the weights of
// nodes that nearly coincide grow large and would magnify tracking noise.
constexpr double kMinOuterGap = 0.15;

// The weighted sum of the samples' poses, all seven numbers of each; the
// orientations are first turned to the side of `reference` (q and -q are one
// rotation) and the sum is renormalised.
Pose Combine(const std::vector<const Pose*>& poses, const std::vector<double>& weights, const Quatf& reference) {
    double q[4] = {0.0, 0.0, 0.0, 0.0};
    double p[3] = {0.0, 0.0, 0.0};
    for (size_t i = 0; i < poses.size(); ++i) {
        const Pose& pose = *poses[i];
        const Quatf& o = pose.orientation;
        const double dot = o.x * reference.x + o.y * reference.y + o.z * reference.z + o.w * reference.w;
        const double w = weights[i];
        const double signedW = dot < 0.0 ? -w : w;
        q[0] += signedW * o.x;
        q[1] += signedW * o.y;
        q[2] += signedW * o.z;
        q[3] += signedW * o.w;
        p[0] += w * pose.position.x;
        p[1] += w * pose.position.y;
        p[2] += w * pose.position.z;
    }
    const double norm = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    const double scale = norm > 0.0 ? 1.0 / norm : 0.0;
    Pose r;
    r.orientation = {static_cast<float>(q[0] * scale), static_cast<float>(q[1] * scale),
                     static_cast<float>(q[2] * scale), static_cast<float>(q[3] * scale)};
    r.position = {static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])};
    return r;
}

// Lagrange weights of the polynomial through the nodes' times, at `t`.
std::vector<double> LagrangeWeights(const std::vector<double>& times, double t) {
    std::vector<double> weights(times.size(), 1.0);
    for (size_t i = 0; i < times.size(); ++i) {
        for (size_t j = 0; j < times.size(); ++j) {
            if (j != i) {
                weights[i] *= (t - times[j]) / (times[i] - times[j]);
            }
        }
    }
    return weights;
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

    // The first sample after the frame; samples before the last three before
    // it are no use to this frame or any later one.
    auto later = [&] {
        return std::find_if(poseHistory.begin(), poseHistory.end(),
                            [&](const TrackingSample& s) { return s.time >= frameTime; });
    };
    while (poseHistory.size() > 3 && later() - poseHistory.begin() > 3) {
        poseHistory.pop_front();
    }
    const size_t next = static_cast<size_t>(later() - poseHistory.begin());
    if (next == 0) {
        UseSample(poseHistory.front());
        return;
    }
    if (next == poseHistory.size()) {
        UseSample(poseHistory.back());
        return;
    }
    // Tracking samples come once a pass, which on a busy machine is 100 ms or
    // more: a straight line between two of them cuts the corners of a hand's
    // curve by a centimetre. The polynomial through the two samples around the
    // frame and, where there are, one before and one after them cuts it by a
    // few millimetres at most, and by a fraction of one where a sample after
    // the frame's interval is already there.
    const TrackingSample& before = poseHistory[next - 1];
    const TrackingSample& after = poseHistory[next];
    const double gap = after.time - before.time;
    std::vector<const TrackingSample*> nodes;
    for (size_t i = next - 1; i-- > 0;) {
        if (before.time - poseHistory[i].time >= kMinOuterGap * gap) {
            nodes.push_back(&poseHistory[i]);
            break;
        }
    }
    nodes.push_back(&before);
    nodes.push_back(&after);
    for (size_t i = next + 1; i < poseHistory.size(); ++i) {
        if (poseHistory[i].time - after.time >= kMinOuterGap * gap) {
            nodes.push_back(&poseHistory[i]);
            break;
        }
    }
    std::vector<double> times;
    std::vector<const Pose*> attached, right, left;
    for (const TrackingSample* node : nodes) {
        times.push_back(node->time);
        attached.push_back(&node->attachedPose);
        right.push_back(&node->rightHandPose);
        left.push_back(&node->leftHandPose);
    }
    const std::vector<double> weights = LagrangeWeights(times, frameTime);
    delayedAttachedPose = Combine(attached, weights, before.attachedPose.orientation);
    delayedRightHandPose = Combine(right, weights, before.rightHandPose.orientation);
    delayedLeftHandPose = Combine(left, weights, before.leftHandPose.orientation);
}

}  // namespace KST::Calibration
