// The calibration engines the tool owns, run by its passes.
#include <gtest/gtest.h>

#include "platform/message_dialog.h"
#include "tool_fakes.h"

namespace KST {
namespace {

using testing::ToolHarness;

// These are the same three checks as the adapter tests, but run through a started ToolHarness and
// its passes, so they reach the engines the tool owns.
class CalibrationEnginesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Every message dialog answers OK at once, so no pass waits on a person.
        KstPlatform::SetMessageDialogHook(
            [](const std::string&, const std::string&) { return KstPlatform::MessageDialogResult::kOk; });
    }
    // The hook is cleared so later tests get the normal dialog behaviour.
    void TearDown() override { KstPlatform::SetMessageDialogHook(nullptr); }

    // A started tool with an open camera delivering frames of the given size.
    static void OpenCamera(ToolHarness& h, int32_t width, int32_t height) {
        h.cameras.devices = {{"Logi Cam", "usb-0"}};
        ASSERT_EQ(h.Start(), 0);
        ASSERT_TRUE(h.OpenCameraAt(width, height));
    }
};

TEST_F(CalibrationEnginesTest, ChromaPreviewIsTheKeyedFrame) {
    ToolHarness h;
    OpenCamera(h, 8, 6);
    h.Data().panel.panelPage = kPageChromaKey;
    // Flipping is turned off so that column 0 of the preview is still the green left half of the
    // frame.
    h.Data().camera.flipImage = false;
    // Left half the key colour (pure green), right half grey.
    cv::Mat frame(6, 8, CV_8UC3, cv::Scalar(128, 128, 128));
    frame(cv::Rect(0, 0, 4, 6)).setTo(cv::Scalar(0, 255, 0));
    h.cameras.nextFrame = frame;
    h.Frame();
    // The renderer receives 8 x 6 pixels at four bytes each, which is 192 bytes.
    ASSERT_EQ(h.renderer->lastPixels.size(), 8u * 6u * 4u);
    // The bytes are row-major with four per pixel, and byte 3 of each pixel is alpha. For row 3,
    // column 7 the index is (3 * 8 + 7) * 4 + 3 = 127.
    const auto alpha = [&](int row, int column) { return h.renderer->lastPixels[(row * 8 + column) * 4 + 3]; };
    EXPECT_EQ(alpha(3, 0), 0) << "the key colour is transparent";
    EXPECT_EQ(alpha(3, 7), 255) << "other colours stay opaque";
}

TEST_F(CalibrationEnginesTest, IntrinsicsNeedTheSettingsFile) {
    ToolHarness h;
    OpenCamera(h, 1920, 1080);
    h.Data().sceneFilePath = "/nonexistent/Verdell.xml";
    h.tool->SetKnownCamera(1920, 1080, (cv::Mat_<double>(3, 3) << 1000, 0, 960, 0, 1000, 540, 0, 0, 1),
                           cv::Mat::zeros(8, 1, CV_64F));
    EXPECT_FALSE(h.tool->EnterIntrinsics());
    EXPECT_EQ(h.tool->Progress().intrinsicSample, kIntrinsicSampleCount)
        << "a refused set-up leaves the engine as it was";
    EXPECT_EQ(h.tool->Progress().intrinsicState, IntrinsicState::kCalibrated);
    // A refused intrinsic set-up also leaves the tool in its start mode.
    EXPECT_EQ(h.tool->Mode(), kModeStart);
}

TEST_F(CalibrationEnginesTest, ExtrinsicsStartAtTheFirstPoint) {
    ToolHarness h;
    OpenCamera(h, 1280, 720);
    h.tool->SetKnownCamera(1280, 720, (cv::Mat_<double>(3, 3) << 1000, 0, 640, 0, 1000, 360, 0, 0, 1),
                           cv::Mat::zeros(8, 1, CV_64F));
    h.Engines().extrinsic.SetAttachedDevice(kAttachedRightController);
    ASSERT_TRUE(h.tool->EnterExtrinsics());
    h.Data().panel.panelPage = kPageExtrinsicSampling;
    EXPECT_EQ(h.tool->Progress().alignmentPoint, 0);

    // A new frame with no headset: the step reports it and takes no point.
    h.cameras.nextFrame = cv::Mat(720, 1280, CV_8UC3, cv::Scalar(50, 50, 50));
    // The press goes in through the panel, and the red text the panel draws is how the missing
    // headset is reported.
    h.Frame("Next Point");
    EXPECT_EQ(h.tool->Progress().alignmentPoint, 0);
    EXPECT_FALSE(h.Ui().RedTexts().empty());
}

}  // namespace
}  // namespace KST
