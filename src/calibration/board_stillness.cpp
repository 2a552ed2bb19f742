#include "calibration/board_stillness.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace KST::Calibration {

float LargestPointMove(const std::vector<cv::Point2f>& a, const std::vector<cv::Point2f>& b) {
    if (a.size() != b.size() || a.empty()) {
        return std::numeric_limits<float>::infinity();
    }
    float largest = 0.0f;
    for (size_t i = 0; i < a.size(); ++i) {
        const cv::Point2f d = a[i] - b[i];
        largest = std::max(largest, std::sqrt(d.x * d.x + d.y * d.y));
    }
    return largest;
}

void BoardStillness::Reset() { history_.clear(); }

void BoardStillness::Observe(double frameTime, const std::vector<cv::Point2f>& points) {
    if (!history_.empty() && frameTime < history_.back().time) {
        history_.clear();  // a clock that jumped back says nothing about stillness
    }
    // Keep only the unbroken run of observations, newest first, that agree
    // with these points.
    size_t keepFrom = history_.size();
    while (keepFrom > 0 && LargestPointMove(history_[keepFrom - 1].points, points) < kStillPixels) {
        --keepFrom;
    }
    history_.erase(history_.begin(), history_.begin() + static_cast<std::ptrdiff_t>(keepFrom));
    history_.push_back({frameTime, points});
    // One observation at least kStillSeconds old is all the past that matters.
    while (history_.size() > 2 && frameTime - history_[1].time >= kStillSeconds) {
        history_.pop_front();
    }
}

double BoardStillness::StillFor() const {
    return history_.empty() ? 0.0 : history_.back().time - history_.front().time;
}

std::vector<cv::Point2f> BoardStillness::MeanPoints() const {
    if (history_.empty()) {
        return {};
    }
    // Summed in double: a float sum of many frames would lose the fraction of a pixel it is for.
    std::vector<cv::Point2d> sum(history_.back().points.size());
    for (const Observation& o : history_) {
        for (size_t i = 0; i < sum.size(); ++i) {
            sum[i] += cv::Point2d(o.points[i]);
        }
    }
    const double n = static_cast<double>(history_.size());
    std::vector<cv::Point2f> mean;
    mean.reserve(sum.size());
    for (const cv::Point2d& p : sum) {
        mean.emplace_back(static_cast<float>(p.x / n), static_cast<float>(p.y / n));
    }
    return mean;
}

bool BoardStillness::Still() const {
    // A millisecond of slack: frame times summed from a rate do not add up exactly.
    return history_.size() >= 2 && StillFor() >= kStillSeconds - 1e-3;
}

}  // namespace KST::Calibration
