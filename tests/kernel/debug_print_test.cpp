/*
 * Tests the time prefix formatter and DebugPrint, which writes a timestamped line to standard
 * output. FormatTimePrefix is checked with fixed std::tm values, and DebugPrint output is captured
 * through gtest's stdout capture and cut at byte 18, the prefix length, so the rest can be
 * compared exactly.
 */
#include "kernel/debug_print.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>

#include "kernel/time_prefix.h"

namespace {

// Returns everything print writes to stdout between the start and end of the capture.
std::string CaptureDebugPrint(const std::function<void()>& print) {
    testing::internal::CaptureStdout();
    print();
    return testing::internal::GetCapturedStdout();
}

TEST(TimePrefix, HasDayMonthTimeAndThreeMillisecondDigits) {
    std::tm when{};
    when.tm_mday = 14;
    // tm_mon counts from 0, so 11 prints as month 12 in the expected text.
    when.tm_mon = 11;
    when.tm_year = 126;
    when.tm_hour = 9;
    when.tm_min = 5;
    when.tm_sec = 3;
    char buffer[64];
    // 18 is the length of "dd/mm hh:mm:ss.mmm"; 42 milliseconds are zero-padded to three digits as
    // 042.
    ASSERT_EQ(KST::FormatTimePrefix(when, 42, buffer, sizeof buffer), 18u);
    EXPECT_STREQ(buffer, "14/12 09:05:03.042");
}

TEST(TimePrefix, TooSmallBufferGivesEmptyPrefix) {
    std::tm when{};
    when.tm_mday = 1;
    char buffer[10];
    // A 10-byte buffer cannot hold 18 characters plus the terminator, so the result is 0 and the
    // buffer holds an empty string.
    EXPECT_EQ(KST::FormatTimePrefix(when, 0, buffer, sizeof buffer), 0u);
    EXPECT_STREQ(buffer, "");
}

TEST(DebugPrint, LineLayout) {
    struct Case {
        std::function<void()> print;
        std::string expectedBody;  // after the time prefix
    };
    const Case cases[] = {
        {[] { DebugPrint("camera %d opened", 3); }, " {DEBUG}   camera 3 opened\n"},
        {[] { DebugPrint("WSAStartup failed: %d\n", 10); }, " {DEBUG}   WSAStartup failed: 10\n"},
        {[] { DebugPrint("%s", "100% done"); }, " {DEBUG}   100% done\n"},
    };
    const std::regex prefix(R"(^\d\d/\d\d \d\d:\d\d:\d\d\.\d\d\d)");
    for (const auto& c : cases) {
        const std::string out = CaptureDebugPrint(c.print);
        ASSERT_GE(out.size(), 18u);
        EXPECT_TRUE(std::regex_search(out, prefix)) << out;
        // The second case shows that a format ending in \n does not get a second line end.
        EXPECT_EQ(out.substr(18), c.expectedBody);
    }
}

TEST(DebugPrint, EmptyMessageWritesNothing) {
    // An empty formatted message produces no output at all, not even the prefix.
    EXPECT_EQ(CaptureDebugPrint([] { DebugPrint("%s", ""); }), "");
}

TEST(DebugPrint, LongMessageIsWrittenWhole) {
    const std::string text(5000, 'x');
    const std::string out = CaptureDebugPrint([&] { DebugPrint("%s", text.c_str()); });
    EXPECT_EQ(out.substr(18), " {DEBUG}   " + text + "\n");
}

}  // namespace
