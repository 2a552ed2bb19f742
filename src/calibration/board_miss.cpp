#include "calibration/board_miss.h"

#include <algorithm>
#include <opencv2/imgproc.hpp>
#include <vector>

namespace KST::Calibration {
namespace {

// Grey levels between the darkest and brightest few per cent below which the
// picture holds nothing a board could be.
constexpr double kPlainContrast = 30.0;
// A sharp edge rises over about 3 px here (after the smoothing below); a
// board blurred beyond this width (a gaussian blur of about 2 px) no longer
// gives the detector its corners.
constexpr double kBlurredEdgeWidth = 6.0;
// The pattern's extent within this share of the picture's side from an edge
// counts as cut by that edge.
constexpr double kEdgeBand = 0.03;
// A pattern covering less than this share of the picture is too small.
constexpr double kSmallShare = 0.2;

// The value below which `share` of the values lie.
float Percentile(std::vector<float> values, double share) {
    if (values.empty()) {
        return 0.0f;
    }
    const size_t at = std::min(values.size() - 1, static_cast<size_t>(share * static_cast<double>(values.size())));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at), values.end());
    return values[at];
}

}  // namespace

BoardMiss ClassifyBoardMiss(const cv::Mat& searched) {
    if (searched.empty() || searched.cols < 8 || searched.rows < 8) {
        return BoardMiss::kNotSeen;
    }
    cv::Mat grey;
    if (searched.channels() == 3) {
        cv::cvtColor(searched, grey, cv::COLOR_BGR2GRAY);
    } else if (searched.channels() == 4) {
        cv::cvtColor(searched, grey, cv::COLOR_BGRA2GRAY);
    } else {
        grey = searched;
    }
    // Smoothed a little, so that a grainy sensor's noise counts for neither
    // contrast nor edges.
    cv::Mat level;
    grey.convertTo(level, CV_32F);
    cv::blur(level, level, cv::Size(3, 3));
    const std::vector<float> levels(level.begin<float>(), level.end<float>());
    const double contrast = Percentile(levels, 0.999) - Percentile(levels, 0.001);
    if (contrast < kPlainContrast) {
        return BoardMiss::kNotSeen;
    }
    // Gradient per pixel: Sobel's 3 x 3 response is eight times it.
    cv::Mat gx;
    cv::Mat gy;
    cv::Sobel(level, gx, CV_32F, 1, 0, 3, 1.0 / 8.0);
    cv::Sobel(level, gy, CV_32F, 0, 1, 3, 1.0 / 8.0);
    cv::Mat magnitude;
    cv::magnitude(gx, gy, magnitude);
    const std::vector<float> gradients(magnitude.begin<float>(), magnitude.end<float>());
    const double steepest = Percentile(gradients, 0.9995);
    if (steepest <= 0.0 || contrast / steepest > kBlurredEdgeWidth) {
        return BoardMiss::kBlurred;
    }
    // Where the pattern's edges are: the box of the strong gradients, its
    // stray few per cent left out.
    std::vector<float> xs;
    std::vector<float> ys;
    const float strong = static_cast<float>(0.3 * steepest);
    for (int y = 0; y < magnitude.rows; ++y) {
        const float* row = magnitude.ptr<float>(y);
        for (int x = 0; x < magnitude.cols; ++x) {
            if (row[x] >= strong) {
                xs.push_back(static_cast<float>(x));
                ys.push_back(static_cast<float>(y));
            }
        }
    }
    const double left = Percentile(xs, 0.01);
    const double right = Percentile(xs, 0.99);
    const double top = Percentile(ys, 0.01);
    const double bottom = Percentile(ys, 0.99);
    const double bandX = kEdgeBand * magnitude.cols;
    const double bandY = kEdgeBand * magnitude.rows;
    if (left <= bandX || top <= bandY || right >= magnitude.cols - 1 - bandX || bottom >= magnitude.rows - 1 - bandY) {
        return BoardMiss::kPartlyOutside;
    }
    if ((right - left) * (bottom - top) < kSmallShare * magnitude.cols * magnitude.rows) {
        return BoardMiss::kTooSmall;
    }
    return BoardMiss::kNotSeen;
}

const char* BoardMissText(BoardMiss miss) {
    switch (miss) {
        case BoardMiss::kPartlyOutside:
            return "the board is partly outside the rectangle: move it fully inside";
        case BoardMiss::kTooSmall:
            return "the board is too small: bring it nearer, so that it fills the rectangle";
        case BoardMiss::kBlurred:
            return "the board is too blurred: hold it still, and focus the camera on it";
        case BoardMiss::kNotSeen:
        default:
            return "the board is not seen: hold the whole board in the rectangle, facing the camera";
    }
}

}  // namespace KST::Calibration
