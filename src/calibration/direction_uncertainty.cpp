/*
 * Estimates how uncertain a calibrated lens leaves each pixel's viewing direction. LensCovariance
 * projects every view's board points through OpenCV to get their Jacobian, splits it into pose and
 * lens columns, and keeps only the lens columns the solver flags leave free. It eliminates each
 * view's pose, inverts the result and scales it by the residual variance into a 9 x 9 covariance.
 * ViewingDirectionSpread takes that covariance and undistorts a pixel grid to unit directions,
 * then reprojects them to learn how each direction shifts per parameter. It removes the best
 * common rotation of those shifts and reports what is left as pixel standard deviations, with a
 * round-trip error.
 */
#include "calibration/direction_uncertainty.h"

#include <algorithm>
#include <cmath>
#include <opencv2/calib3d.hpp>

namespace KST::Calibration {
namespace {

// Every Jacobian slice below assumes this layout of nine lens parameters.
constexpr int kParameters = kLensParameterCount;
constexpr int kPinholeDistortion = 5;  // k1 k2 p1 p2 k3
constexpr int kFisheyeDistortion = 4;  // k1 k2 k3 k4

// The first `count` distortion coefficients as a count x 1 CV_64F column.
cv::Mat LeadingCoefficients(const cv::Mat& distCoeffs, int count) {
    // An empty coefficient matrix yields all zeros (no distortion); a shorter one leaves the
    // missing tail at zero, and a longer one is cut to `count`.
    cv::Mat leading = cv::Mat::zeros(count, 1, CV_64F);
    if (distCoeffs.empty()) {
        return leading;
    }
    cv::Mat flat;
    // Reshaping to one channel and `total` rows accepts a row or a column of any depth.
    distCoeffs.reshape(1, static_cast<int>(distCoeffs.total())).convertTo(flat, CV_64F);
    for (int i = 0; i < count && i < flat.rows; ++i) {
        leading.at<double>(i) = flat.at<double>(i);
    }
    return leading;
}

// Points projected through either lens, with the pixels' derivatives by the
// view's pose (rotation, then translation: 2N x 6) and by the nine lens
// parameters (2N x 9).
struct Projection {
    std::vector<cv::Point2d> pixels;
    cv::Mat pose;
    cv::Mat lens;
};

// Reorders each model's Jacobian into one layout: pose (rotation, translation) in 2N x 6 and lens
// in 2N x 9, rows 2i and 2i+1 for point i.
void Project(bool fisheye, const std::vector<cv::Point3d>& points, const cv::Mat& rvec, const cv::Mat& tvec,
             const cv::Matx33d& k, const cv::Mat& distCoeffs, Projection* out) {
    cv::Mat jacobian;
    if (fisheye) {
        // Columns: focal lengths (2), principal point (2), k1..k4, rotation
        // (3), translation (3), skew.
        cv::fisheye::projectPoints(points, out->pixels, rvec, tvec, cv::Mat(k),
                                   LeadingCoefficients(distCoeffs, kFisheyeDistortion), 0.0, jacobian);
        // Fisheye columns 8..10 are rotation and 11..13 translation, giving the pinhole order.
        cv::hconcat(jacobian.colRange(8, 11), jacobian.colRange(11, 14), out->pose);
        // Columns 0..7 are fx fy cx cy k1..k4; the absent fifth coefficient gets a zero column,
        // and skew (column 14) is dropped, which FixedLensParameters allows only when skew is
        // fixed.
        cv::hconcat(jacobian.colRange(0, 8), cv::Mat::zeros(jacobian.rows, 1, CV_64F), out->lens);
        return;
    }
    // Columns: rotation (3), translation (3), focal lengths (2), principal
    // point (2), then the distortion coefficients.
    cv::projectPoints(points, rvec, tvec, cv::Mat(k), LeadingCoefficients(distCoeffs, kPinholeDistortion), out->pixels,
                      jacobian);
    // Columns 6..14 are fx fy cx cy k1 k2 p1 p2 k3, matching the five coefficients passed.
    out->pose = jacobian.colRange(0, 6);
    out->lens = jacobian.colRange(6, 6 + kParameters);
}

// The map from the parameters the flags leave free to all nine:
// d(all) = map * d(free). Empty when the flags ask for a model not covered.
cv::Mat FreeParameterMap(bool fisheye, int32_t flags, const cv::Matx33d& k) {
    bool fixed[kParameters];
    if (!FixedLensParameters(fisheye, flags, fixed)) {
        return {};
    }
    // The tie applies only to the pinhole model, and only while the focal length is free.
    const bool tiedAspect = !fisheye && !fixed[0] && (flags & cv::CALIB_FIX_ASPECT_RATIO) != 0;
    std::vector<cv::Mat> columns;
    for (int p = 0; p < kParameters; ++p) {
        // A tied fy gets no column of its own; it rides on fx's column.
        if (fixed[p] || (tiedAspect && p == 1)) {
            continue;
        }
        cv::Mat c = cv::Mat::zeros(kParameters, 1, CV_64F);
        c.at<double>(p) = 1.0;
        if (tiedAspect && p == 0) {
            // fy moves with fx at the fixed ratio.
            c.at<double>(1) = k(0, 0) != 0.0 ? k(1, 1) / k(0, 0) : 1.0;
        }
        columns.push_back(c);
    }
    cv::Mat map;
    // With every parameter fixed the map stays empty, and LensCovariance fails on it.
    if (!columns.empty()) {
        cv::hconcat(columns, map);
    }
    return map;
}

// Cross-product matrix: Skew(v) * u equals v x u.
cv::Matx33d Skew(const cv::Vec3d& v) { return {0, -v[2], v[1], v[2], 0, -v[0], -v[1], v[0], 0}; }

// Pixels spread over the whole image, corners included.
std::vector<cv::Point2f> ImageGrid(cv::Size imageSize) {
    // Endpoints are inclusive, so the grid has 33 x 19 = 627 pixels; at width 1280 the columns
    // step by 1279 / 32, about 39.97 pixels.
    constexpr int kColumns = 32;
    constexpr int kRows = 18;
    std::vector<cv::Point2f> pixels;
    for (int y = 0; y <= kRows; ++y) {
        for (int x = 0; x <= kColumns; ++x) {
            pixels.emplace_back(static_cast<float>(imageSize.width - 1) * static_cast<float>(x) / kColumns,
                                static_cast<float>(imageSize.height - 1) * static_cast<float>(y) / kRows);
        }
    }
    return pixels;
}

// Each pixel's viewing direction through the lens, as a unit vector.
std::vector<cv::Point3d> ViewingDirections(bool fisheye, const std::vector<cv::Point2f>& pixels, const cv::Matx33d& k,
                                           const cv::Mat& distCoeffs) {
    std::vector<cv::Point2f> normalised;
    // Up to 50 iterations or a 1e-10 step; a point that fails to converge shows up later in the
    // round-trip distance.
    const cv::TermCriteria criteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 50, 1e-10);
    if (fisheye) {
        cv::fisheye::undistortPoints(pixels, normalised, cv::Mat(k),
                                     LeadingCoefficients(distCoeffs, kFisheyeDistortion), cv::noArray(), cv::noArray(),
                                     criteria);
    } else {
        cv::undistortPoints(pixels, normalised, cv::Mat(k), LeadingCoefficients(distCoeffs, kPinholeDistortion),
                            cv::noArray(), cv::noArray(), criteria);
    }
    std::vector<cv::Point3d> directions;
    for (const cv::Point2f& p : normalised) {
        // The undistorted point lies on the z = 1 plane; normalising it gives the ray's unit
        // direction.
        const cv::Vec3d d = cv::normalize(cv::Vec3d(p.x, p.y, 1.0));
        directions.emplace_back(d[0], d[1], d[2]);
    }
    return directions;
}

}  // namespace

