/*
 * Picks calibration views from per-frame board detections. BoardSharpness scores a detection by
 * the steepest edge near each point, relative to the local contrast. StillViews turns detections
 * into candidates: every found frame for separate pictures, or one averaged view per still run for
 * a video. SelectViews then drops candidates much blurrier than the median and picks spread-out
 * views by farthest-point sampling on the board outlines, up to kMaxViews.
 */
#include "batch/view_selection.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <opencv2/imgproc.hpp>

#include "calibration/board_stillness.h"
#include "calibration/extra_views.h"

namespace KST::Batch {
namespace {

// The mean distance between neighbouring points along the rows.
double PointSpacing(const std::vector<cv::Point2f>& points, cv::Size boardSize) {
    double sum = 0.0;
    int count = 0;
    for (int r = 0; r < boardSize.height; ++r) {
        for (int c = 0; c + 1 < boardSize.width; ++c) {
            // Points are stored row by row, width points to a row, so the last point of a row is
            // never paired with the first point of the next.
            const size_t i = static_cast<size_t>(r * boardSize.width + c);
            sum += cv::norm(points[i + 1] - points[i]);
            ++count;
        }
    }
    return count > 0 ? sum / count : 0.0;
}

double ViewDistance(const std::vector<cv::Point2f>& a, const std::vector<cv::Point2f>& b) {
    double sum = 0.0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        sum += cv::norm(a[i] - b[i]);
    }
    // The mean is taken over the distances of points with the same index, divided by a's size, so
    // it is meaningful only for views of equal length.
    return a.empty() ? 0.0 : sum / static_cast<double>(a.size());
}

}  // namespace

double BoardSharpness(const cv::Mat& image, const std::vector<cv::Point2f>& points, cv::Size boardSize) {
    // An empty image, or a detection whose point count differs from the board's, scores 0.
    if (image.empty() || points.size() != static_cast<size_t>(boardSize.area())) {
        return 0.0;
    }
    // A window reaching to about half-way to the next point holds its edges.
    const int radius = std::clamp(static_cast<int>(0.4 * PointSpacing(points, boardSize)), 3, 10);
    const cv::Rect whole(0, 0, image.cols, image.rows);
    double sum = 0.0;
    int counted = 0;
    cv::Mat grey;
    cv::Mat dx;
    cv::Mat dy;
    cv::Mat magnitude;
    for (const cv::Point2f& p : points) {
        const cv::Rect window =
            cv::Rect(cvRound(p.x) - radius, cvRound(p.y) - radius, 2 * radius + 1, 2 * radius + 1) & whole;
        if (window.width < 3 || window.height < 3) {
            continue;
        }
        if (image.channels() == 3) {
            cv::cvtColor(image(window), grey, cv::COLOR_BGR2GRAY);
        } else {
            grey = image(window);
        }
        double low = 0.0;
        double high = 0.0;
        cv::minMaxLoc(grey, &low, &high);
        if (high - low < 8.0) {
            continue;  // no contrast to judge by
        }
        cv::Sobel(grey, dx, CV_32F, 1, 0, 3);
        cv::Sobel(grey, dy, CV_32F, 0, 1, 3);
        cv::magnitude(dx, dy, magnitude);
        double steepest = 0.0;
        // The border's gradients are the window's edge, not the picture's.
        cv::minMaxLoc(magnitude(cv::Rect(1, 1, magnitude.cols - 2, magnitude.rows - 2)), nullptr, &steepest);
        // A 3 x 3 Sobel kernel weighs a one-pixel step 8 times.
        sum += steepest / 8.0 / (high - low);
        ++counted;
    }
    return counted > 0 ? sum / counted : 0.0;
}

std::vector<CandidateView> StillViews(const std::vector<FrameDetection>& detections, bool continuous) {
    std::vector<CandidateView> candidates;
    Calibration::BoardStillness stillness;
    // Starting at -2 means even a first found frame with index 0 is treated as not following the
    // previous one, so it resets the stillness tracker.
    int32_t previous = -2;
    for (const FrameDetection& d : detections) {
        if (!d.found) {
            stillness.Reset();
            continue;
        }
        if (!continuous) {
            // Separate pictures each become a candidate as they are; stillness is not used for
            // them.
            candidates.push_back({d.points, d.sharpness, d.index});
            continue;
        }
        if (d.index != previous + 1) {
            stillness.Reset();  // a frame in between lost the board
        }
        previous = d.index;
        stillness.Observe(d.time, d.points);
        if (stillness.Still()) {
            // As the window samples: the still run's mean, then a fresh run.
            candidates.push_back({stillness.MeanPoints(), d.sharpness, d.index});
            // The tracker is reset after each sample, so one long still stretch yields a new view
            // only after a fresh still run.
            stillness.Reset();
        }
    }
    return candidates;
}

ViewSelection SelectViews(std::vector<CandidateView> candidates, cv::Size imageSize, cv::Size boardSize) {
    ViewSelection selection;
    if (candidates.empty()) {
        return selection;
    }
    std::vector<double> sharpness;
    for (const CandidateView& c : candidates) {
        sharpness.push_back(c.sharpness);
    }
    std::nth_element(sharpness.begin(), sharpness.begin() + static_cast<std::ptrdiff_t>(sharpness.size() / 2),
                     sharpness.end());
    // Views below kBlurredShare of the median sharpness are counted as blurred. For an even count,
    // nth_element at size/2 gives the upper of the two middle values.
    const double limit = kBlurredShare * sharpness[sharpness.size() / 2];
    std::vector<CandidateView> sharp;
    for (CandidateView& c : candidates) {
        if (c.sharpness >= limit) {
            sharp.push_back(std::move(c));
        } else {
            ++selection.blurred;
        }
    }

    const double diagonal = std::hypot(imageSize.width, imageSize.height);
    std::vector<std::vector<cv::Point2f>> outlines;
    for (const CandidateView& c : sharp) {
        outlines.push_back(Calibration::OuterPoints(c.points, boardSize));
    }
    // Farthest-point sampling from the sharpest.
    std::vector<double> nearest(sharp.size(), std::numeric_limits<double>::infinity());
    std::vector<bool> taken(sharp.size(), false);
    size_t next = static_cast<size_t>(
        std::max_element(sharp.begin(), sharp.end(),
                         [](const CandidateView& a, const CandidateView& b) { return a.sharpness < b.sharpness; }) -
        sharp.begin());
    while (selection.views.size() < kMaxViews) {
        taken[next] = true;
        selection.views.push_back(sharp[next]);
        double farthest = -1.0;
        for (size_t i = 0; i < sharp.size(); ++i) {
            if (taken[i]) {
                continue;
            }
            // Taking a view can only shrink distances to it, so each round updates nearest against
            // the newest view alone and then picks the untaken candidate farthest from all taken
            // views.
            nearest[i] = std::min(nearest[i], ViewDistance(outlines[i], outlines[next]) / diagonal);
            if (nearest[i] > farthest) {
                farthest = nearest[i];
                next = i;
            }
        }
        // Stops once even the farthest remaining candidate is closer than kDistinctShare to a
        // taken view. When no candidate is left, farthest stays -1.
        if (farthest < kDistinctShare) {
            break;
        }
    }
    // Sharp views that were not taken count as similar, including any left over when kMaxViews is
    // reached.
    selection.similar = static_cast<int32_t>(sharp.size() - selection.views.size());
    return selection;
}

}  // namespace KST::Batch
