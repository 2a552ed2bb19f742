#pragma once

// Two intrinsic calibrations side by side: each parameter's value and 95 %
// interval in both, and whether the two intervals overlap. Intervals that do
// not overlap say the two calibrations disagree by more than their own
// uncertainty allows (another lens focus, a knocked lens, a bad session).

#include <string>
#include <vector>

#include "calibration/intrinsic_quality.h"
#include "profile/camera_profile.h"

namespace KST::Session {

// One calibration as the comparison reads it. An interval of 0 is a value
// that was not estimated (fixed in the settings, or dropped).
struct ComparedCalibration {
    bool fisheye = false;
    bool hasIntervals = false;
    double values[Calibration::kIntrinsicParameterCount] = {};
    double intervals95[Calibration::kIntrinsicParameterCount] = {};
};

// The window's calibration, from its quality figures.
ComparedCalibration CompareFromQuality(const Calibration::IntrinsicQuality& quality);
// A stored result (a session's profile.xml); its lens model comes from the
// session's settings, as the profile does not hold it. Without intervals in
// the profile, hasIntervals is false.
ComparedCalibration CompareFromProfile(const CameraProfile& profile, bool fisheye);

enum class IntervalAgreement {
    kOverlap,      // the 95 % intervals share some values
    kApart,        // they do not: the calibrations disagree
    kNotCompared,  // see ParameterComparison::reason
};

struct ParameterComparison {
    const char* name;  // "fx", "fy", "cx", "cy", "D0".."D4"
    double first = 0.0;
    double firstInterval = 0.0;
    double second = 0.0;
    double secondInterval = 0.0;
    IntervalAgreement agreement = IntervalAgreement::kNotCompared;
    std::string reason;  // why not compared
};

// Every parameter either calibration has, in the order fx, fy, cx, cy,
// D0..D4. Distortion coefficients of different lens models are listed but
// not compared (they mean different things); a value fixed in either is not
// compared either.
std::vector<ParameterComparison> CompareCalibrations(const ComparedCalibration& first,
                                                     const ComparedCalibration& second);

// The plain words for a parameter's outcome: "intervals overlap",
// "intervals do not overlap", or "not compared: <reason>".
std::string AgreementText(const ParameterComparison& comparison);

}  // namespace KST::Session
