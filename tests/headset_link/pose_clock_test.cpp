#include "headset_link/pose_clock.h"

#include <gtest/gtest.h>

#include <vector>

namespace KST {
namespace {

// A pose the headset sampled at `headset` (its own clock, here 1000 s behind),
// read at `local` (monotonic seconds), and the sampling moment on the
// monotonic clock it must be given, to a twentieth of a millisecond.
struct Read {
    double headset;
    double local;
    double stamped;
};

void ExpectStamps(const char* what, const std::vector<Read>& reads) {
    PoseClock clock;
    for (const Read& r : reads) {
        EXPECT_NEAR(clock.Stamp(r.headset, r.local), r.stamped, 5e-5) << what << ": read at " << r.local;
    }
}

TEST(PoseClock, StampsPosesWithTheirSamplingMomentOnTheLocalClock) {
    // Pose frames every 10 ms, sent at headset + 1000 and arriving 1 ms later.
    ExpectStamps("the first pose: all that is known is when it was read", {{5.000, 1005.001, 1005.001}});
    ExpectStamps("poses read late keep the moment they were sampled",
                 {{5.000, 1005.001, 1005.001}, {5.010, 1005.045, 1005.011}, {5.020, 1005.250, 1005.021}});
    ExpectStamps("a pose read soon after a late first one tightens the estimate",
                 {{5.000, 1005.030, 1005.030}, {5.010, 1005.011, 1005.011}, {5.020, 1005.080, 1005.021}});
    // A service started again counts from 0: the old offset means nothing.
    ExpectStamps("a headset clock that goes back starts afresh",
                 {{500.000, 1005.001, 1005.001}, {0.500, 1010.002, 1010.002}, {0.510, 1010.030, 1010.012}});
}

// The headset's clock runs slow by 50 parts per million: the offset grows by
// 5 ms in 100 s, and a pose read late is still stamped within a fraction of a
// millisecond of when it was sent, not 5 ms early.
TEST(PoseClock, FollowsAHeadsetClockThatDriftsAway) {
    PoseClock clock;
    auto headsetTimeOf = [](double sent) { return 5.0 + (sent - 1005.0) * (1.0 - 5e-5); };
    for (int second = 0; second <= 100; ++second) {
        const double sent = 1005.0 + second;
        clock.Stamp(headsetTimeOf(sent), sent + 0.001);
    }
    const double sent = 1106.0;
    EXPECT_NEAR(clock.Stamp(headsetTimeOf(sent), sent + 0.040), sent + 0.001, 2e-4);
}

TEST(PoseClock, ResetForgetsTheOffset) {
    PoseClock clock;
    clock.Stamp(5.0, 1005.001);
    EXPECT_TRUE(clock.Known());
    clock.Reset();
    EXPECT_FALSE(clock.Known());
    EXPECT_DOUBLE_EQ(clock.Stamp(5.5, 2000.0), 2000.0);  // another headset: read time again
}

}  // namespace
}  // namespace KST
