#include "sim/imaging/camera_comparison.h"

#include <cmath>
#include <opencv2/calib3d.hpp>
#include <vector>

namespace KST::SimImaging {

double ViewingDirectionRms(const cv::Mat& cameraMatrix, const cv::Mat& distCoeffs, const CameraModel& truth,
                           cv::Size imageSize) {
    constexpr int kColumns = 32;
    constexpr int kRows = 18;
    std::vector<cv::Point2f> pixels;
    for (int y = 0; y <= kRows; ++y) {
        for (int x = 0; x <= kColumns; ++x) {
            pixels.emplace_back(static_cast<float>(imageSize.width - 1) * static_cast<float>(x) / kColumns,
                                static_cast<float>(imageSize.height - 1) * static_cast<float>(y) / kRows);
        }
    }
    std::vector<cv::Point2f> estimated;
    std::vector<cv::Point2f> true_;
    cv::undistortPoints(pixels, estimated, cameraMatrix, distCoeffs);
    cv::undistortPoints(pixels, true_, cv::Mat(truth.Matrix()), cv::Mat(truth.distortion));
    // Kabsch: the rotation taking the estimate's directions onto the truth's.
    cv::Matx33d h = cv::Matx33d::zeros();
    std::vector<cv::Vec3d> directions;
    for (size_t i = 0; i < pixels.size(); ++i) {
        const cv::Vec3d u = cv::normalize(cv::Vec3d(estimated[i].x, estimated[i].y, 1.0));
        const cv::Vec3d v = cv::normalize(cv::Vec3d(true_[i].x, true_[i].y, 1.0));
        h += u * v.t();
        directions.push_back(u);
    }
    cv::Mat w, u, vt;
    cv::SVD::compute(cv::Mat(h), w, u, vt);
    cv::Mat r = vt.t() * u.t();
    if (cv::determinant(r) < 0) {
        vt.row(2) *= -1.0;
        r = vt.t() * u.t();
    }
    const cv::Matx33d rotation(r);
    std::vector<cv::Point3d> turned;
    for (const cv::Vec3d& d : directions) {
        const cv::Vec3d t = rotation * d;
        turned.emplace_back(t[0], t[1], t[2]);
    }
    std::vector<cv::Point2d> back;
    cv::projectPoints(turned, cv::Vec3d(), cv::Vec3d(), truth.Matrix(), truth.distortion, back);
    double squared = 0.0;
    for (size_t i = 0; i < pixels.size(); ++i) {
        const double dx = back[i].x - pixels[i].x;
        const double dy = back[i].y - pixels[i].y;
        squared += dx * dx + dy * dy;
    }
    return std::sqrt(squared / static_cast<double>(pixels.size()));
}

}  // namespace KST::SimImaging
