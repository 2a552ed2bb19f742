#pragma once

// Decides when a board in view is held still: its points moved less than a
// few pixels over the last half second of camera frames. Time comes from the
// frames the search looked at, so the decision does not depend on how often
// the search finishes (every frame on an idle machine, every few on a busy
// one): two results half a second apart that agree are enough.

#include <deque>
#include <opencv2/core.hpp>
#include <vector>

namespace KST::Calibration {

inline constexpr double kStillSeconds = 0.5;
// Largest movement of any board point still counted as holding still (pixels).
inline constexpr float kStillPixels = 2.0f;

class BoardStillness {
  public:
    // Forgets every observation (the board was lost, moved to another guide, or sampled).
    void Reset();
    // Adds the board's points as found in the frame that arrived at frameTime
    // (seconds). Observations older than one that disagrees with these are dropped.
    void Observe(double frameTime, const std::vector<cv::Point2f>& points);
    // The board has been still for kStillSeconds up to the newest observation.
    bool Still() const;
    // How long the newest observation has agreed with the ones before it (seconds).
    double StillFor() const;
    // Each point's mean over the observations that agree with the newest: a
    // still board's sample with the search's frame-to-frame jitter averaged
    // out. Empty without observations.
    std::vector<cv::Point2f> MeanPoints() const;

  private:
    struct Observation {
        double time = 0.0;
        std::vector<cv::Point2f> points;
    };
    std::deque<Observation> history_;
};

// The largest distance between corresponding points; infinite when the counts differ.
float LargestPointMove(const std::vector<cv::Point2f>& a, const std::vector<cv::Point2f>& b);

}  // namespace KST::Calibration
