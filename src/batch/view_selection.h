#pragma once

// Which of a recording's found boards become calibration views: still ones
// (a video's board held still for as long as the window waits before it
// samples, averaged over that time; every picture of a folder), sharp ones
// (blurred edges make the points wander), and distinct ones (a hundred views
// of one pose pin the camera down no better than one).

#include <cstdint>
#include <opencv2/core.hpp>
#include <vector>

#include "batch/board_detection_pool.h"

namespace KST::Batch {

// A board point's neighbourhood with sharp edges scores about 0.5, a blurred
// one less: the steepest grey-level step per pixel as a share of the
// neighbourhood's contrast, the mean over the board's points. The same for a
// board near or far.
double BoardSharpness(const cv::Mat& image, const std::vector<cv::Point2f>& points, cv::Size boardSize);

struct CandidateView {
    std::vector<cv::Point2f> points;
    double sharpness = 0.0;
    int32_t frame = 0;  // the (last) frame it was seen in
};

// The still boards of a recording. `continuous`: the frames are a video's, and
// a view is a board held still (Calibration::BoardStillness); otherwise every
// found board is one.
std::vector<CandidateView> StillViews(const std::vector<FrameDetection>& detections, bool continuous);

// A view is blurred below this share of the candidates' median sharpness.
inline constexpr double kBlurredShare = 0.5;
// Views closer than this (mean distance of the board's four outer points, as a
// share of the image's diagonal) count as one.
inline constexpr double kDistinctShare = 0.03;
// More views than this add solving time, not knowledge.
inline constexpr size_t kMaxViews = 40;

struct ViewSelection {
    std::vector<CandidateView> views;
    int32_t blurred = 0;  // candidates dropped as blurred
    int32_t similar = 0;  // candidates dropped as too like a kept view (or beyond kMaxViews)
};

// The sharp candidates, then as many distinct ones as possible: the sharpest
// first, then each time the one farthest from every view kept so far.
ViewSelection SelectViews(std::vector<CandidateView> candidates, cv::Size imageSize, cv::Size boardSize);

}  // namespace KST::Batch
