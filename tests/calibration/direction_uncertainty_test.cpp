#include "calibration/direction_uncertainty.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <opencv2/calib3d.hpp>

#include "calibration/intrinsic_calibration.h"
#include "sim/imaging/board_placement.h"
#include "sim/imaging/camera_comparison.h"
#include "sim/imaging/synthetic_imager.h"
#include "test_cameras.h"

namespace KST::Calibration {
namespace {

namespace Sim = KST::SimImaging;

using Testing::GuideViews;
using Testing::WithNoise;
const cv::Size kImage = Testing::kTestImageSize;

struct Solve {
    cv::Mat cameraMatrix;
    cv::Mat distCoeffs;
    cv::Mat deviations;
    std::vector<cv::Mat> rvecs;
    std::vector<cv::Mat> tvecs;
};

// A solve from scratch, or, given a start, from that camera: the same
// minimum in fewer steps, since it stops once a step moves the parameters by
// less than 1e-10 of their size (the repeated calibrations below then give
// the figures full runs give, to the digits they print, in half the time).
Solve Calibrate(const std::vector<std::vector<cv::Point3f>>& object, const std::vector<std::vector<cv::Point2f>>& image,
                int32_t flags, const Sim::CameraModel* start = nullptr) {
    Solve s;
    s.cameraMatrix = cv::Mat::eye(3, 3, CV_64F);
    s.distCoeffs = cv::Mat::zeros(5, 1, CV_64F);
    double epsilon = DBL_EPSILON;
    if (start != nullptr) {
        s.cameraMatrix = cv::Mat(start->Matrix()).clone();
        cv::Mat(start->distortion).copyTo(s.distCoeffs);
        flags |= cv::CALIB_USE_INTRINSIC_GUESS;
        epsilon = 1e-10;
    }
    cv::Mat extrinsicDeviations;
    cv::Mat viewErrors;
    cv::calibrateCamera(object, image, kImage, s.cameraMatrix, s.distCoeffs, s.rvecs, s.tvecs, s.deviations,
                        extrinsicDeviations, viewErrors, flags,
                        cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 30, epsilon));
    return s;
}

// The covariance rebuilt from the Jacobian is the solver's own: its diagonal
// is the solver's squared standard deviations but for the residual variance's
// divisor (the solver divides the sum of squares by the points less the
// parameters, where each point holds two residuals: 2N less the parameters).
// Values the flags fix have no spread in either.
TEST(ViewingDirectionUncertainty, CovarianceAgreesWithTheSolversDeviations) {
    const Sim::CameraModel truth = Testing::OffCentreCamera();
    const Sim::BoardSpec board = Testing::GuideBoard();
    cv::RNG rng(3);
    const std::vector<std::vector<cv::Point2f>> views = WithNoise(GuideViews(truth, board), 0.2, &rng);
    ASSERT_EQ(views.size(), 20u);
    const std::vector<std::vector<cv::Point3f>> object(views.size(), Sim::BoardPoints(board));
    struct Case {
        int32_t flags;
        int freeIntrinsics;
    };
    for (const Case& c : {Case{0, 9}, Case{cv::CALIB_FIX_K3, 8},
                          Case{cv::CALIB_FIX_PRINCIPAL_POINT | cv::CALIB_ZERO_TANGENT_DIST | cv::CALIB_FIX_K3, 4}}) {
        SCOPED_TRACE(::testing::Message() << "flags " << c.flags);
        const Solve s = Calibrate(object, views, c.flags);
        cv::Mat covariance;
        ASSERT_TRUE(
            PinholeCovariance(object, views, s.rvecs, s.tvecs, s.cameraMatrix, s.distCoeffs, c.flags, &covariance));
        ASSERT_EQ(covariance.size(), cv::Size(kPinholeParameterCount, kPinholeParameterCount));
        const double points = 20.0 * 54.0;
        const double parameters = c.freeIntrinsics + 6.0 * 20.0;
        const double divisors = std::sqrt((points - parameters) / (2.0 * points - parameters));
        for (int p = 0; p < kPinholeParameterCount; ++p) {
            const double solver = s.deviations.at<double>(p);
            const double ours = std::sqrt(covariance.at<double>(p, p));
            EXPECT_NEAR(ours, solver * divisors, 1e-3 * solver) << "parameter " << p;
        }
    }
}

// The viewing directions' predicted error matches the error repeated
// calibrations really make against the truth, each from fresh draws of
// 0.1 px of noise on the guides' points. Over 40 draws the real RMS lands
// within 30 % of the predicted one: a prediction off by a factor does not.
TEST(ViewingDirectionUncertainty, PredictsTheErrorOfRepeatedCalibrations) {
    const Sim::CameraModel truth = Testing::OffCentreCamera();
    const Sim::BoardSpec board = Testing::GuideBoard();
    const std::vector<std::vector<cv::Point2f>> clean = GuideViews(truth, board);
    ASSERT_EQ(clean.size(), 20u);
    const std::vector<std::vector<cv::Point3f>> object(clean.size(), Sim::BoardPoints(board));
    struct Case {
        const char* name;
        int32_t flags;
    };
    for (const Case& c : {Case{"k3 free", 0}, Case{"k3 fixed", cv::CALIB_FIX_K3}}) {
        SCOPED_TRACE(c.name);
        cv::RNG rng(7);
        constexpr int kDraws = 40;
        double predicted = 0.0;
        double squaredError = 0.0;
        for (int draw = 0; draw < kDraws; ++draw) {
            const std::vector<std::vector<cv::Point2f>> noisy = WithNoise(clean, 0.1, &rng);
            const Solve s = Calibrate(object, noisy, c.flags, &truth);
            cv::Mat covariance;
            ASSERT_TRUE(
                PinholeCovariance(object, noisy, s.rvecs, s.tvecs, s.cameraMatrix, s.distCoeffs, c.flags, &covariance));
            const double deviation = ViewingDirectionDeviation(covariance, s.cameraMatrix, s.distCoeffs, kImage);
            ASSERT_GT(deviation, 0.0);
            predicted += deviation * deviation;
            const double error = Sim::ViewingDirectionRms(s.cameraMatrix, s.distCoeffs, truth, kImage);
            squaredError += error * error;
        }
        const double real = std::sqrt(squaredError / kDraws);
        const double expected = std::sqrt(predicted / kDraws);
        EXPECT_NEAR(real / expected, 1.0, 0.3) << "real " << real << " px, predicted " << expected << " px";
        std::printf("%s: viewing direction error %.3f px RMS over %d draws, predicted %.3f px\n", c.name, real, kDraws,
                    expected);
    }
}

// The same for the fisheye model on a lens that sees about 178 degrees
// across its diagonal, where the image's corners look 89 degrees off the axis.
TEST(ViewingDirectionUncertainty, PredictsTheErrorOfRepeatedFisheyeCalibrations) {
    const Sim::CameraModel truth = Testing::WideFisheyeCamera();
    const Sim::BoardSpec board = Testing::GuideBoard();
    // The guides alone leave the rim of such a lens so loosely known that the
    // errors there leave the range where a linear prediction holds; with the
    // views out to its corners and edges the tool asks for, they do not.
    std::vector<std::vector<cv::Point2f>> clean = GuideViews(truth, board);
    const std::vector<std::vector<cv::Point2f>> extra = Testing::ExtraViews(truth, board);
    ASSERT_EQ(extra.size(), static_cast<size_t>(kWideExtraViewCount));
    clean.insert(clean.end(), extra.begin(), extra.end());
    const std::vector<std::vector<cv::Point3f>> object(clean.size(), Sim::BoardPoints(board));
    const int32_t flags = cv::fisheye::CALIB_RECOMPUTE_EXTRINSIC | cv::fisheye::CALIB_FIX_SKEW;
    cv::RNG rng(5);
    constexpr int kDraws = 30;
    double predicted = 0.0;
    double predictedWorst = 0.0;
    double squaredError = 0.0;
    double squaredWorst = 0.0;
    for (int draw = 0; draw < kDraws; ++draw) {
        const std::vector<std::vector<cv::Point2f>> noisy = WithNoise(clean, 0.1, &rng);
        cv::Mat k = cv::Mat(truth.Matrix()).clone();
        cv::Mat d = cv::Mat(truth.distortion, true);
        std::vector<cv::Mat> rvecs;
        std::vector<cv::Mat> tvecs;
        cv::fisheye::calibrate(object, noisy, kImage, k, d, rvecs, tvecs, flags | cv::fisheye::CALIB_USE_INTRINSIC_GUESS,
                               cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 100, 1e-12));
        cv::Mat covariance;
        ASSERT_TRUE(LensCovariance(true, object, noisy, rvecs, tvecs, k, d, flags, &covariance));
        const DirectionSpread spread = ViewingDirectionSpread(true, covariance, k, d, kImage);
        ASSERT_GT(spread.rms, 0.0);
        ASSERT_GE(spread.worst, spread.rms);
        predicted += spread.rms * spread.rms;
        predictedWorst += spread.worst * spread.worst;
        const Sim::DirectionError error = Sim::ViewingDirectionError(Sim::ModelOf(k, d, true), truth, kImage);
        squaredError += error.rms * error.rms;
        squaredWorst += error.worst * error.worst;
    }
    const double real = std::sqrt(squaredError / kDraws);
    const double expected = std::sqrt(predicted / kDraws);
    EXPECT_NEAR(real / expected, 1.0, 0.3) << "real " << real << " px, predicted " << expected << " px";
    std::printf("fisheye: viewing direction error %.3f px RMS (%.3f px at worst) over %d draws, predicted %.3f px "
                "(%.3f px at worst)\n",
                real, std::sqrt(squaredWorst / kDraws), kDraws, expected, std::sqrt(predictedWorst / kDraws));
}