bool FixedLensParameters(bool fisheye, int32_t flags, bool out_fixed[kLensParameterCount]) {
    bool fixed[kParameters] = {};
    if (fisheye) {
        // Skew must be fixed, because Project drops its column; fully fixed intrinsics leave
        // nothing to estimate.
        if ((flags & cv::fisheye::CALIB_FIX_SKEW) == 0 || (flags & cv::fisheye::CALIB_FIX_INTRINSIC) != 0) {
            return false;
        }
        // One flag fixes both components of the focal length, and one both of the principal point.
        fixed[0] = fixed[1] = (flags & cv::fisheye::CALIB_FIX_FOCAL_LENGTH) != 0;
        fixed[2] = fixed[3] = (flags & cv::fisheye::CALIB_FIX_PRINCIPAL_POINT) != 0;
        const int32_t k[kFisheyeDistortion] = {cv::fisheye::CALIB_FIX_K1, cv::fisheye::CALIB_FIX_K2,
                                               cv::fisheye::CALIB_FIX_K3, cv::fisheye::CALIB_FIX_K4};
        for (int i = 0; i < kFisheyeDistortion; ++i) {
            fixed[4 + i] = (flags & k[i]) != 0;
        }
        fixed[8] = true;  // the model has four coefficients
    } else {
        // These models have more than the five coefficients held here.
        if ((flags & (cv::CALIB_RATIONAL_MODEL | cv::CALIB_THIN_PRISM_MODEL | cv::CALIB_TILTED_MODEL)) != 0) {
            return false;
        }
        fixed[0] = fixed[1] = (flags & cv::CALIB_FIX_FOCAL_LENGTH) != 0;
        fixed[2] = fixed[3] = (flags & cv::CALIB_FIX_PRINCIPAL_POINT) != 0;
        fixed[4] = (flags & cv::CALIB_FIX_K1) != 0;
        fixed[5] = (flags & cv::CALIB_FIX_K2) != 0;
        fixed[6] = fixed[7] = (flags & cv::CALIB_ZERO_TANGENT_DIST) != 0;
        fixed[8] = (flags & cv::CALIB_FIX_K3) != 0;
    }
    // out_fixed is written only on success.
    std::copy(fixed, fixed + kParameters, out_fixed);
    return true;
}

