/*
 * Turns a calibration's parameter deviations, residual pattern and model comparison into a
 * pass-or-fail judgement and a one-line message for the user. FocalShare and PrincipalPixels scale
 * the stored deviations to 95 % half-widths. WellKnown combines those with model fit, guide
 * coverage and the viewing-direction limits. QualityVerdict reports the precision first, then the
 * first model problem it finds, then skipped rectangles and flagged views. FlagOutlierViews and
 * ResidualPattern compute what the flagged and residualPattern fields hold, which FlaggedCount and
 * ModelFits read.
 */
#include "calibration/intrinsic_quality.h"

#include <algorithm>
#include <cstdio>

namespace KST::Calibration {

double IntrinsicQuality::FocalShare() const {
    // A zero focal value gives a share of 0 instead of dividing by zero, so it never fails the
    // focal check. Example: deviation 2 on fx 1000 gives 1.96 * 2 / 1000 ≈ 0.0039, under 0.005.
    const double x = values[kFx] != 0.0 ? Interval95(kFx) / values[kFx] : 0.0;
    const double y = values[kFy] != 0.0 ? Interval95(kFy) / values[kFy] : 0.0;
    return std::max(x, y);
}

double IntrinsicQuality::PrincipalPixels() const { return std::max(Interval95(kCx), Interval95(kCy)); }

bool IntrinsicQuality::WellKnown() const {
    // Every condition must hold. The principal limit scales with the width: 1280 px allows 3.2 px.
    // The viewing-direction limits apply only when that error was worked out, and the worst-point
    // limit only to fisheye.
    return valid && hasDeviations && ModelFits() && uncoveredRectangles == 0 && FocalShare() <= kGoodFocalShare &&
           PrincipalPixels() <= kGoodPrincipalShare * static_cast<double>(imageWidth) &&
           (!hasViewingDirection || (ViewingDirectionPixels() <= kGoodViewingDirectionPixels &&
                                     (!fisheye || viewingDirectionWorst <= kGoodWorstViewingDirectionPixels)));
}

size_t IntrinsicQuality::FlaggedCount() const {
    return static_cast<size_t>(std::count(flagged.begin(), flagged.end(), true));
}

std::vector<bool> FlagOutlierViews(const std::vector<double>& viewErrors) {
    std::vector<bool> flagged(viewErrors.size(), false);
    if (viewErrors.size() < 3) {
        return flagged;  // too few views to say which one is odd
    }
    std::vector<double> sorted = viewErrors;
    // Uses a partial sort on a copy. With an even count it takes the upper middle value, so errors
    // {0.2, 0.3, 0.4, 1.5} give a median of 0.4.
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2), sorted.end());
    const double median = sorted[sorted.size() / 2];
    // With median 0.4, 2.5 times gives 1.0 and median + 0.3 gives 0.7, so the limit is 1.0 and 1.5
    // is flagged. With median 0.1 the 0.4 floor wins, so small errors are not flagged by ratio
    // alone.
    const double limit = std::max(2.5 * median, median + 0.3);
    for (size_t i = 0; i < viewErrors.size(); ++i) {
        flagged[i] = viewErrors[i] > limit;
    }
    return flagged;
}

double ResidualPattern(const std::vector<std::vector<cv::Point2f>>& residuals, cv::Size boardSize) {
    const int w = boardSize.width;
    const int h = boardSize.height;
    double squared = 0.0;
    double differences = 0.0;
    size_t points = 0;
    size_t pairs = 0;
    auto square = [](const cv::Point2f& p) { return static_cast<double>(p.x) * p.x + static_cast<double>(p.y) * p.y; };
    for (const std::vector<cv::Point2f>& view : residuals) {
        // The y * w + x indexing assumes a full row-major grid, so a view with any other point
        // count is skipped whole.
        if (w < 2 || h < 2 || view.size() != static_cast<size_t>(w * h)) {
            continue;
        }
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const cv::Point2f& e = view[static_cast<size_t>(y * w + x)];
                squared += square(e);
                ++points;
                if (x + 1 < w) {
                    // Each right and down neighbour pair is counted once. The difference of two
                    // independent noises has twice their variance, hence the 0.5 below.
                    differences += square(view[static_cast<size_t>(y * w + x + 1)] - e);
                    ++pairs;
                }
                if (y + 1 < h) {
                    differences += square(view[static_cast<size_t>((y + 1) * w + x)] - e);
                    ++pairs;
                }
            }
        }
    }
    // Fewer than 20 points, or identical residuals everywhere, give 0, which ModelFits treats as a
    // fit.
    if (points < 20 || pairs == 0 || differences <= 0.0) {
        return 0.0;
    }
    return (squared / static_cast<double>(points)) / (0.5 * differences / static_cast<double>(pairs));
}

std::string QualityVerdict(const IntrinsicQuality& quality) {
    if (!quality.valid) {
        return "No calibration yet.";
    }
    // Longer messages are cut off by snprintf at 199 characters.
    char line[200];
    if (!quality.hasDeviations) {
        std::snprintf(line, sizeof(line), "Reprojection error %.2f px; the uncertainties could not be worked out.",
                      quality.rms);
        return line;
    }
    std::snprintf(line, sizeof(line), "Focal length known to \xC2\xB1%.2f %%, principal point to \xC2\xB1%.1f px",
                  quality.FocalShare() * 100.0, quality.PrincipalPixels());
    std::string verdict = line;
    if (quality.hasViewingDirection) {
        std::snprintf(line, sizeof(line), ", viewing directions expected within %.2f px RMS (%.2f px at worst)",
                      quality.ViewingDirectionPixels(), quality.viewingDirectionWorst);
        verdict += line;
    }
    // ModelFits also checks holdsOverImage and the other model. Because those are tested first,
    // the third branch is reached only when the residual pattern exceeds kModelMisfitRatio.
    if (!quality.holdsOverImage) {
        verdict += quality.fisheye ? ": the fisheye lens model does not hold out to the image's edges (its curve turns "
                                     "back): try the pinhole model."
                                   : ": the pinhole lens model does not hold out to the image's edges (its curve turns "
                                     "back): try the fisheye model.";
    } else if (quality.OtherModelFitsBetter()) {
        std::snprintf(line, sizeof(line),
                      ": the %s lens model fits these views clearly better (%.3f px against %.3f px): try it.",
                      quality.fisheye ? "pinhole" : "fisheye", quality.otherModelRms, quality.rms);
        verdict += line;
    } else if (!quality.ModelFits()) {
        verdict += quality.fisheye
                       ? ": the fisheye lens model does not fit this lens (its errors follow a pattern): try the "
                         "pinhole model."
                       : ": the pinhole lens model does not fit this lens (its errors follow a pattern): try the "
                         "fisheye model.";
    } else {
        // A fitting model can still fail WellKnown through uncovered rectangles or wide intervals.
        verdict += quality.WellKnown() ? ": good." : ": more views are needed.";
    }
    if (quality.skippedRectangles > 0) {
        std::snprintf(line, sizeof(line), " %d guide rectangle%s skipped, %d not yet made up by other views.",
                      quality.skippedRectangles, quality.skippedRectangles == 1 ? "" : "s",
                      quality.uncoveredRectangles);
        verdict += line;
    }
    const size_t flagged = quality.FlaggedCount();
    if (flagged > 0) {
        std::snprintf(line, sizeof(line), " %zu view%s far above the rest: re-take or drop %s.", flagged,
                      flagged == 1 ? "" : "s", flagged == 1 ? "it" : "them");
        verdict += line;
    }
    return verdict;
}

}  // namespace KST::Calibration
