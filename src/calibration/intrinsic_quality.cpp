#include "calibration/intrinsic_quality.h"

#include <algorithm>
#include <cstdio>

namespace KST::Calibration {

double IntrinsicQuality::FocalShare() const {
    const double x = values[kFx] != 0.0 ? Interval95(kFx) / values[kFx] : 0.0;
    const double y = values[kFy] != 0.0 ? Interval95(kFy) / values[kFy] : 0.0;
    return std::max(x, y);
}

double IntrinsicQuality::PrincipalPixels() const { return std::max(Interval95(kCx), Interval95(kCy)); }

bool IntrinsicQuality::WellKnown() const {
    return valid && hasDeviations && FocalShare() <= kGoodFocalShare &&
           PrincipalPixels() <= kGoodPrincipalShare * static_cast<double>(imageWidth) &&
           (!hasViewingDirection || ViewingDirectionPixels() <= kGoodViewingDirectionPixels);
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
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2), sorted.end());
    const double median = sorted[sorted.size() / 2];
    const double limit = std::max(2.5 * median, median + 0.3);
    for (size_t i = 0; i < viewErrors.size(); ++i) {
        flagged[i] = viewErrors[i] > limit;
    }
    return flagged;
}

std::string QualityVerdict(const IntrinsicQuality& quality) {
    if (!quality.valid) {
        return "No calibration yet.";
    }
    char line[200];
    if (!quality.hasDeviations) {
        std::snprintf(line, sizeof(line), "Reprojection error %.2f px; this lens model reports no uncertainties.",
                      quality.rms);
        return line;
    }
    std::snprintf(line, sizeof(line), "Focal length known to \xC2\xB1%.2f %%, principal point to \xC2\xB1%.1f px",
                  quality.FocalShare() * 100.0, quality.PrincipalPixels());
    std::string verdict = line;
    if (quality.hasViewingDirection) {
        std::snprintf(line, sizeof(line), ", viewing directions expected within %.2f px RMS",
                      quality.ViewingDirectionPixels());
        verdict += line;
    }
    verdict += quality.WellKnown() ? ": good." : ": more views are needed.";
    const size_t flagged = quality.FlaggedCount();
    if (flagged > 0) {
        std::snprintf(line, sizeof(line), " %zu view%s far above the rest: re-take or drop %s.", flagged,
                      flagged == 1 ? "" : "s", flagged == 1 ? "it" : "them");
        verdict += line;
    }
    return verdict;
}

}  // namespace KST::Calibration
