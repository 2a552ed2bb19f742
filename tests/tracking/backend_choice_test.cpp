/*
 * Checks the two pure steps behind the start-up choice of tracking back-end. ParseTrackingChoice
 * maps the --tracking word to a TrackingChoice. DecideBackend then combines that choice with a
 * headset-link flag and the back-ends found, and returns a kind, or a failure with an error text.
 * Nothing in this file is run against a real machine; all the inputs are literals.
 */
#include "tracking/backend_choice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace KST::Tracking {
namespace {

TEST(BackendChoice, ParsesTheThreeWordsOnly) {
    // Starting from kKst lets the failing words prove the output is left untouched. Matching is
    // exact: a different case or a trailing space is refused.
    TrackingChoice choice = TrackingChoice::kKst;
    EXPECT_TRUE(ParseTrackingChoice("auto", &choice));
    EXPECT_EQ(choice, TrackingChoice::kAuto);
    EXPECT_TRUE(ParseTrackingChoice("openxr", &choice));
    EXPECT_EQ(choice, TrackingChoice::kOpenXr);
    EXPECT_TRUE(ParseTrackingChoice("kst", &choice));
    EXPECT_EQ(choice, TrackingChoice::kKst);
    for (const char* word : {"", "OpenXR", "openxr ", "steamvr", "tarsa"}) {
        EXPECT_FALSE(ParseTrackingChoice(word, &choice)) << word;
        EXPECT_EQ(choice, TrackingChoice::kKst) << "left alone on " << word;
    }
}

TEST(BackendChoice, DecidesFromTheCommandLineAndWhatIsFound) {
    struct Case {
        const char* label;
        TrackingChoice choice;
        bool headsetLink;
        Availability available;
        bool ok;
        BackendKind kind;
    };
    using C = TrackingChoice;
    using K = BackendKind;
    // A headset address overrides auto but conflicts with an explicit kst or openxr, and both of
    // those fail. An explicit kst is accepted even when its runtime is not found, and an explicit
    // openxr is accepted while OpenXR is not running.
    const std::vector<Case> cases = {
        {"auto prefers the kst_ runtime", C::kAuto, false, {true, true}, true, K::kKstRuntime},
        {"auto falls back to OpenXR", C::kAuto, false, {false, true}, true, K::kOpenXr},
        {"auto with nothing found", C::kAuto, false, {false, false}, false, K::kKstRuntime},
        {"kst as asked, found or not", C::kKst, false, {false, true}, true, K::kKstRuntime},
        {"openxr as asked, waited for when not running", C::kOpenXr, false, {true, false}, true, K::kOpenXr},
        {"a headset address means its link", C::kAuto, true, {true, true}, true, K::kHeadsetLink},
        {"a headset address with kst asked", C::kKst, true, {true, true}, false, K::kKstRuntime},
        {"a headset address with openxr asked", C::kOpenXr, true, {true, true}, false, K::kKstRuntime},
    };
    for (const Case& c : cases) {
        const BackendDecision d = DecideBackend(c.choice, c.headsetLink, c.available);
        EXPECT_EQ(d.ok, c.ok) << c.label;
        if (c.ok) {
            EXPECT_EQ(d.kind, c.kind) << c.label;
            EXPECT_TRUE(d.error.empty()) << c.label;
        } else {
            EXPECT_FALSE(d.error.empty()) << c.label;
        }
    }
}

TEST(BackendChoice, NothingFoundNamesBothAndHowToGetOne) {
    // Empty braces give an Availability with nothing found. The failure text must name both
    // back-ends, the environment variables that point to them, and the --tracking= option.
    const BackendDecision d = DecideBackend(TrackingChoice::kAuto, false, {});
    ASSERT_FALSE(d.ok);
    for (const char* part : {"kst_", "LibKSTRT64_1.so", "LIBKST_DLL_DIR", "OpenXR", "XR_RUNTIME_JSON", "--tracking="}) {
        EXPECT_NE(d.error.find(part), std::string::npos) << part << " in: " << d.error;
    }
}

}  // namespace
}  // namespace KST::Tracking
