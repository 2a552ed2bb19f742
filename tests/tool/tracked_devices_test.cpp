// The tracked-device checks and the runtime's quit request hold on every pass,
// not only on passes that bring a new camera frame.
#include <gtest/gtest.h>
#include <imgui.h>

#include "platform/message_dialog.h"
#include "tool_fakes.h"

namespace KST {
namespace {

using testing::ToolHarness;

class EveryPass : public ::testing::Test {
  protected:
    void SetUp() override {
        KstPlatform::SetMessageDialogHook(
            [](const std::string&, const std::string&) { return KstPlatform::MessageDialogResult::kOk; });
    }
    void TearDown() override { KstPlatform::SetMessageDialogHook(nullptr); }

    // A PC-mode tool on the calibration engine, with a calibrated 640x360 camera
    // open and the page (and with it the stage) set; the runtime reports a healthy session.
    static void StartOnPage(ToolHarness& h, int32_t page) {
        h.cameras.devices = {{"Logi Cam", "usb-0"}};
        ASSERT_EQ(h.Start(), 0);
        ToolData& d = h.Data();
        h.Capture().SetWantedSize(640, 360);
        h.tool->View().SetImageSize({640, 360});
        h.tool->SetKnownCamera(640, 360, (cv::Mat_<double>(3, 3) << 500, 0, 320, 0, 500, 180, 0, 0, 1),
                               cv::Mat::zeros(8, 1, CV_64F));
        ASSERT_TRUE(h.Capture().OpenCamera(false));
        ASSERT_TRUE(h.tool->EnterExtrinsics());
        d.panel.panelPage = page;
        Calibration::RuntimeTracking& t = h.runtime->tracking;
        t.hmdPresent = true;
        t.hmdMounted = true;
        t.connectedControllers = Calibration::LeftHandController | Calibration::RightHandController;
        t.head.tracked = true;
    }