TEST(ViewingDirectionUncertainty, RefusesModelsItDoesNotCover) {
    const Sim::CameraModel truth = Testing::OffCentreCamera();
    const Sim::BoardSpec board = Testing::GuideBoard();
    const std::vector<std::vector<cv::Point2f>> views = GuideViews(truth, board);
    const std::vector<std::vector<cv::Point3f>> object(views.size(), Sim::BoardPoints(board));
    const Solve s = Calibrate(object, views, 0);
    cv::Mat covariance;
    EXPECT_FALSE(PinholeCovariance(object, views, s.rvecs, s.tvecs, s.cameraMatrix, s.distCoeffs,
                                   cv::CALIB_RATIONAL_MODEL, &covariance));
    // Four points cannot pin down nine parameters and a pose.
    const std::vector<cv::Point3f> fourObject(object[0].begin(), object[0].begin() + 4);
    const std::vector<cv::Point2f> fourImage(views[0].begin(), views[0].begin() + 4);
    EXPECT_FALSE(PinholeCovariance({fourObject}, {fourImage}, {s.rvecs[0]}, {s.tvecs[0]}, s.cameraMatrix, s.distCoeffs,
                                   0, &covariance));
    EXPECT_FALSE(PinholeCovariance(object, views, {}, {}, s.cameraMatrix, s.distCoeffs, 0, &covariance));
    EXPECT_EQ(ViewingDirectionDeviation(cv::Mat(), s.cameraMatrix, s.distCoeffs, kImage), 0.0);
    // A fisheye skew left free is a parameter the covariance does not hold.
    bool fixed[kLensParameterCount];
    EXPECT_FALSE(FixedLensParameters(true, cv::fisheye::CALIB_RECOMPUTE_EXTRINSIC, fixed));
    ASSERT_TRUE(FixedLensParameters(true, cv::fisheye::CALIB_FIX_SKEW | cv::fisheye::CALIB_FIX_K4, fixed));
    EXPECT_FALSE(fixed[kLensParameterCount - 2 - 3]);  // k1
    EXPECT_TRUE(fixed[kLensParameterCount - 2]);       // k4
    EXPECT_TRUE(fixed[kLensParameterCount - 1]);       // the fifth, which the model lacks
}

}  // namespace
}  // namespace KST::Calibration
