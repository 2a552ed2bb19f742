#pragma once

// How well an intrinsic calibration is known: each parameter with its
// standard deviation, each view's reprojection error with the views that
// stand out flagged, and a verdict drawn from the uncertainties rather than
// from the mean error (a small mean error says the model fits the samples,
// not that the samples pinned the camera down).

#include <cstdint>
#include <opencv2/core.hpp>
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
// ... and, for the fisheye model, at the image's worst point (a far corner,
// as a rule) within this many pixels: the RMS alone lets a wide lens's
// corners go loose, and its views reach out to them. (The pinhole model's
// views stay inside the corners; its limit is the RMS above.)
inline constexpr double kGoodWorstViewingDirectionPixels = 0.45;
// The residuals of a lens model that fits follow no pattern over the board:
// neighbouring points' residuals differ as much as any two. When their
// variance is above this many times what the neighbours' differences leave
// for noise, the model bends differently from the lens.
inline constexpr double kModelMisfitRatio = 3.0;

// The other lens model, solved on the same views, fits them clearly better
// when the chosen model's reprojection error is above this many times the
// other's. Both fits see the same corner noise: where the chosen model can
// follow the lens, the other fits no better than it by more than its one or
// two extra terms allow (within 0.1 % over the calibration tests); a model
// that cannot bends the views' poses to hide it, but not all of it (the
// fisheye model on a 104 degree pinhole lens: 9 % above the pinhole model).
inline constexpr double kOtherModelBetterRatio = 1.03;

// Index of each value in IntrinsicQuality::values / deviations.
enum IntrinsicParameter : int32_t { kFx = 0, kFy, kCx, kCy, kD0, kD1, kD2, kD3, kD4, kIntrinsicParameterCount };

// Why a value is what it is.
enum class ParameterState : int32_t {
    kEstimated,
    kFixedInSettings,  // the settings file fixes it
    kDropped,          // the views could not tell it from 0: fixed at 0
    kNotInModel,       // the lens model has no such coefficient
};

struct IntrinsicQuality {
    bool valid = false;          // a calibration ran and succeeded
    bool hasDeviations = false;  // the parameters' covariance could be worked out
    bool fisheye = false;
    ParameterState states[kIntrinsicParameterCount] = {};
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
    double viewingDirectionWorst = 0.0;  // at the grid's worst point
    // How far the residuals follow a pattern (see kModelMisfitRatio); 0 when
    // there were too few points to say.
    double residualPattern = 0.0;
    // The other lens model's reprojection error on the same views, pixels; 0
    // when it could not be solved.
    double otherModelRms = 0.0;
    // The fitted lens sends every pixel of the image to a ray and back to
    // itself (see DirectionSpread::roundTrip).
    bool holdsOverImage = true;
    // Guide rectangles skipped, and how many of them no later view made up.
    int32_t skippedRectangles = 0;
    int32_t uncoveredRectangles = 0;
    bool moreViewsWanted = false;  // the tool asks for a view beyond the guides
    int32_t extraViews = 0;        // views taken beyond the guides

    double Interval95(IntrinsicParameter p) const { return kInterval95 * deviations[p]; }
    // Relative 95 % half-width of the focal length (the larger of fx, fy).
    double FocalShare() const;
    // 95 % half-width of the principal point in pixels (the larger of cx, cy).
    double PrincipalPixels() const;
    // The viewing directions' expected error in pixels, RMS over the image.
    double ViewingDirectionPixels() const { return viewingDirectionDeviation; }
    // The lens model explains the samples: no pattern left in the residuals.
    bool ModelFits() const { return residualPattern <= kModelMisfitRatio && holdsOverImage && !OtherModelFitsBetter(); }
    // The other lens model explains the same views clearly better (see
    // kOtherModelBetterRatio).
    bool OtherModelFitsBetter() const { return otherModelRms > 0.0 && rms > kOtherModelBetterRatio * otherModelRms; }
    // The uncertainties are below the thresholds above.
    bool WellKnown() const;
    size_t FlaggedCount() const;
};

// Flags views whose error stands far above the rest: more than 2.5 times the
// median and more than 0.3 px above it.
std::vector<bool> FlagOutlierViews(const std::vector<double>& viewErrors);

// The pattern of a calibration's residuals (detected less projected points,
// one list per view, row by row on a board of boardSize points): their mean
// square over half the mean square of neighbouring points' differences.
// Noise gives about 1; a lens model that bends differently from the lens
// gives smooth residuals, and much more. 0 with too few points.
double ResidualPattern(const std::vector<std::vector<cv::Point2f>>& residuals, cv::Size boardSize);

// One line for the user, e.g. "Focal length known to ±0.12 %, principal point to ±1.4 px."
std::string QualityVerdict(const IntrinsicQuality& quality);

}  // namespace KST::Calibration