bool LensCovariance(bool fisheye, const std::vector<std::vector<cv::Point3f>>& objectPoints,
                    const std::vector<std::vector<cv::Point2f>>& imagePoints, const std::vector<cv::Mat>& rvecs,
                    const std::vector<cv::Mat>& tvecs, const cv::Mat& cameraMatrix, const cv::Mat& distCoeffs,
                    int32_t flags, cv::Mat* out_covariance) {
    const size_t views = objectPoints.size();
    // Every view needs points, image points, a rotation and a translation, and the camera matrix
    // needs nine entries in any shape.
    if (views == 0 || imagePoints.size() != views || rvecs.size() != views || tvecs.size() != views ||
        cameraMatrix.total() != 9) {
        return false;
    }
    cv::Mat matrix;
    // Converting to double first lets the Matx33d read nine doubles row by row from the pointer.
    cameraMatrix.reshape(1, 3).convertTo(matrix, CV_64F);
    const cv::Matx33d k(matrix.ptr<double>());
    const cv::Mat map = FreeParameterMap(fisheye, flags, k);
    if (map.empty()) {
        return false;
    }
    const int free = map.cols;
    // Normal equations with the views' poses eliminated (Schur complement):
    // S = sum(Ji'Ji) - sum(Ji'Ei (Ei'Ei)^-1 Ei'Ji), Ji the lens and Ei the
    // pose columns of view i.
    cv::Mat schur = cv::Mat::zeros(free, free, CV_64F);
    double squared = 0.0;
    size_t points = 0;
    Projection projection;
    for (size_t v = 0; v < views; ++v) {
        // One mismatched or empty view fails the whole estimate.
        if (objectPoints[v].size() != imagePoints[v].size() || objectPoints[v].empty()) {
            return false;
        }
        const std::vector<cv::Point3d> object(objectPoints[v].begin(), objectPoints[v].end());
        cv::Mat rvec;
        cv::Mat tvec;
        rvecs[v].convertTo(rvec, CV_64F);
        tvecs[v].convertTo(tvec, CV_64F);
        // The rotation and translation are reshaped to 3 x 1 whether they came as rows or columns.
        Project(fisheye, object, rvec.reshape(1, 3), tvec.reshape(1, 3), k, distCoeffs, &projection);
        // The lens Jacobian is expressed in free parameters: 2N x free.
        const cv::Mat lens = projection.lens * map;
        const cv::Mat poseNormal = projection.pose.t() * projection.pose;
        const cv::Mat cross = lens.t() * projection.pose;
        cv::Mat poseInverse;
        // Cholesky returns 0 when the view's 6 x 6 pose normal matrix is not positive definite.
        if (cv::invert(poseNormal, poseInverse, cv::DECOMP_CHOLESKY) == 0.0) {
            return false;
        }
        // Adds this view's share of the reduced normal matrix; the subtracted term takes out what
        // the view's own pose could explain.
        schur += lens.t() * lens - cross * poseInverse * cross.t();
        for (size_t i = 0; i < projection.pixels.size(); ++i) {
            const double dx = projection.pixels[i].x - imagePoints[v][i].x;
            const double dy = projection.pixels[i].y - imagePoints[v][i].y;
            squared += dx * dx + dy * dy;
        }
        points += projection.pixels.size();
    }
    // Two residuals per point, less the free intrinsics and six pose values per view; 10 views of
    // 54 points with 9 free give 1080 - 9 - 60 = 1011. The final covariance is the inverse scaled
    // by squared / degrees, mapped back so fixed parameters get zero rows and columns.
    const double degrees = 2.0 * static_cast<double>(points) - static_cast<double>(free) - 6.0 * views;
    if (degrees <= 0.0 || !cv::checkRange(schur)) {
        return false;
    }
    cv::Mat inverse;
    if (cv::invert(schur, inverse, cv::DECOMP_CHOLESKY) == 0.0 || !cv::checkRange(inverse)) {
        return false;
    }
    *out_covariance = map * (inverse * (squared / degrees)) * map.t();
    return true;
}

