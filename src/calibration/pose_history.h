#pragma once

// Timestamped tracking samples, so that overlays drawn over a camera frame use
// the poses of the moment the frame was captured rather than the newest ones.

#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "calibration/tracking_input.h"
#include "common/pose.h"

namespace KST::Calibration {

// The longest camera latency the tool works with (ms): the latency slider's
// end. Samples are kept for as long as the latency reaches back, so a larger
// one would keep every sample.
inline constexpr int32_t kMaxCameraLatencyMs = 500;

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
    // The same with the camera's own latency.
    void MatchFrameToPoseHistory(double* io_frameTime) { MatchFrameToPoseHistory(io_frameTime, latencyMs_); }

    // How long after its moment a frame arrives (ms): set by hand, from a
    // profile or by a measurement; kept within 0..kMaxCameraLatencyMs.
    void SetLatency(int32_t latencyMs) { latencyMs_ = std::clamp(latencyMs, 0, kMaxCameraLatencyMs); }
    int32_t LatencyMs() const { return latencyMs_; }

    std::deque<TrackingSample> poseHistory;
    Pose delayedAttachedPose;
    Pose delayedRightHandPose;
    Pose delayedLeftHandPose;

  private:
    int32_t latencyMs_ = 0;
    void UseSample(const TrackingSample& sample);
};

}  // namespace KST::Calibration
