/*
 * Checks that LatencyEstimator recovers the delay between camera frames and tracking. Record
 * builds a synthetic recording: hand positions sampled at 90 Hz go in through AddPose, and frames
 * at 30 Hz go in through AddObservation. Each frame projects the hand as it was latencyMs earlier
 * through TestCamera's lens, then adds noise, lost stretches or stray blobs. Estimate, given the
 * same intrinsics, must either return the delay within 1 ms or refuse with a message naming the
 * reason. Further tests add a swaying camera carried by the tracked device, and FindMarker's blob
 * centre.
 */
#include "calibration/latency_estimator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#include <random>

#include "calibration/marker_tracker.h"

namespace KST::Calibration {
namespace {

constexpr double kPi = 3.14159265358979323846;

// The focal length is 900 px with the principal point at the image centre and mild radial
// distortion. Record and the tests pass these same intrinsics to Estimate, so the estimator undoes
// exactly the lens that made the pixels.
CameraIntrinsics TestCamera() {
    CameraIntrinsics camera;
    camera.imageWidth = 1280;
    camera.imageHeight = 720;
    camera.cameraMatrix = (cv::Mat_<double>(3, 3) << 900.0, 0.0, 640.0, 0.0, 900.0, 360.0, 0.0, 0.0, 1.0);
    camera.distCoeffs = (cv::Mat_<double>(8, 1) << -0.05, 0.02, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0);
    return camera;
}

// A scripted wave of the hand in front of a camera at the origin (looking
// along -z): `amplitude` metres wide, 1.5 m away.
Vector3f HandAt(double t, double amplitude) {
    // x swings ±amplitude at 0.6 Hz, y ±0.6·amplitude at 0.83 Hz, and z around -1.5 m at 0.43 Hz.
    // With the default 0.3 m, x spans about ±0.3·900/1.5 = ±180 px in the image.
    return {static_cast<float>(amplitude * std::sin(2.0 * kPi * 0.6 * t)),
            static_cast<float>(0.6 * amplitude * std::sin(2.0 * kPi * 0.83 * t + 0.6)),
            static_cast<float>(-1.5 + 0.3 * amplitude * std::sin(2.0 * kPi * 0.43 * t + 1.1))};
}

// The hand's true image position, through the same lens the estimator uses.
cv::Point2d Image(const CameraIntrinsics& camera, const Vector3f& p) {
    // The scene's camera looks along -z with y up, while OpenCV's looks along +z with y down, so y
    // and z are negated. For example, (0, 0, -1.5) becomes (0, 0, 1.5) and lands on the principal
    // point (640, 360).
    std::vector<cv::Point3d> points{{p.x, -p.y, -p.z}};
    std::vector<cv::Point2d> pixels;
    // Zero rotation and translation, because the point is already in camera coordinates.
    cv::projectPoints(points, cv::Vec3d(0, 0, 0), cv::Vec3d(0, 0, 0), camera.cameraMatrix, camera.distCoeffs, pixels);
    return pixels[0];
}

struct Recording {
    double latencyMs = 40.0;
    double amplitude = 0.3;
    double seconds = 10.0;
    double noisePx = 0.5;
    // Frames in [lostFrom, lostTo) seconds do not find the object.
    double lostFrom = -1.0;
    double lostTo = -1.0;
    // Every n-th frame finds something else (a reflection); 0 for never.
    int glitchEvery = 0;
};

// Tracking at 90 Hz, frames at 30 Hz with a jittered arrival, each showing the
// hand as it was `latencyMs` before the frame arrived.
LatencyEstimator Record(const Recording& r) {
    const CameraIntrinsics camera = TestCamera();
    LatencyEstimator estimator;
    // A fixed seed gives every run the same noise and jitter.
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, r.noisePx);
    // Frame arrival times vary by up to ±4 ms around the 30 Hz grid.
    std::uniform_real_distribution<double> jitter(-0.004, 0.004);
    const double start = 1000.0;
    for (double t = 0.0; t <= r.seconds; t += 1.0 / 90.0) {
        LatencyPoseSample sample;
        sample.time = start + t;
        sample.point = HandAt(t, r.amplitude);
        estimator.AddPose(sample);
    }
    int frame = 0;
    // Frames begin at 0.1 s, so for the smaller latencies the delayed time they show still lies
    // after the first pose sample at 0.
    for (double t = 0.1; t <= r.seconds; t += 1.0 / 30.0, ++frame) {
        const double arrival = t + jitter(random);
        LatencyObservation o;
        o.time = start + arrival;
        // For example, with 40 ms a frame arriving at t = 2.000 shows the hand as it was at 1.960.
        const cv::Point2d seen = Image(camera, HandAt(arrival - r.latencyMs / 1000.0, r.amplitude));
        o.x = static_cast<float>(seen.x + noise(random));
        o.y = static_cast<float>(seen.y + noise(random));
        // Pixels are still filled in when found is false. The defaults of -1 make the interval
        // empty, so every frame is found.
        o.found = !(arrival >= r.lostFrom && arrival < r.lostTo);
        // Frame 0 also counts, since 0 % n == 0, and each glitch reports the same fixed pixel
        // (100, 650).
        if (r.glitchEvery > 0 && frame % r.glitchEvery == 0) {
            o.x = 100.0f;
            o.y = 650.0f;
        }
        estimator.AddObservation(o);
    }
    return estimator;
}

TEST(LatencyEstimator, FindsTheDelayBetweenFramesAndTrackingToASmallPartOfAFrame) {
    struct Case {
        const char* name;
        Recording recording;
    };
    Recording base;
    Recording late = base;
    late.latencyMs = 120.0;
    Recording offGrid = base;
    offGrid.latencyMs = 73.4;  // not a whole number of frames or tracking samples
    Recording none = base;
    none.latencyMs = 0.0;
    Recording noisy = base;
    noisy.noisePx = 2.0;
    Recording lostStretch = base;
    lostStretch.lostFrom = 4.0;
    lostStretch.lostTo = 6.0;
    Recording glitches = base;
    glitches.glitchEvery = 17;
    const Case cases[] = {{"40 ms", base},          {"120 ms", late},          {"73.4 ms", offGrid},
                          {"no delay", none},       {"noisy tracking", noisy}, {"lost for two seconds", lostStretch},
                          {"stray blobs", glitches}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LatencyEstimate e = Record(c.recording).Estimate(TestCamera());
        ASSERT_TRUE(e.ok) << e.message;
        // A 1 ms tolerance is 3 % of a 33 ms frame interval and 9 % of an 11 ms tracking step.
        EXPECT_NEAR(e.latencyMs, c.recording.latencyMs, 1.0);
        EXPECT_GT(e.confidence, 0.5);
        EXPECT_LT(e.uncertaintyMs, 1.0);
        EXPECT_NE(e.message.find("Camera latency"), std::string::npos);
        ASSERT_FALSE(e.plot.empty());
        // After the alignment the prediction follows what was seen; before it, it leads.
        double before = 0.0, after = 0.0;
        for (const LatencyPlotPoint& p : e.plot) {
            before += std::abs(p.observed - p.predictedBefore);
            after += std::abs(p.observed - p.predictedAfter);
        }
        // The mean residual after alignment must stay below 2.5 px plus the noise sigma.
        EXPECT_LT(after / e.plot.size(), 2.5 + c.recording.noisePx);
        // With no delay the two predictions coincide, so the lead is checked only for real delays.
        if (c.recording.latencyMs > 10.0) {
            EXPECT_GT(before, 2.0 * after);
        }
    }
}

TEST(LatencyEstimator, RefusesWhatItCannotMeasure) {
    struct Case {
        const char* name;
        Recording recording;
        const char* reason;
    };
    Recording still;
    still.amplitude = 0.01;  // about 5 px of motion
    Recording lost;
    lost.lostFrom = 1.0;
    lost.lostTo = 8.0;
    Recording brief;
    // A recording of 1.2 s holds about 33 frames, starting at 0.1 s.
    brief.seconds = 1.2;
    Recording beyondRange;
    beyondRange.latencyMs = 700.0;
    const Case cases[] = {{"too little motion", still, "Too little motion"},
                          {"object lost", lost, "lost"},
                          {"too short", brief, "Too short"},
                          {"beyond the range", beyondRange, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LatencyEstimate e = Record(c.recording).Estimate(TestCamera());
        EXPECT_FALSE(e.ok) << e.latencyMs;
        EXPECT_FALSE(e.message.empty());
        EXPECT_NE(e.message.find(c.reason), std::string::npos) << e.message;
    }
    LatencyEstimator empty;
    EXPECT_FALSE(empty.Estimate(TestCamera()).ok);
    // A default CameraIntrinsics carries no camera matrix.
    EXPECT_FALSE(Record(Recording()).Estimate(CameraIntrinsics()).ok);  // no calibration
}

TEST(LatencyEstimator, FollowsACameraThatMovesWithItsCarrier) {
    // The camera sways too (carried by a tracked device): the point's image
    // motion is partly the camera's, and both are delayed alike.
    const CameraIntrinsics camera = TestCamera();
    LatencyEstimator estimator;
    const double latency = 0.055;
    // The carrier sways ±5 cm along x at 0.37 Hz and yaws ±0.05 rad at 0.29 Hz.
    auto cameraAt = [](double t) {
        Pose c;
        c.position = {static_cast<float>(0.05 * std::sin(2.0 * kPi * 0.37 * t)), 0.0f, 0.0f};
        c.orientation =
            QuatFromAxisAngle({0.0f, 1.0f, 0.0f}, static_cast<float>(0.05 * std::sin(2.0 * kPi * 0.29 * t)));
        return c;
    };
    for (double t = 0.0; t <= 10.0; t += 1.0 / 90.0) {
        // Each sample pairs the hand point with the carrier pose taken at the same instant.
        estimator.AddPose({t, HandAt(t, 0.3), cameraAt(t)});
    }
    for (double t = 0.1; t <= 10.0; t += 1.0 / 30.0) {
        const double shown = t - latency;
        // The hand is moved into the camera's frame as both stood at the delayed instant.
        const Vector3f local = Transform(Inverse(cameraAt(shown)), HandAt(shown, 0.3));
        const cv::Point2d seen = Image(camera, local);
        // No noise or jitter here, and every frame finds the hand.
        estimator.AddObservation({t, static_cast<float>(seen.x), static_cast<float>(seen.y), true});
    }
    const LatencyEstimate e = estimator.Estimate(camera);
    ASSERT_TRUE(e.ok) << e.message;
    EXPECT_NEAR(e.latencyMs, 55.0, 1.0);
}

TEST(MarkerTracker, FindsTheCentreOfTheLargestMarkerBlob) {
    cv::Mat frame(240, 320, CV_8UC3, cv::Scalar(90, 90, 90));
    const MarkerAppearance marker;
    const cv::Scalar colour(marker.blue, marker.green, marker.red);
    // This speck has a radius of only 2 px.
    cv::circle(frame, cv::Point(40, 40), 2, colour, cv::FILLED);  // a speck: ignored
    // Centre (200.25, 100.5), drawn with sub-pixel precision.
    cv::circle(frame, cv::Point(200 * 16 + 4, 100 * 16 + 8), 12 * 16, colour, cv::FILLED, cv::LINE_AA, 4);
    cv::Point2f centre;
    ASSERT_TRUE(FindMarker(frame, marker, &centre));
    EXPECT_NEAR(centre.x, 200.25, 0.15);
    EXPECT_NEAR(centre.y, 100.5, 0.15);

    // A pure blue frame contains no marker colour.
    cv::Mat empty(240, 320, CV_8UC3, cv::Scalar(255, 0, 0));
    centre = cv::Point2f(-1.0f, -1.0f);
    EXPECT_FALSE(FindMarker(empty, marker, &centre));
    // On failure the output point is left as it was.
    EXPECT_EQ(centre, cv::Point2f(-1.0f, -1.0f));
    EXPECT_FALSE(FindMarker(cv::Mat(), marker, &centre));
}

}  // namespace
}  // namespace KST::Calibration