bool PinholeCovariance(const std::vector<std::vector<cv::Point3f>>& objectPoints,
                       const std::vector<std::vector<cv::Point2f>>& imagePoints, const std::vector<cv::Mat>& rvecs,
                       const std::vector<cv::Mat>& tvecs, const cv::Mat& cameraMatrix, const cv::Mat& distCoeffs,
                       int32_t flags, cv::Mat* out_covariance) {
    // Passes straight to LensCovariance with the model set to pinhole.
    return LensCovariance(false, objectPoints, imagePoints, rvecs, tvecs, cameraMatrix, distCoeffs, flags,
                          out_covariance);
}

DirectionSpread ViewingDirectionSpread(bool fisheye, const cv::Mat& covariance, const cv::Mat& cameraMatrix,
                                       const cv::Mat& distCoeffs, cv::Size imageSize) {
    // Bad input yields an all-zero spread, roundTrip included.
    if (covariance.rows != kParameters || covariance.cols != kParameters || imageSize.area() <= 0 ||
        cameraMatrix.total() != 9) {
        return {};
    }
    using Matx29 = cv::Matx<double, 2, kParameters>;
    using Matx39 = cv::Matx<double, 3, kParameters>;
    using Matx99 = cv::Matx<double, kParameters, kParameters>;
    cv::Mat matrix;
    cameraMatrix.reshape(1, 3).convertTo(matrix, CV_64F);
    const cv::Matx33d k(matrix.ptr<double>());
    cv::Mat covariance64;
    covariance.convertTo(covariance64, CV_64F);
    const Matx99 c(covariance64.clone().ptr<double>());
    const std::vector<cv::Point2f> grid = ImageGrid(imageSize);
    const std::vector<cv::Point3d> directions = ViewingDirections(fisheye, grid, k, distCoeffs);
    Projection projection;
    // Zero rotation and translation make the camera frame the world, so each direction projects
    // back to its own pixel; the translation columns then give the pixel's change with the point's
    // position.
    const cv::Mat none = cv::Mat::zeros(3, 1, CV_64F);
    Project(fisheye, directions, none, none, k, distCoeffs, &projection);
    double roundTrip = 0.0;
    for (size_t i = 0; i < grid.size(); ++i) {
        const double distance = std::hypot(projection.pixels[i].x - grid[i].x, projection.pixels[i].y - grid[i].y);
        // A non-finite distance counts as 1e9, so an undistortion that failed shows as a huge
        // roundTrip.
        roundTrip = std::max(roundTrip, std::isfinite(distance) ? distance : 1e9);
    }

    // Each pixel keeps its place, so its unit direction d moves, within the
    // plane square to d, by -P^-1 J: P the pixel's change with d in that plane
    // (the translation columns, the point being d itself), J its change with
    // the parameters.
    const size_t count = directions.size();
    // moves[i] is 3 x 9: how direction i shifts per unit change of each parameter.
    std::vector<Matx39> moves(count);
    std::vector<cv::Matx23d> pixelPerPoint(count);
    cv::Matx33d normal = cv::Matx33d::zeros();
    Matx39 cross = Matx39::zeros();
    for (size_t i = 0; i < count; ++i) {
        const int row = static_cast<int>(2 * i);
        const cv::Vec3d d(directions[i].x, directions[i].y, directions[i].z);
        cv::Matx23d perPoint;
        Matx29 j;
        for (int r = 0; r < 2; ++r) {
            for (int a = 0; a < 3; ++a) {
                // Pose columns 3..5 are the translation, and so the derivative by the point
                // itself.
                perPoint(r, a) = projection.pose.at<double>(row + r, 3 + a);
            }
            for (int p = 0; p < kParameters; ++p) {
                j(r, p) = projection.lens.at<double>(row + r, p);
            }
        }
        // Two directions square to d, and to each other.
        const cv::Vec3d helper = std::abs(d[0]) < 0.9 ? cv::Vec3d(1, 0, 0) : cv::Vec3d(0, 1, 0);
        // The helper is never near-parallel to d (x axis unless |d.x| >= 0.9), so the cross
        // product never collapses.
        const cv::Vec3d e1 = cv::normalize(d.cross(helper));
        // d and e1 are orthogonal unit vectors, so e2 needs no normalising.
        const cv::Vec3d e2 = d.cross(e1);
        const cv::Matx32d tangent(e1[0], e2[0], e1[1], e2[1], e1[2], e2[2]);
        // Pixel change per unit move along e1 and e2; keeping the pixel fixed needs J + inPlane *
        // delta = 0, so delta = -inPlane^-1 J.
        const cv::Matx22d inPlane = perPoint * tangent;
        moves[i] = tangent * (-1.0 * (inPlane.inv() * j));
        pixelPerPoint[i] = perPoint;
        // A common rotation w moves d by w x d = -[d]x w: its least-squares
        // fit to the moves, as the best rotation after a calibration takes it out.
        const cv::Matx33d a = -1.0 * Skew(d);
        // These normal equations solve sum(A'A) w = sum(A' moves) for the rotation, one column per
        // parameter.
        normal += a.t() * a;
        cross += a.t() * moves[i];
    }
    // SVD gives a least-squares answer even if `normal` is singular.
    const Matx39 rotation = normal.inv(cv::DECOMP_SVD) * cross;
    // What is left of each direction's move, seen as pixels.
    double total = 0.0;
    double worst = 0.0;
    for (size_t i = 0; i < count; ++i) {
        const cv::Vec3d d(directions[i].x, directions[i].y, directions[i].z);
        // The part of the move no common rotation explains.
        const Matx39 left = moves[i] - (-1.0 * Skew(d)) * rotation;
        // Mapped to pixels through the full 2 x 3 point derivative, not the in-plane 2 x 2.
        const Matx29 inPixels = pixelPerPoint[i] * left;
        // The trace sums the x and y pixel variances; rounding can make it slightly negative,
        // hence the clamp at zero.
        const double variance = std::max(0.0, cv::trace(inPixels * c * inPixels.t()));
        if (!std::isfinite(variance)) {
            // A non-finite variance returns zero rms and worst, with only roundTrip filled in.
            DirectionSpread broken;
            broken.roundTrip = roundTrip;
            return broken;
        }
        total += variance;
        worst = std::max(worst, variance);
    }
    DirectionSpread spread;
    spread.roundTrip = roundTrip;
    // Root of the mean variance over all grid pixels, one standard deviation.
    spread.rms = std::sqrt(total / static_cast<double>(count));
    spread.worst = std::sqrt(worst);
    return spread;
}

double ViewingDirectionDeviation(const cv::Mat& covariance, const cv::Mat& cameraMatrix, const cv::Mat& distCoeffs,
                                 cv::Size imageSize) {
    // Pinhole model, RMS only.
    return ViewingDirectionSpread(false, covariance, cameraMatrix, distCoeffs, imageSize).rms;
}

}  // namespace KST::Calibration
