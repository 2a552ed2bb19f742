// The tracking back-end chosen once at start-up, and what the tool does
// differently by it: the camera store, the tracked object, the overlays.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/message_dialog.h"
#include "tool_fakes.h"

namespace KST {
namespace {

// Catches the start-up's message dialogs.
struct Dialogs {
    // The hook captures this object, so each test keeps its Dialogs alive while the tool runs and
    // builds it before the harness; that way any message shown during Start lands in shown, and
    // the destructor clears the hook so no later test calls into a destroyed object.
    Dialogs() {
        KstPlatform::SetMessageDialogHook([this](const std::string&, const std::string& text) {
            shown.push_back(text);
            return KstPlatform::MessageDialogResult::kOk;
        });
    }
    ~Dialogs() { KstPlatform::SetMessageDialogHook(nullptr); }
    std::vector<std::string> shown;
};

TEST(TrackingChoice, TheToolStartsOnTheBackEndTheCommandLineAndMachineGive) {
    struct Case {
        const char* label;
        std::vector<const char*> args;
        Tracking::Availability available;
        bool starts;
        Tracking::BackendKind kind;
        const char* dialogPart;  // in the start-up's message, when it does not start
    };
    using K = Tracking::BackendKind;
    // Each case pairs command-line arguments with what the fake machine reports as found. Going by
    // the cases, the first Availability flag stands for the kst_ runtime and the second for
    // OpenXR, so {true, true} picks kst_ and {false, true} falls back to OpenXR. An explicit
    // --tracking=openxr wins even when only kst_ is found. A headset address starts its link even
    // when nothing is found. An unknown word fails with a dialog that quotes it.
    const std::vector<Case> cases = {
        {"auto finds the kst_ runtime", {}, {true, true}, true, K::kKstRuntime, ""},
        {"auto falls back to OpenXR", {}, {false, true}, true, K::kOpenXr, ""},
        {"auto finds nothing", {}, {false, false}, false, K::kKstRuntime, "OpenXR"},
        {"openxr as asked", {"--tracking=openxr"}, {true, false}, true, K::kOpenXr, ""},
        {"a headset's link", {"tarsa_ip=127.0.0.1"}, {false, false}, true, K::kHeadsetLink, ""},
        {"an unknown choice", {"--tracking=steamvr"}, {true, true}, false, K::kKstRuntime, "--tracking=steamvr"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Both the dialog catcher and the harness are made fresh inside the loop, so one case's
        // dialogs and state cannot carry into the next.
        Dialogs dialogs;
        testing::ToolHarness h;
        h.availability = c.available;
        const int32_t result = h.Start(c.args);
        // Start returns 0 on success, and any other result counts as a failed start.
        EXPECT_EQ(result == 0, c.starts);
        if (!c.starts) {
            // A failed start shows exactly one dialog; continue skips the back-end checks because
            // nothing was chosen.
            ASSERT_EQ(dialogs.shown.size(), 1u);
            EXPECT_NE(dialogs.shown[0].find(c.dialogPart), std::string::npos) << dialogs.shown[0];
            continue;
        }
        EXPECT_TRUE(dialogs.shown.empty());
        EXPECT_EQ(h.Data().tracking.kind, c.kind);
        // Only the kst_ runtime is initialised and asked for a session.
        EXPECT_EQ(h.runtime->initFlags != 0, c.kind == K::kKstRuntime);
        EXPECT_EQ(h.openXr != nullptr, c.kind == K::kOpenXr);
    }
}

TEST(TrackingChoice, OpenXrSaysWhyTheCameraStoreAndTheTrackedObjectAreUnavailable) {
    Dialogs dialogs;
    testing::ToolHarness h;
    ASSERT_EQ(h.Start({"--tracking=openxr"}), 0);
    h.Data().panel.panelPage = kPageDeviceChoice;
    h.Data().panel.deviceChoice = 0;
    // Without an OpenXR tracker, pressing "VR object" gives a note and moves the choice from 0 to
    // 3 instead of keeping the greyed-out option.
    h.Frame("VR object");
    EXPECT_TRUE(h.Ui().Shows("No tracked objects here."));
    EXPECT_EQ(h.Data().panel.deviceChoice, 3) << "the greyed-out tracked object is not kept";

    h.Data().panel.panelPage = kPageManualAdjust;
    // The check comes one pass after the press, and the runtime's empty store together with the
    // missing failure text shows the press was answered by the explanation, not by a save that
    // failed.
    h.Frame("Save Camera to KSTServer");
    h.Frame();
    EXPECT_TRUE(h.Ui().Shows("No camera store here."));
    EXPECT_TRUE(h.runtime->stored.empty()) << "nothing is stored in a runtime";
    EXPECT_FALSE(h.Ui().Shows("Failed to save camera parameters to KSTServer."));
}

TEST(TrackingChoice, OpenXrWithATrackerOffersTheTrackedObject) {
    Dialogs dialogs;
    testing::ToolHarness h;
    // This flag makes the fake OpenXR report a tracker, so the same page keeps choice 0 and shows
    // no note.
    h.openXrOffersTracker = true;
    ASSERT_EQ(h.Start({"--tracking=openxr"}), 0);
    h.Data().panel.panelPage = kPageDeviceChoice;
    h.Data().panel.deviceChoice = 0;
    h.Frame();
    EXPECT_EQ(h.Data().panel.deviceChoice, 0);
    EXPECT_FALSE(h.Ui().Shows("No tracked objects here."));
}

TEST(TrackingChoice, TheConnectionStateIsOnThePanelAndPolledEveryPass) {
    Dialogs dialogs;
    testing::ToolHarness h;
    ASSERT_EQ(h.Start({"--tracking=openxr"}), 0);
    h.Frame();
    EXPECT_TRUE(h.Ui().Shows("OpenXR: Fake Runtime 1.0.0"));
    // After the connection state changes, the next pass shows its message in red. Two passes give
    // two polls, so the state is read on every pass, not once at start.
    h.openXr->status = {false, "Tracking lost: the runtime went away."};
    h.Frame();
    const std::vector<std::string>& red = h.Ui().RedTexts();
    EXPECT_NE(std::find(red.begin(), red.end(), "Tracking lost: the runtime went away."), red.end());
    EXPECT_EQ(h.openXr->polls, 2);
    EXPECT_FALSE(h.platform->IsQuitting()) << "a lost runtime does not end the tool";
}

// Every back-end feeds the one pose history, on its own clock; the headset
// link's overlays follow it too (delayed by the camera's latency).
TEST(TrackingChoice, TheHeadsetLinksOverlaysAreDelayedLikeTheOthers) {
    Dialogs dialogs;
    testing::ToolHarness h;
    ASSERT_EQ(h.Start({"tarsa_ip=127.0.0.1"}), 0);
    h.Data().panel.panelPage = kPageManualAdjust;
    HeadsetPoses& poses = h.headset->poses;
    poses.rightHandTracked = true;
    // The link's samples: the right controller 1 cm further right every 10 ms.
    for (int i = 0; i < 10; ++i) {
        poses.sampleTime = 50.0 + 0.01 * i;
        poses.rightHandPose.position = {0.01f * static_cast<float>(i), 1.0f, -0.5f};
        h.Frame();
    }
    EXPECT_EQ(h.tool->History().poseHistory.size(), 10u);
    // A frame of 50.09 with 40 ms latency shows the controller of 50.05.
    h.tool->Engines().history.SetLatency(40);
    double frameTime = 50.09;
    h.tool->Engines().history.MatchFrameToPoseHistory(&frameTime);
    const Calibration::ManualView view = h.tool->ManualOverlay();
    EXPECT_TRUE(view.right.draw);
    EXPECT_NEAR(view.right.pose.position.x, 0.05f, 1e-4f);
    EXPECT_FALSE(view.right.mirrorModel);
    EXPECT_TRUE(view.right.setAmbient) << "lit by the link's tracking";
}

TEST(TrackingChoice, OpenXrSamplesFeedThePoseHistoryOnItsClock) {
    Dialogs dialogs;
    testing::ToolHarness h;
    ASSERT_EQ(h.Start({"--tracking=openxr"}), 0);
    h.Data().panel.panelPage = kPageManualAdjust;
    testing::FakeOpenXrTracking& xr = *h.openXr;
    xr.tracking.hmdPresent = true;
    xr.tracking.hmdMounted = true;
    xr.tracking.connectedControllers = Calibration::LeftHandController | Calibration::RightHandController;
    xr.tracking.head.tracked = true;
    xr.tracking.leftHand.tracked = true;
    xr.tracking.rightHand.tracked = true;
    // The fake's clock steps 200.00, 200.01, 200.02 across three passes; the history's first and
    // last stamps match it, so OpenXR samples carry the runtime's time and not the tool's.
    for (int i = 0; i < 3; ++i) {
        xr.clock = 200.0 + 0.01 * i;
        h.Frame();
    }
    const auto& samples = h.tool->History().poseHistory;
    ASSERT_EQ(samples.size(), 3u);
    EXPECT_DOUBLE_EQ(samples.front().time, 200.0);
    EXPECT_DOUBLE_EQ(samples.back().time, 200.02);
}

}  // namespace
}  // namespace KST
