#include "calibration/direction_uncertainty.h"

#include <cmath>
#include <opencv2/calib3d.hpp>

namespace KST::Calibration {
namespace {

// Columns of projectPoints' Jacobian: rotation (3), translation (3), focal
// lengths (2), principal point (2), then the distortion coefficients.
constexpr int kRotationColumn = 0;
constexpr int kTranslationColumn = 3;
constexpr int kIntrinsicColumn = 6;
constexpr int kDistortionCount = 5;  // k1 k2 p1 p2 k3

// The first five distortion coefficients as a 5 x 1 CV_64F column.
cv::Mat FiveCoefficients(const cv::Mat& distCoeffs) {
    cv::Mat five = cv::Mat::zeros(kDistortionCount, 1, CV_64F);
    cv::Mat flat;
    distCoeffs.reshape(1, static_cast<int>(distCoeffs.total())).convertTo(flat, CV_64F);
    for (int i = 0; i < kDistortionCount && i < flat.rows; ++i) {
        five.at<double>(i) = flat.at<double>(i);
    }
    return five;
}

// The map from the parameters the flags leave free to all nine:
// d(all) = map * d(free). Empty when the flags ask for a model not covered.
cv::Mat FreeParameterMap(int32_t flags, const cv::Matx33d& k) {
    if ((flags & (cv::CALIB_RATIONAL_MODEL | cv::CALIB_THIN_PRISM_MODEL | cv::CALIB_TILTED_MODEL)) != 0) {
        return {};
    }
    const bool fixFocal = (flags & cv::CALIB_FIX_FOCAL_LENGTH) != 0;
    const bool fixAspect = (flags & cv::CALIB_FIX_ASPECT_RATIO) != 0;
    const bool fixCentre = (flags & cv::CALIB_FIX_PRINCIPAL_POINT) != 0;
    const bool fixTangent = (flags & cv::CALIB_ZERO_TANGENT_DIST) != 0;
    std::vector<cv::Mat> columns;
    auto unit = [](int row) {
        cv::Mat c = cv::Mat::zeros(kPinholeParameterCount, 1, CV_64F);
        c.at<double>(row) = 1.0;
        return c;
    };
    if (!fixFocal) {
        if (fixAspect) {
            // fy moves with fx at the fixed ratio.
            cv::Mat c = unit(0);
            c.at<double>(1) = k(0, 0) != 0.0 ? k(1, 1) / k(0, 0) : 1.0;
            columns.push_back(c);
        } else {
            columns.push_back(unit(0));
            columns.push_back(unit(1));
        }
    }
    if (!fixCentre) {
        columns.push_back(unit(2));
        columns.push_back(unit(3));
    }
    const bool fixed[kDistortionCount] = {(flags & cv::CALIB_FIX_K1) != 0, (flags & cv::CALIB_FIX_K2) != 0, fixTangent,
                                          fixTangent, (flags & cv::CALIB_FIX_K3) != 0};
    for (int i = 0; i < kDistortionCount; ++i) {
        if (!fixed[i]) {
            columns.push_back(unit(4 + i));
        }
    }
    cv::Mat map;
    if (!columns.empty()) {
        cv::hconcat(columns, map);
    }
    return map;
}

}  // namespace

bool PinholeCovariance(const std::vector<std::vector<cv::Point3f>>& objectPoints,
                       const std::vector<std::vector<cv::Point2f>>& imagePoints, const std::vector<cv::Mat>& rvecs,
                       const std::vector<cv::Mat>& tvecs, const cv::Mat& cameraMatrix, const cv::Mat& distCoeffs,
                       int32_t flags, cv::Mat* out_covariance) {
    const size_t views = objectPoints.size();
    if (views == 0 || imagePoints.size() != views || rvecs.size() != views || tvecs.size() != views ||
        cameraMatrix.total() != 9) {
        return false;
    }
    cv::Mat matrix;
    cameraMatrix.reshape(1, 3).convertTo(matrix, CV_64F);
    const cv::Matx33d k(matrix.ptr<double>());
    const cv::Mat map = FreeParameterMap(flags, k);
    if (map.empty()) {
        return false;
    }
    const int free = map.cols;
    const cv::Mat five = FiveCoefficients(distCoeffs);
    // Normal equations with the views' poses eliminated (Schur complement):
    // S = sum(Ji'Ji) - sum(Ji'Ei (Ei'Ei)^-1 Ei'Ji), Ji the intrinsic and Ei
    // the pose columns of view i.
    cv::Mat schur = cv::Mat::zeros(free, free, CV_64F);
    double squared = 0.0;
    size_t points = 0;
    for (size_t v = 0; v < views; ++v) {
        if (objectPoints[v].size() != imagePoints[v].size() || objectPoints[v].empty()) {
            return false;
        }
        std::vector<cv::Point2d> projected;
        cv::Mat jacobian;
        std::vector<cv::Point3d> object(objectPoints[v].begin(), objectPoints[v].end());
        cv::projectPoints(object, rvecs[v], tvecs[v], cv::Mat(k), five, projected, jacobian);
        const cv::Mat pose = jacobian.colRange(kRotationColumn, kTranslationColumn + 3);
        const cv::Mat intrinsic = jacobian.colRange(kIntrinsicColumn, kIntrinsicColumn + kPinholeParameterCount) * map;
        const cv::Mat poseNormal = pose.t() * pose;
        const cv::Mat cross = intrinsic.t() * pose;
        cv::Mat poseInverse;
        if (cv::invert(poseNormal, poseInverse, cv::DECOMP_CHOLESKY) == 0.0) {
            return false;
        }
        schur += intrinsic.t() * intrinsic - cross * poseInverse * cross.t();
        for (size_t i = 0; i < projected.size(); ++i) {
            const double dx = projected[i].x - imagePoints[v][i].x;
            const double dy = projected[i].y - imagePoints[v][i].y;
            squared += dx * dx + dy * dy;
        }
        points += projected.size();
    }
    const double degrees = 2.0 * static_cast<double>(points) - static_cast<double>(free) - 6.0 * views;
    if (degrees <= 0.0) {
        return false;
    }
    cv::Mat inverse;
    if (cv::invert(schur, inverse, cv::DECOMP_CHOLESKY) == 0.0 || !cv::checkRange(inverse)) {
        return false;
    }
    *out_covariance = map * (inverse * (squared / degrees)) * map.t();
    return true;
}

double ViewingDirectionDeviation(const cv::Mat& covariance, const cv::Mat& cameraMatrix, const cv::Mat& distCoeffs,
                                 cv::Size imageSize) {
    if (covariance.rows != kPinholeParameterCount || covariance.cols != kPinholeParameterCount ||
        imageSize.area() <= 0) {
        return 0.0;
    }
    using Matx29 = cv::Matx<double, 2, kPinholeParameterCount>;
    using Matx39 = cv::Matx<double, 3, kPinholeParameterCount>;
    using Matx99 = cv::Matx<double, kPinholeParameterCount, kPinholeParameterCount>;
    constexpr int kColumns = 32;
    constexpr int kRows = 18;
    const cv::Mat five = FiveCoefficients(distCoeffs);
    cv::Mat k;
    cameraMatrix.reshape(1, 3).convertTo(k, CV_64F);
    std::vector<cv::Point2f> pixels;
    for (int y = 0; y <= kRows; ++y) {
        for (int x = 0; x <= kColumns; ++x) {
            pixels.emplace_back(static_cast<float>(imageSize.width - 1) * static_cast<float>(x) / kColumns,
                                static_cast<float>(imageSize.height - 1) * static_cast<float>(y) / kRows);
        }
    }
    std::vector<cv::Point2f> normalised;
    cv::undistortPoints(pixels, normalised, k, five, cv::noArray(), cv::noArray(),
                        cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 50, 1e-10));
    std::vector<cv::Point3d> rays;
    for (const cv::Point2f& p : normalised) {
        rays.emplace_back(p.x, p.y, 1.0);
    }
    std::vector<cv::Point2d> projected;
    cv::Mat jacobian;
    cv::projectPoints(rays, cv::Vec3d(), cv::Vec3d(), k, five, projected, jacobian);

