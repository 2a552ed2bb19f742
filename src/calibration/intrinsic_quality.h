#pragma once

// How well an intrinsic calibration is known: each parameter with its
// standard deviation, each view's reprojection error with the views that
// stand out flagged, and a verdict drawn from the uncertainties rather than
// from the mean error (a small mean error says the model fits the samples,
// not that the samples pinned the camera down).

#include <cstdint>
#include <string>
#include <vector>

namespace KST::Calibration {

// Half-width of a 95 % interval, in standard deviations.
inline constexpr double kInterval95 = 1.959964;
// The calibration is called well known when the focal length's 95 % interval
// is within this share of it ...
inline constexpr double kGoodFocalShare = 0.005;
// ... and the principal point's within this share of the image width ...
inline constexpr double kGoodPrincipalShare = 0.0025;
// ... and every pixel's viewing direction (after the best rotation, RMS over
// the image) expected within this many pixels. The aim is 0.3 px; on repeated
// calibrations from noisy guides the real error ran 15 to 20 % above the
// expectation, hence the margin.
inline constexpr double kGoodViewingDirectionPixels = 0.25;

// Index of each value in IntrinsicQuality::values / deviations.
enum IntrinsicParameter : int32_t { kFx = 0, kFy, kCx, kCy, kD0, kD1, kD2, kD3, kD4, kIntrinsicParameterCount };

struct IntrinsicQuality {
    bool valid = false;          // a calibration ran and succeeded
    bool hasDeviations = false;  // the fisheye solver gives none
    int32_t imageWidth = 0;
    double values[kIntrinsicParameterCount] = {};
    double deviations[kIntrinsicParameterCount] = {};  // 0 for a value the settings fix
    double rms = 0.0;                                  // over all points, pixels
    std::vector<double> viewErrors;                    // RMS per view, pixels
    std::vector<int32_t> viewRectangles;               // the guide rectangle each view was taken in
    std::vector<bool> flagged;                         // views far above the rest
    // The expected error of each pixel's viewing direction (one standard
    // deviation, RMS over the image), when the lens model lets it be worked out.
    bool hasViewingDirection = false;
    double viewingDirectionDeviation = 0.0;
    bool moreViewsWanted = false;  // the tool asks for a view beyond the guides
    int32_t extraViews = 0;        // views taken beyond the guides

    double Interval95(IntrinsicParameter p) const { return kInterval95 * deviations[p]; }
    // Relative 95 % half-width of the focal length (the larger of fx, fy).
    double FocalShare() const;
    // 95 % half-width of the principal point in pixels (the larger of cx, cy).
    double PrincipalPixels() const;
    // The viewing directions' expected error in pixels, RMS over the image.
    double ViewingDirectionPixels() const { return viewingDirectionDeviation; }
    // The uncertainties are below the thresholds above.
    bool WellKnown() const;
    size_t FlaggedCount() const;
};

// Flags views whose error stands far above the rest: more than 2.5 times the
// median and more than 0.3 px above it.
std::vector<bool> FlagOutlierViews(const std::vector<double>& viewErrors);

// One line for the user, e.g. "Focal length known to ±0.12 %, principal point to ±1.4 px."
std::string QualityVerdict(const IntrinsicQuality& quality);

}  // namespace KST::Calibration
