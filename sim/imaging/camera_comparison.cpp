/*
 * Measures how differently two camera models map pixels to viewing directions. A grid of pixels is
 * undistorted through both models. The estimate's directions are rotated by the single
 * best-fitting rotation onto the truth's, and the turned directions are projected back through the
 * truth. The resulting distances to the grid pixels contain no overall orientation difference,
 * only disagreement in intrinsics and distortion.
 */
#include "sim/imaging/camera_comparison.h"

#include <algorithm>
#include <cmath>
#include <opencv2/calib3d.hpp>
#include <vector>

namespace KST::SimImaging {
namespace {

// Each pixel's unit viewing direction through the model.
std::vector<cv::Vec3d> Directions(const CameraModel& camera, const std::vector<cv::Point2f>& pixels) {
    std::vector<cv::Point2f> normalised;
    const cv::Mat k(camera.Matrix());
    if (camera.model == LensModel::Fisheye) {
        cv::Mat d = cv::Mat::zeros(4, 1, CV_64F);
        // The fisheye model takes exactly four coefficients: extra ones are ignored and missing
        // ones stay zero.
        for (size_t i = 0; i < 4 && i < camera.distortion.size(); ++i) {
            d.at<double>(static_cast<int>(i)) = camera.distortion[i];
        }
        // The tight termination criterion (50 iterations, 1e-10) stops the undistortion error from
        // masking the small differences being measured.
        cv::fisheye::undistortPoints(pixels, normalised, k, d, cv::noArray(), cv::noArray(),
                                     cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 50, 1e-10));
    } else {
        cv::undistortPoints(pixels, normalised, k, cv::Mat(camera.distortion), cv::noArray(), cv::noArray(),
                            cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 50, 1e-10));
    }
    std::vector<cv::Vec3d> directions;
    for (const cv::Point2f& p : normalised) {
        directions.push_back(cv::normalize(cv::Vec3d(p.x, p.y, 1.0)));
    }
    return directions;
}

}  // namespace

// Converting to double lets float matrices be read with at<double>. Only fx, fy, cx and cy are
// taken, so any skew term is dropped.
CameraModel ModelOf(const cv::Mat& cameraMatrix, const cv::Mat& distCoeffs, bool fisheye) {
    CameraModel model;
    model.model = fisheye ? LensModel::Fisheye : LensModel::Pinhole;
    cv::Mat k;
    cameraMatrix.convertTo(k, CV_64F);
    model.fx = k.at<double>(0, 0);
    model.fy = k.at<double>(1, 1);
    model.cx = k.at<double>(0, 2);
    model.cy = k.at<double>(1, 2);
    cv::Mat d;
    distCoeffs.convertTo(d, CV_64F);
    model.distortion.assign(d.begin<double>(), d.end<double>());
    return model;
}

DirectionError ViewingDirectionError(const CameraModel& estimate, const CameraModel& truth, cv::Size imageSize) {
    // The inclusive loops give 33 × 19 = 627 pixels. x = kColumns lands on width − 1, so the
    // corners are included.
    constexpr int kColumns = 32;
    constexpr int kRows = 18;
    std::vector<cv::Point2f> pixels;
    for (int y = 0; y <= kRows; ++y) {
        for (int x = 0; x <= kColumns; ++x) {
            pixels.emplace_back(static_cast<float>(imageSize.width - 1) * static_cast<float>(x) / kColumns,
                                static_cast<float>(imageSize.height - 1) * static_cast<float>(y) / kRows);
        }
    }
    const std::vector<cv::Vec3d> estimated = Directions(estimate, pixels);
    const std::vector<cv::Vec3d> true_ = Directions(truth, pixels);
    // Kabsch: the rotation taking the estimate's directions onto the truth's.
    cv::Matx33d h = cv::Matx33d::zeros();
    for (size_t i = 0; i < pixels.size(); ++i) {
        // h sums the outer products of each estimated direction with its true one.
        h += estimated[i] * true_[i].t();
    }
    cv::Mat w, u, vt;
    cv::SVD::compute(cv::Mat(h), w, u, vt);
    // R = V·Uᵀ turns the estimate's directions onto the truth's.
    cv::Mat r = vt.t() * u.t();
    // A negative determinant means a reflection. SVD orders singular values descending, so
    // flipping the last row of Vᵀ gives the nearest proper rotation.
    if (cv::determinant(r) < 0) {
        vt.row(2) *= -1.0;
        r = vt.t() * u.t();
    }
    const cv::Matx33d rotation(r);
    std::vector<cv::Point3f> turned;
    for (const cv::Vec3d& d : estimated) {
        const cv::Vec3d t = rotation * d;
        turned.emplace_back(static_cast<float>(t[0]), static_cast<float>(t[1]), static_cast<float>(t[2]));
    }
    // A zero pose treats the turned directions as points already in camera axes. A unit direction
    // projects to the same pixel as any point along it.
    const std::vector<cv::Point2f> back = ProjectPoints(truth, {cv::Vec3d(), cv::Vec3d()}, turned);
    DirectionError error;
    double squared = 0.0;
    for (size_t i = 0; i < pixels.size(); ++i) {
        const double dx = back[i].x - pixels[i].x;
        const double dy = back[i].y - pixels[i].y;
        squared += dx * dx + dy * dy;
        // worst keeps the largest single Euclidean distance, while squared accumulates toward the
        // RMS.
        error.worst = std::max(error.worst, std::sqrt(dx * dx + dy * dy));
    }
    error.rms = std::sqrt(squared / static_cast<double>(pixels.size()));
    return error;
}

double ViewingDirectionRms(const cv::Mat& cameraMatrix, const cv::Mat& distCoeffs, const CameraModel& truth,
                           cv::Size imageSize) {
    // The estimate is always read as a pinhole model here.
    return ViewingDirectionError(ModelOf(cameraMatrix, distCoeffs, false), truth, imageSize).rms;
}

}  // namespace KST::SimImaging
