/*
 * Runs one latency recording. Start resets everything, AddTracking and AddFrame feed tracked poses
 * and marker sightings into the estimator only while recording, and Finish or FinishOnWorker stops
 * recording and computes the estimate. Finish computes it on the calling thread; FinishOnWorker
 * hands the estimator to a std::async task whose future TakeEstimate later collects.
 */
#include "calibration/latency_measurement.h"

#include <chrono>

namespace KST::Calibration {

void LatencyMeasurement::Start(double now) {
    // Waits for and takes any pending worker estimate first, so that a later TakeEstimate cannot
    // put the previous run's result over this recording.
    TakeEstimate(true);
    estimator_.Clear();
    result_ = LatencyEstimate();
    hasResult_ = false;
    recording_ = true;
    startTime_ = now;
    framesSeen_ = 0;
    framesFound_ = 0;
}

void LatencyMeasurement::AddTracking(double time, bool tracked, const Vector3f& controller,
                                     const Pose& cameraInTracking) {
    // Untracked reads are dropped, so the estimator only ever sees real controller positions.
    if (!recording_ || !tracked) {
        return;
    }
    estimator_.AddPose({time, controller, cameraInTracking});
}

void LatencyMeasurement::AddFrame(double arrivalTime, const cv::Mat& frame) {
    if (!recording_) {
        return;
    }
    LatencyObservation observation;
    observation.time = arrivalTime;
    cv::Point2f centre;
    // FindMarker leaves centre untouched on failure, so x and y are set only for found frames.
    observation.found = FindMarker(frame, marker, &centre);
    if (observation.found) {
        observation.x = centre.x;
        observation.y = centre.y;
        ++framesFound_;
    }
    // Every frame counts and is passed on, found or not.
    ++framesSeen_;
    estimator_.AddObservation(observation);
}

const LatencyEstimate& LatencyMeasurement::Finish(const CameraIntrinsics& camera) {
    recording_ = false;
    // Estimates on the calling thread, which blocks for the whole search.
    result_ = estimator_.Estimate(camera, search);
    hasResult_ = true;
    estimator_.Clear();
    return result_;
}

void LatencyMeasurement::FinishOnWorker(const CameraIntrinsics& camera) {
    recording_ = false;
    // The worker measures on its own copies; the tool may calibrate again meanwhile.
    CameraIntrinsics copy = camera;
    copy.cameraMatrix = camera.cameraMatrix.clone();
    copy.distCoeffs = camera.distCoeffs.clone();
    // The estimator is moved into the task and replaced with a fresh one below, since the
    // moved-from object is no longer usable.
    estimating_ = std::async(std::launch::async, [estimator = std::move(estimator_), copy, settings = search] {
        return estimator.Estimate(copy, settings);
    });
    estimator_ = LatencyEstimator();
}

bool LatencyMeasurement::TakeEstimate(bool wait) {
    // With wait false, wait_for(0) only polls: an unfinished estimate returns false and stays
    // pending.
    if (!estimating_.valid() || (!wait && estimating_.wait_for(std::chrono::seconds(0)) != std::future_status::ready)) {
        return false;
    }
    // get() leaves the future invalid, so Estimating() turns false and a second call returns
    // false.
    result_ = estimating_.get();
    hasResult_ = true;
    return true;
}

}  // namespace KST::Calibration
