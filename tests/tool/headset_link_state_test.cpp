// Tarsa mode shows the headset link's state on the panel on every pass.
#include <gtest/gtest.h>

#include "platform/message_dialog.h"
#include "tool_fakes.h"

namespace KST {
namespace {

TEST(HeadsetLinkOnThePanel, EveryStateIsShownOnEveryPage) {
    // Every message dialog answers OK at once, so none can block the headless run.
    KstPlatform::SetMessageDialogHook(
        [](const std::string&, const std::string&) { return KstPlatform::MessageDialogResult::kOk; });
    testing::ToolHarness h;
    // The tarsa_ip argument starts Tarsa mode, the only mode with a headset line.
    ASSERT_EQ(h.Start({"tarsa_ip=127.0.0.1"}), 0);
    for (const int32_t page : {kPageStart, kPageExtrinsicSampling, kPageManualAdjust, kPageChromaKey}) {
        SCOPED_TRACE(page);
        h.Data().panel.panelPage = page;
        // Each state is set just before one pass and checked right after it, so the line must
        // follow the state on the very next frame.
        h.headset->state = HeadsetLinkState::kConnected;
        h.Frame();
        EXPECT_TRUE(h.Ui().Shows("Headset link: connected"));
        h.headset->state = HeadsetLinkState::kLost;
        h.Frame();
        EXPECT_TRUE(h.Ui().Shows("Headset link: lost, will reconnect"));
        // Once the link is lost, the connected line must be gone rather than shown beside the new
        // one.
        EXPECT_FALSE(h.Ui().Shows("Headset link: connected"));
        h.headset->state = HeadsetLinkState::kConnecting;
        h.Frame();
        EXPECT_TRUE(h.Ui().Shows("Headset link: connecting..."));
    }
    EXPECT_FALSE(h.platform->IsQuitting()) << "a lost link does not end the tool";
    KstPlatform::SetMessageDialogHook(nullptr);
}

TEST(HeadsetLinkOnThePanel, PcModeHasNoHeadsetLine) {
    testing::ToolHarness h;
    // Started with no arguments, the tool runs in PC mode.
    ASSERT_EQ(h.Start(), 0);
    h.Frame();
    EXPECT_FALSE(h.Ui().Shows("Headset link: connected"));
}

}  // namespace
}  // namespace KST
