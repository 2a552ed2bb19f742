/*
 * Builds a common ComparedCalibration from either live quality figures or a stored profile, then
 * lines two of them up parameter by parameter. CompareCalibrations reads only values, intervals,
 * lens model and hasIntervals, so either builder can feed either side. AgreementText turns each
 * resulting row into words. Each interval is treated as a half-width around its value, and a zero
 * interval marks a parameter that is not compared.
 */
#include "session/calibration_comparison.h"

#include <algorithm>
#include <cmath>

namespace KST::Session {
namespace {

using Calibration::kIntrinsicParameterCount;

constexpr const char* kNames[kIntrinsicParameterCount] = {"fx", "fy", "cx", "cy", "D0", "D1", "D2", "D3", "D4"};

// The coefficients each lens model has: pinhole k1 k2 p1 p2 k3, fisheye k1..k4.
int DistortionCount(bool fisheye) { return fisheye ? 4 : 5; }

}  // namespace

ComparedCalibration CompareFromQuality(const Calibration::IntrinsicQuality& quality) {
    ComparedCalibration c;
    c.fisheye = quality.fisheye;
    c.hasIntervals = quality.valid && quality.hasDeviations;
    for (int p = 0; p < kIntrinsicParameterCount; ++p) {
        c.values[p] = quality.values[p];
        // Without deviations every interval stays 0, which CompareCalibrations reports as no
        // interval known rather than as a comparison.
        c.intervals95[p] = c.hasIntervals ? quality.Interval95(static_cast<Calibration::IntrinsicParameter>(p)) : 0.0;
    }
    return c;
}

ComparedCalibration CompareFromProfile(const CameraProfile& profile, bool fisheye) {
    ComparedCalibration c;
    c.fisheye = fisheye;
    const cv::Mat& k = profile.camera.cameraMatrix;
    // A camera matrix of any other shape or element type leaves fx, fy, cx and cy at 0 rather than
    // reading out of bounds.
    if (k.rows == 3 && k.cols == 3 && k.type() == CV_64F) {
        c.values[Calibration::kFx] = k.at<double>(0, 0);
        c.values[Calibration::kFy] = k.at<double>(1, 1);
        c.values[Calibration::kCx] = k.at<double>(0, 2);
        c.values[Calibration::kCy] = k.at<double>(1, 2);
    }
    const cv::Mat& d = profile.camera.distCoeffs;
    if (d.type() == CV_64F) {
        // Capped at the model's count: a pinhole profile with 8 coefficients fills only D0..D4,
        // and one with 3 leaves the rest at 0.
        const int count = std::min(static_cast<int>(d.total()), DistortionCount(fisheye));
        for (int i = 0; i < count; ++i) {
            c.values[Calibration::kD0 + i] = d.at<double>(i);
        }
    }
    c.hasIntervals = profile.hasIntrinsicQuality && profile.intervals95.total() == kIntrinsicParameterCount &&
                     profile.intervals95.type() == CV_64F;
    if (c.hasIntervals) {
        for (int p = 0; p < kIntrinsicParameterCount; ++p) {
            c.intervals95[p] = profile.intervals95.at<double>(p);
        }
    }
    return c;
}

std::vector<ParameterComparison> CompareCalibrations(const ComparedCalibration& first,
                                                     const ComparedCalibration& second) {
    std::vector<ParameterComparison> rows;
    const bool sameModel = first.fisheye == second.fisheye;
    // Rows cover the larger model, so a pinhole against a fisheye lists D0..D4, and the fisheye
    // side's D4 is 0.
    const int distortion = std::max(DistortionCount(first.fisheye), DistortionCount(second.fisheye));
    for (int p = 0; p < Calibration::kD0 + distortion; ++p) {
        ParameterComparison row;
        row.name = kNames[p];
        row.first = first.values[p];
        row.firstInterval = first.intervals95[p];
        row.second = second.values[p];
        row.secondInterval = second.intervals95[p];
        // The checks run in this order, so a differing lens model is the reason given even when
        // intervals are missing too.
        if (p >= Calibration::kD0 && !sameModel) {
            row.reason = "the lens models differ";
        } else if (!first.hasIntervals || !second.hasIntervals) {
            row.reason = "no interval known";
        } else if (row.firstInterval <= 0.0 || row.secondInterval <= 0.0) {
            row.reason = "not estimated in both";
        } else {
            // Example: fx 500 ± 2 against 503 ± 1.5 gives a gap of 3, within 3.5, so they overlap.
            // With ± 1 each, 3 exceeds 2 and they are apart.
            const double gap = std::fabs(row.first - row.second);
            row.agreement =
                gap <= row.firstInterval + row.secondInterval ? IntervalAgreement::kOverlap : IntervalAgreement::kApart;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string AgreementText(const ParameterComparison& comparison) {
    switch (comparison.agreement) {
        case IntervalAgreement::kOverlap:
            return "intervals overlap";
        case IntervalAgreement::kApart:
            return "intervals do not overlap";
        case IntervalAgreement::kNotCompared:
            break;
    }
    return "not compared: " + comparison.reason;
}

}  // namespace KST::Session