    // Each pixel keeps its place, so its ray (x, y, 1) moves with the
    // parameters by -P^-1 J, P the pixel's change with x and y (the
    // translation columns, the ray being at depth 1) and J with the parameters.
    // As a unit direction d it moves by (I - d d') (dx, dy, 0) / |ray|.
    const size_t count = rays.size();
    std::vector<cv::Vec3d> directions(count);
    std::vector<cv::Matx22d> pixelPerRay(count);
    std::vector<Matx39> moves(count);
    cv::Matx33d normal = cv::Matx33d::zeros();
    Matx39 cross = Matx39::zeros();
    auto skew = [](const cv::Vec3d& v) { return cv::Matx33d(0, -v[2], v[1], v[2], 0, -v[0], -v[1], v[0], 0); };
    for (size_t i = 0; i < count; ++i) {
        const int row = static_cast<int>(2 * i);
        const cv::Matx22d p(
            jacobian.at<double>(row, kTranslationColumn), jacobian.at<double>(row, kTranslationColumn + 1),
            jacobian.at<double>(row + 1, kTranslationColumn), jacobian.at<double>(row + 1, kTranslationColumn + 1));
        Matx29 j;
        for (int c = 0; c < kPinholeParameterCount; ++c) {
            j(0, c) = jacobian.at<double>(row, kIntrinsicColumn + c);
            j(1, c) = jacobian.at<double>(row + 1, kIntrinsicColumn + c);
        }
        const Matx29 rayMove = -1.0 * (p.inv() * j);
        const cv::Vec3d ray(rays[i].x, rays[i].y, 1.0);
        const double length = cv::norm(ray);
        const cv::Vec3d d = ray / length;
        const cv::Matx33d tangent = cv::Matx33d::eye() - d * d.t();
        Matx39 lifted = Matx39::zeros();
        for (int c = 0; c < kPinholeParameterCount; ++c) {
            lifted(0, c) = rayMove(0, c) / length;
            lifted(1, c) = rayMove(1, c) / length;
        }
        moves[i] = tangent * lifted;
        directions[i] = d;
        pixelPerRay[i] = p;
        // A common rotation w moves d by w x d = -[d]x w: its least-squares
        // fit to the moves, as the best rotation after a calibration takes it out.
        const cv::Matx33d a = -1.0 * skew(d);
        normal += a.t() * a;
        cross += a.t() * moves[i];
    }
    const Matx39 rotation = normal.inv(cv::DECOMP_SVD) * cross;
    // What is left of each direction's move, seen as pixels: (dx, dy) of a
    // unit direction d scale by 1/dz, minus the part along z.
    Matx99 spread = Matx99::zeros();
    for (size_t i = 0; i < count; ++i) {
        const cv::Vec3d& d = directions[i];
        const Matx39 left = moves[i] - (-1.0 * skew(d)) * rotation;
        const cv::Matx23d toRay(1.0 / d[2], 0.0, -d[0] / (d[2] * d[2]), 0.0, 1.0 / d[2], -d[1] / (d[2] * d[2]));
        const Matx29 inPixels = pixelPerRay[i] * (toRay * left);
        spread += inPixels.t() * inPixels;
    }
    const double total = cv::trace(covariance * cv::Mat(spread))[0];
    return std::sqrt(std::max(0.0, total) / static_cast<double>(count));
}

}  // namespace KST::Calibration
