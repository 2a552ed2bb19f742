#include "calibration/pose_history.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace KST::Calibration {
namespace {

Pose At(float x) { return {{0.0f, 0.0f, 0.0f, 1.0f}, {x, 2.0f * x, -x}}; }

TrackingSample Sample(double time, float x) { return {At(x), At(x + 10.0f), At(x + 20.0f), time}; }

TEST(PoseHistory, BlendsBetweenTheSamplesAroundTheFrame) {
    PoseHistory history;
    history.poseHistory = {Sample(10.00, 1.0f), Sample(10.10, 3.0f)};
    double frameTime = 10.15;
    history.MatchFrameToPoseHistory(&frameTime, 100);
    EXPECT_NEAR(frameTime, 10.05, 1e-12);  // shifted by the latency and stored back
    EXPECT_NEAR(history.delayedAttachedPose.position.x, 2.0f, 1e-4f);
    EXPECT_NEAR(history.delayedAttachedPose.position.y, 4.0f, 1e-4f);
    EXPECT_NEAR(history.delayedRightHandPose.position.x, 12.0f, 1e-3f);
    EXPECT_NEAR(history.delayedLeftHandPose.position.z, -22.0f, 1e-3f);
    EXPECT_NEAR(history.delayedLeftHandPose.orientation.w, 1.0f, 1e-6f);
    // The sample before the frame stays for the next frame; older ones go.
    ASSERT_EQ(history.poseHistory.size(), 2u);
    EXPECT_EQ(history.poseHistory.front().time, 10.00);
}

TEST(PoseHistory, AFrameBetweenTheLastMatchedSamplesIsStillBlended) {
    // Frames arriving faster than samples: the second frame falls between the
    // same two samples as the first and must be blended too, not snapped to
    // the later sample.
    PoseHistory history;
    history.poseHistory = {Sample(10.00, 0.0f), Sample(10.10, 10.0f), Sample(10.20, 20.0f), Sample(10.30, 30.0f)};
    const double arrivals[] = {10.12, 10.16, 10.19, 10.27};
    const float expected[] = {2.0f, 6.0f, 9.0f, 17.0f};
    for (size_t i = 0; i < 4; ++i) {
        double frameTime = arrivals[i];
        history.MatchFrameToPoseHistory(&frameTime, 100);
        EXPECT_NEAR(history.delayedAttachedPose.position.x, expected[i], 1e-3f) << arrivals[i];
    }
    // Past the newest sample: the newest is used and kept, with two before it.
    double late = 10.60;
    history.MatchFrameToPoseHistory(&late, 100);
    EXPECT_EQ(history.delayedAttachedPose.position.x, 30.0f);
    EXPECT_EQ(history.poseHistory.size(), 3u);
}

// A hand waved as the world's scripted motion waves it (0.25 m, 1.7 s), sampled
// once a pass on a busy machine: 40 to 180 ms apart, unevenly. Each frame lies
// 60 % into an interval, with one or two samples after it taken by then.
TEST(PoseHistory, FollowsACurveBetweenSparseUnevenSamples) {
    auto wave = [](double t) { return static_cast<float>(0.25 * std::sin(2.0 * M_PI / 1.7 * t)); };
    const double gaps[] = {0.04, 0.18, 0.07, 0.15, 0.11, 0.06, 0.17};
    struct Case {
        const char* name;
        int samplesAfter;
        float noise;      // tracking noise, alternating in sign (m)
        bool closePair;   // every other sample 1 ms after the one before
        float tolerance;  // largest error allowed (m)
    };
    const Case cases[] = {{"newest interval", 1, 0.0f, false, 0.003f},
                          {"with a sample beyond", 2, 0.0f, false, 0.0003f},
                          {"noisy, close pairs", 1, 0.0002f, true, 0.005f}};
    for (const Case& c : cases) {
        std::vector<double> times{1.0};
        for (int i = 0; i < 40; ++i) {
            times.push_back(times.back() + (c.closePair && i % 2 == 0 ? 0.001 : gaps[i % 7]));
        }
        float worst = 0.0f;
        float worstStraight = 0.0f;
        for (size_t k = 3; k + 2 < times.size(); ++k) {
            PoseHistory history;
            std::vector<std::string> messages;
            for (size_t i = 0; i <= k + static_cast<size_t>(c.samplesAfter); ++i) {
                const TrackedPose hand{true, At(wave(times[i]) + (i % 2 == 0 ? c.noise : -c.noise))};
                history.AppendTrackingSample(hand.pose, hand, hand, true, times[i], &messages);
            }
            const double frame = times[k] + 0.6 * (times[k + 1] - times[k]);
            double frameTime = frame + 0.040;
            history.MatchFrameToPoseHistory(&frameTime, 40);
            worst = std::max(worst, std::fabs(history.delayedRightHandPose.position.x - wave(frame)));
            const float straight = 0.4f * wave(times[k]) + 0.6f * wave(times[k + 1]);
            worstStraight = std::max(worstStraight, std::fabs(straight - wave(frame)));
        }
        EXPECT_LE(worst, c.tolerance) << c.name << " straight " << worstStraight;
        // The case is one a straight line between the samples gets wrong.
        EXPECT_GT(worstStraight, 0.009f) << c.name;
    }
}

TEST(PoseHistory, SingleSampleIsUsedAsItIs) {
    PoseHistory history;
    history.poseHistory = {Sample(5.0, 7.0f)};
    double frameTime = 9.0;
    history.MatchFrameToPoseHistory(&frameTime, 300);
    EXPECT_EQ(frameTime, 9.0);  // not shifted
    EXPECT_EQ(history.delayedRightHandPose.position.x, 17.0f);
    EXPECT_EQ(history.poseHistory.size(), 1u);
}

TEST(PoseHistory, ZeroLatencyMatchesBetweenLastAndNewestSample) {
    // One sample per frame; the sample of this pass is made after the frame was read.
    PoseHistory history;
    std::vector<std::string> messages;
    const TrackedPose left{true, At(0.0f)};
    const TrackedPose right{true, At(0.0f)};
    history.AppendTrackingSample(At(0.0f), left, right, true, 1.00, &messages);
    for (int frame = 1; frame <= 3; ++frame) {
        const double readTime = 1.0 + frame * 0.1 - 0.02;
        history.AppendTrackingSample(At(static_cast<float>(frame)), left, right, true, 1.0 + frame * 0.1, &messages);
        double frameTime = readTime;
        history.MatchFrameToPoseHistory(&frameTime, 0);
        // 80 % of the way from the previous sample to the newest one.
        EXPECT_NEAR(history.delayedAttachedPose.position.x, frame - 0.2f, 1e-3f);
        EXPECT_EQ(history.poseHistory.size(), std::min<size_t>(frame + 1, 4u));
    }
    EXPECT_TRUE(messages.empty());
}

TEST(PoseHistory, LatencyLongerThanTheHistoryUsesTheOldestSample) {
    PoseHistory history;
    history.poseHistory = {Sample(1.00, 1.0f), Sample(1.03, 2.0f), Sample(1.06, 3.0f)};
    double frameTime = 1.06;
    history.MatchFrameToPoseHistory(&frameTime, 100);
    EXPECT_EQ(history.delayedAttachedPose.position.x, 1.0f);
    EXPECT_EQ(history.poseHistory.size(), 3u);  // nothing removed yet
}

// However large a latency is set (a profile may say 2147483647 ms), it stays
// within the slider's range, and the history keeps only what that reaches back.
TEST(PoseHistory, LatencyIsKeptInRangeAndTheHistoryStaysShort) {
    for (const int32_t asked : {INT32_MAX, 501, -1}) {
        PoseHistory history;
        history.SetLatency(asked);
        EXPECT_EQ(history.LatencyMs(), std::clamp(asked, 0, kMaxCameraLatencyMs));
        size_t longest = 0;
        for (int pass = 0; pass < 3000; ++pass) {
            const double now = pass / 100.0;
            history.poseHistory.push_back(Sample(now, static_cast<float>(pass)));
            double frameTime = now;
            history.MatchFrameToPoseHistory(&frameTime);
            longest = std::max(longest, history.poseHistory.size());
        }
        // 100 samples a second, kept for at most the longest latency and a few more.
        EXPECT_LE(longest, static_cast<size_t>(kMaxCameraLatencyMs / 10 + 5)) << asked;
    }
}

TEST(PoseHistory, UntrackedHandsGiveIdentityAndNotReadyAddsNothing) {
    PoseHistory history;
    std::vector<std::string> messages;
    history.AppendTrackingSample(At(1.0f), {false, At(2.0f)}, {true, At(3.0f)}, true, 2.0, &messages);
    ASSERT_EQ(history.poseHistory.size(), 1u);
    EXPECT_EQ(history.poseHistory.back().leftHandPose.position.x, 0.0f);
    EXPECT_EQ(history.poseHistory.back().rightHandPose.position.x, 3.0f);
    EXPECT_EQ(messages, std::vector<std::string>{"Left pallo is not tracked."});
    history.AppendTrackingSample(At(1.0f), {true, At(2.0f)}, {true, At(3.0f)}, false, 2.1, &messages);
    EXPECT_EQ(history.poseHistory.size(), 1u);
}

}  // namespace
}  // namespace KST::Calibration
