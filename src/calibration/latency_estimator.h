#pragma once

// Measures the camera's latency: how long after the tracking system reports a
// pose the camera's frame showing it arrives. The user waves a tracked object
// in front of the camera; its image positions (one per frame, stamped with the
// frame's arrival time) are compared with its tracked positions projected
// through the calibrated camera, and the delay that best lines the two
// trajectories up is the latency. Sub-frame: the tracked positions are
// interpolated between samples, so the delay is not tied to the frame period.
//
// Refuses (ok false, a message for the user) when the object moved too little
// in the image, was lost in too many frames, or the alignment is ambiguous.

#include <cstddef>
#include <string>
#include <vector>

#include "calibration/camera_intrinsics.h"
#include "common/pose.h"

namespace KST::Calibration {

// Where the followed point was in tracking space at `time` (seconds, the clock
// frames are stamped with), and where the camera was then.
struct LatencyPoseSample {
    double time = 0.0;
    Vector3f point;
    Pose camera;  // the camera in tracking space, looking along its -z with +y up
};

// Where the followed point was seen in the frame that arrived at `time`.
struct LatencyObservation {
    double time = 0.0;
    float x = 0.0f;  // pixels, origin at the top-left pixel
    float y = 0.0f;
    bool found = false;
};

struct LatencySearchSettings {
    double minMs = 0.0;
    double maxMs = 500.0;
    // The object's image positions must spread at least this far (RMS about
    // their mean, pixels) for the delay to be measurable.
    double minMotionPx = 20.0;
    // Share of the frames in which the object must have been found.
    double minFoundShare = 0.6;
    // Fewest frames the comparison may rest on.
    size_t minObservations = 30;
    // Below this the result counts as too unsure to use.
    double minConfidence = 0.3;
};

// One point of a trajectory plot: the frame's time and the coordinate along the
// image axis the object moved most on.
struct LatencyPlotPoint {
    float time = 0.0f;  // seconds since the first compared frame
    float observed = 0.0f;
    float predictedBefore = 0.0f;  // tracked position, no delay
    float predictedAfter = 0.0f;   // tracked position, delayed by the measured latency
};

struct LatencyEstimate {
    bool ok = false;
    std::string message;  // why it was refused, or a summary of the result
    double latencyMs = 0.0;
    double uncertaintyMs = 0.0;  // one standard deviation
    double confidence = 0.0;     // 0 (no idea) .. 1 (sharp, deep minimum)
    double residualPx = 0.0;     // RMS distance left after the alignment
    double motionPx = 0.0;       // RMS spread of the observed positions
    double foundShare = 0.0;
    size_t framesCompared = 0;
    std::vector<LatencyPlotPoint> plot;
};

class LatencyEstimator {
  public:
    // Samples and observations may arrive in any order; they are sorted by time.
    void AddPose(const LatencyPoseSample& sample) { poses_.push_back(sample); }
    void AddObservation(const LatencyObservation& observation) { observations_.push_back(observation); }
    void Clear();

    size_t PoseCount() const { return poses_.size(); }
    size_t ObservationCount() const { return observations_.size(); }

    // Finds the latency within [minMs, maxMs] for a camera with these intrinsics.
    LatencyEstimate Estimate(const CameraIntrinsics& camera, const LatencySearchSettings& settings = {}) const;

  private:
    std::vector<LatencyPoseSample> poses_;
    std::vector<LatencyObservation> observations_;
};

}  // namespace KST::Calibration