    static void NewFrame(ToolHarness& h) { h.cameras.nextFrame = cv::Mat(360, 640, CV_8UC3, cv::Scalar(40, 40, 40)); }
};

TEST_F(EveryPass, ADisconnectedHeadsetIsShownOnEveryPassOfTheCheckingPages) {
    for (const int32_t page : {kPageExtrinsicSampling, kPageManualAdjust}) {
        SCOPED_TRACE(page);
        ToolHarness h;
        StartOnPage(h, page);
        h.runtime->tracking.hmdPresent = false;
        NewFrame(h);
        for (int pass = 0; pass < 5; ++pass) {  // one frame, then a stalled camera
            h.Frame();
            EXPECT_TRUE(h.Ui().Shows("HMD is not connected.")) << "pass " << pass;
        }
        // Back again: the message goes on the next pass, frame or not.
        h.runtime->tracking.hmdPresent = true;
        h.Frame();
        EXPECT_FALSE(h.Ui().Shows("HMD is not connected."));
    }
}

// A red line under the page wraps at the panel's edge like the page's own
// lines, rather than running out of sight under the picture.
TEST_F(EveryPass, RedLinesWrapAtThePanelsEdge) {
    ToolHarness h;
    StartOnPage(h, kPageExtrinsicSampling);
    h.Data().view.panelWidthWanted = 320;
    h.tool->View().ApplyLayout();
    h.runtime->tracking.hmdMounted = false;
    NewFrame(h);
    h.Frame();
    h.Frame();
    const std::string message = "Please put a post-it to block the hmd prox sensor on HMD.";
    ASSERT_EQ(h.Ui().RedTexts(), std::vector<std::string>{message});
    const PanelUi::DrawnItem* line = nullptr;
    for (const PanelUi::DrawnItem& item : h.Ui().Drawn()) {
        if (item.kind == "text" && item.label == message) {
            line = &item;
        }
    }
    ASSERT_NE(line, nullptr);
    const float panelWidth = static_cast<float>(h.Data().view.panelWidth);
    EXPECT_LT(panelWidth, ImGui::CalcTextSize(message.c_str()).x) << "the line would fit unwrapped";
    EXPECT_LE(line->x + line->width, panelWidth);
    EXPECT_GT(line->height, 1.5f * ImGui::GetTextLineHeight()) << "one line, cut at the edge";
}

// Values that share a line (the loaded profile's translation) in a panel too
// narrow for all of them: each one that does not fit starts a line of its own
// rather than being broken inside its words.
TEST_F(EveryPass, ValuesThatDoNotFitBesideAnotherStartALineOfTheirOwn) {
    ToolHarness h;
    StartOnPage(h, kPageLoadedProfile);
    h.Data().view.panelWidthWanted = 320;
    h.tool->View().ApplyLayout();
    NewFrame(h);
    h.Frame();
    h.Frame();
    const float panelWidth = static_cast<float>(h.Data().view.panelWidth);
    std::vector<const PanelUi::DrawnItem*> translation;
    for (const PanelUi::DrawnItem& item : h.Ui().Drawn()) {
        if (item.kind == "text" && item.label.rfind("Translation.", 0) == 0) {
            translation.push_back(&item);
        }
    }
    ASSERT_EQ(translation.size(), 3u);
    EXPECT_GT(3.0f * ImGui::CalcTextSize(translation[0]->label.c_str()).x, panelWidth)
        << "the three would fit on one line";
    for (const PanelUi::DrawnItem* item : translation) {
        SCOPED_TRACE(item->label);
        EXPECT_LE(item->x + item->width, panelWidth);
        EXPECT_LT(item->height, 1.5f * ImGui::GetTextLineHeight()) << "broken over two lines";
    }
    EXPECT_GT(translation[2]->y, translation[0]->y) << "not all on the first line";
}

TEST_F(EveryPass, APressWhileTheHeadsetIsAwayTakesNoPointAndSaysWhy) {
    ToolHarness h;
    StartOnPage(h, kPageExtrinsicSampling);
    h.runtime->tracking.hmdPresent = false;
    h.runtime->buttons = Calibration::ButtonA;
    NewFrame(h);
    h.Frame();
    h.runtime->buttons = 0;
    h.Frame();
    NewFrame(h);
    h.Frame();
    EXPECT_EQ(h.tool->Progress().alignmentPoint, 0);
    EXPECT_TRUE(h.Ui().Shows("HMD is not connected."));

    // With the headset back, a click made between two frames (pressed and
    // released while the camera delivered nothing) is still taken.
    h.runtime->tracking.hmdPresent = true;
    h.runtime->buttons = Calibration::ButtonA;
    h.Frame();
    h.runtime->buttons = 0;
    h.Frame();
    h.Frame();
    EXPECT_EQ(h.tool->Progress().alignmentPoint, 0) << "points are taken on frames";
    NewFrame(h);
    h.Frame();
    EXPECT_EQ(h.tool->Progress().alignmentPoint, 1);
    NewFrame(h);
    h.Frame();
    EXPECT_EQ(h.tool->Progress().alignmentPoint, 1) << "one click, one point";
}

TEST_F(EveryPass, TheRuntimesQuitRequestEndsTheToolOnEveryPage) {
    for (const int32_t page : {kPageStart, kPageIntrinsicSampling, kPageExtrinsicSampling, kPageManualAdjust,
                               kPageLoadedProfile, kPageChromaKey}) {
        SCOPED_TRACE(page);
        ToolHarness h;
        StartOnPage(h, page);
        h.Frame();
        ASSERT_FALSE(h.platform->IsQuitting());
        h.runtime->tracking.quitRequested = true;
        h.Frame();  // no new camera frame
        EXPECT_TRUE(h.platform->IsQuitting());
        EXPECT_EQ(h.platform->GetExitCode(), 0);
    }
}

}  // namespace
}  // namespace KST
