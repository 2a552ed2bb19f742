/*
 * Tests the conversion between seconds held as a double and a timespec. The result must be
 * normalised, with tv_nsec in [0, 1e9) and rounding carried into tv_sec. Negative, NaN, infinite
 * and oversized inputs must be refused without touching the output, and round trips must stay
 * within a nanosecond up to about a month.
 */
#include "tracking/openxr_time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace KST::Tracking {
namespace {

TEST(OpenXrTime, SecondsBecomeANormalisedTimespec) {
    struct Case {
        double seconds;
        time_t sec;
        long nsec;
    };
    // For example, 12345.000000001 keeps its single nanosecond, and 2.9999999999 rounds
    // 999999999.9 ns up to a whole second, giving {3, 0}.
    const std::vector<Case> cases = {
        {0.0, 0, 0},
        {1.5, 1, 500000000},
        {12345.000000001, 12345, 1},
        // Rounding up to a whole second carries into the seconds.
        {2.9999999999, 3, 0},
        {86400.25, 86400, 250000000},
    };
    for (const Case& c : cases) {
        timespec t{};
        ASSERT_TRUE(TimespecOfSeconds(c.seconds, &t)) << c.seconds;
        EXPECT_EQ(t.tv_sec, c.sec) << c.seconds;
        EXPECT_EQ(t.tv_nsec, c.nsec) << c.seconds;
        EXPECT_GE(t.tv_nsec, 0);
        EXPECT_LT(t.tv_nsec, 1000000000);
    }
}

TEST(OpenXrTime, RefusesTimesNoClockHas) {
    // {7, 7} is a sentinel that shows a refused conversion leaves the output untouched.
    timespec t{7, 7};
    for (const double bad :
         {-0.001, -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e19}) {
        EXPECT_FALSE(TimespecOfSeconds(bad, &t)) << bad;
    }
    EXPECT_EQ(t.tv_sec, 7) << "left alone";
}

TEST(OpenXrTime, RoundTripsWithinANanosecondOverAMonthOfUptime) {
    // 2.6e6 s is about 30 days of uptime.
    for (const double seconds : {0.016, 3600.123456789, 2.6e6 + 0.5}) {
        timespec t{};
        ASSERT_TRUE(TimespecOfSeconds(seconds, &t));
        // A double keeps about 0.5 ns at a month's seconds.
        EXPECT_NEAR(SecondsOfTimespec(t), seconds, 1e-9) << seconds;
    }
    // 5.25 is exact in binary, so an exact comparison holds.
    EXPECT_DOUBLE_EQ(SecondsOfTimespec({5, 250000000}), 5.25);
}

}  // namespace
}  // namespace KST::Tracking
