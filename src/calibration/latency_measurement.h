#pragma once

// One latency measurement as the user runs it: for a few seconds the tool
// records where the tracking system puts the right-hand controller and where
// each camera frame shows its marker, then the estimator lines the two up.

#include <future>
#include <opencv2/core.hpp>

#include "calibration/camera_intrinsics.h"
#include "calibration/latency_estimator.h"
#include "calibration/marker_tracker.h"
#include "common/pose.h"

namespace KST::Calibration {

class LatencyMeasurement {
  public:
    // Longest recording; the user may finish earlier.
    static constexpr double kMaxRecordSeconds = 12.0;

    // Starts a new recording at `now` (the clock frames and poses are stamped with).
    void Start(double now);
    bool Recording() const { return recording_; }
    // Seconds recorded so far, and frames in which the marker was (not) found.
    double Elapsed(double now) const { return recording_ ? now - startTime_ : 0.0; }
    size_t FramesSeen() const { return framesSeen_; }
    size_t FramesFound() const { return framesFound_; }

    // The controller's tracked position and the camera's pose, both in tracking
    // space, read at `time`. Not tracked: nothing is recorded.
    void AddTracking(double time, bool tracked, const Vector3f& controller, const Pose& cameraInTracking);
    // A camera frame (8-bit BGR, not mirrored) that arrived at `arrivalTime`.
    void AddFrame(double arrivalTime, const cv::Mat& frame);
    // Whether the recording has run its full time by `now`.
    bool TimeIsUp(double now) const { return recording_ && Elapsed(now) >= kMaxRecordSeconds; }

    // Stops recording and measures. The result stays until the next Start.
    const LatencyEstimate& Finish(const CameraIntrinsics& camera);
    // Stops recording and measures on a worker thread, which may take a
    // while on a long recording; TakeEstimate brings the result in.
    void FinishOnWorker(const CameraIntrinsics& camera);
    bool Estimating() const { return estimating_.valid(); }
    // When the worker's estimate is there (`wait`: once it is), makes it the
    // result; true when this call did so.
    bool TakeEstimate(bool wait);
    // Blocks until the worker's estimate is there, without taking it.
    void WaitForEstimate() const {
        if (estimating_.valid()) {
            estimating_.wait();
        }
    }
    bool HasResult() const { return hasResult_; }
    const LatencyEstimate& Result() const { return result_; }

    MarkerAppearance marker;
    LatencySearchSettings search;

  private:
    LatencyEstimator estimator_;
    LatencyEstimate result_;
    std::future<LatencyEstimate> estimating_;
    bool recording_ = false;
    bool hasResult_ = false;
    double startTime_ = 0.0;
    size_t framesSeen_ = 0;
    size_t framesFound_ = 0;
};

}  // namespace KST::Calibration
