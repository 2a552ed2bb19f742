#pragma once

// Timestamped tracking samples, so that overlays drawn over a camera frame use
// the poses of the moment the frame was captured rather than the newest ones.

#include <deque>
#include <string>
#include <vector>

#include "calibration/tracking_input.h"
#include "common/pose.h"

namespace KST::Calibration {

struct TrackingSample {
    Pose attachedPose;
    Pose rightHandPose;
    Pose leftHandPose;
    double time = 0.0;  // runtime clock, seconds
};

class PoseHistory {
  public:
    // Appends one sample (hands that are not tracked contribute identity and a
    // panel message). Nothing is appended while the devices are not ready.
    void AppendTrackingSample(const Pose& attachedPose, const TrackedPose& leftHand, const TrackedPose& rightHand,
                              bool devicesReady, double now, std::vector<std::string>* out_messages);

    // Sets the delayed poses for a frame that arrived at *io_frameTime, with the
    // given latency. With two or more samples the frame time is shifted back by
    // the latency (stored back), and the poses follow the curve through the
    // samples around it (up to two before and two after). Samples older than
    // the frame are dropped, except the newest three of those, which later
    // frames may still need.
    void MatchFrameToPoseHistory(double* io_frameTime, int32_t cameraLatencyMs);

    std::deque<TrackingSample> poseHistory;
    Pose delayedAttachedPose;
    Pose delayedRightHandPose;
    Pose delayedLeftHandPose;

  private:
    void UseSample(const TrackingSample& sample);
};

}  // namespace KST::Calibration
