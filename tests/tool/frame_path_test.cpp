// A camera frame through the tool on the real calibration engines: whatever
// the mode draws goes onto the view's own copy, never into the frame the
// source published.
#include <gtest/gtest.h>

#include <fstream>
#include <opencv2/imgproc.hpp>

#include "platform/message_dialog.h"
#include "temp_folder.h"
#include "tool_fakes.h"

namespace KST {
namespace {

using testing::ToolHarness;

constexpr int kWidth = 640;
constexpr int kHeight = 360;

// A picture with no two columns alike, so a mirror or a remap shows.
cv::Mat Gradient() {
    cv::Mat frame(kHeight, kWidth, CV_8UC3);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            frame.at<cv::Vec3b>(y, x) =
                cv::Vec3b(static_cast<uint8_t>(x), static_cast<uint8_t>(y), static_cast<uint8_t>((x / 256) * 80 + 40));
        }
    }
    return frame;
}

// The frame as it lands in the texture when nothing is drawn on it.
std::vector<uint8_t> Expanded(const cv::Mat& frame, bool mirrored) {
    cv::Mat shown;
    cv::cvtColor(frame, shown, cv::COLOR_BGR2BGRA);
    if (mirrored) {
        cv::flip(shown, shown, 1);
    }
    return std::vector<uint8_t>(shown.data, shown.data + shown.total() * 4);
}

class FramePath : public ::testing::Test {
  protected:
    void SetUp() override {
        KstPlatform::SetMessageDialogHook(
            [](const std::string&, const std::string&) { return KstPlatform::MessageDialogResult::kOk; });
    }
    void TearDown() override { KstPlatform::SetMessageDialogHook(nullptr); }

    // The calibration settings beside the scene file; `undistorted` shows a
    // calibrated camera undistorted.
    std::string WriteSettings(bool undistorted) {
        std::ofstream(folder_.File("in_VID5.xml"))
            << "<?xml version=\"1.0\"?><opencv_storage><Settings><BoardSize_Width>9</BoardSize_Width>"
               "<BoardSize_Height>6</BoardSize_Height><Calibrate_Pattern>\"CHESSBOARD\"</Calibrate_Pattern>"
               "<Square_Size>25</Square_Size><Calibrate_NrOfFrameToUse>20</Calibrate_NrOfFrameToUse>"
               "<Show_UndistortedImage>"
            << (undistorted ? 1 : 0) << "</Show_UndistortedImage><Input>\"0\"</Input></Settings></opencv_storage>";
        return folder_.File("Scene.xml");
    }

    testing::TempFolder folder_{"ct_frame_path"};
};

// Each mode, a few frames each: the frame the tool holds keeps its pixels,
// and the texture shows the frame as it came exactly where the mode draws
// nothing. Depth is cleared only for the mode that draws 3-D controllers.
// What a mode draws is made in the memory the camera's opening prepared.
// Shown at half size, every mode uploads a half-size picture: the modes that
// draw in the camera's pixels draw on the whole frame, the others show or key
// the frame's half-size picture.
TEST_F(FramePath, ModesDrawOnTheViewsCopyAndLeaveTheFrameAlone) {
    enum class Setup { kNone, kIntrinsicGuide, kUndistorted, kExtrinsicTarget };
    const struct Case {
        const char* name;
        CameraMode mode;
        int32_t page;
        Setup setup;
        bool mirrored;
        bool drawn;
        bool depth;
    } cases[] = {
        {"start", kModeStart, kPageStart, Setup::kNone, true, false, false},
        {"start unmirrored", kModeStart, kPageStart, Setup::kNone, false, false, false},
        {"intrinsic guide", kModeIntrinsics, kPageIntrinsicSampling, Setup::kIntrinsicGuide, true, true, false},
        {"undistorted", kModeIntrinsics, kPageIntrinsicSampling, Setup::kUndistorted, false, true, false},
        {"extrinsic target", kModeExtrinsics, kPageExtrinsicSampling, Setup::kExtrinsicTarget, true, true, false},
        {"chroma preview", kModeChromaKey, kPageChromaKey, Setup::kNone, false, true, false},
        {"manual", kModeManualExtrinsics, kPageManualAdjust, Setup::kNone, false, false, true},
    };
    const cv::Mat pristine = Gradient();
    // The frame's picture for a half-size area: every second pixel of every second row.
    cv::Mat halfPristine;
    cv::resize(pristine, halfPristine, cv::Size(kWidth / 2, kHeight / 2), 0, 0, cv::INTER_NEAREST);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ToolHarness h;
        h.cameras.devices = {{"Logi Cam", "usb-0"}};
        ASSERT_EQ(h.Start(), 0);
        ToolData& d = h.Data();
        ASSERT_TRUE(h.OpenCameraAt(kWidth, kHeight));
        const Calibration::PictureMemory& memory = h.tool->View().OwnPictureMemory();
        EXPECT_EQ(memory.BlockBytes(), static_cast<size_t>(kWidth * kHeight * 4));
        h.tool->SetKnownCamera(kWidth, kHeight, (cv::Mat_<double>(3, 3) << 500, 0, 320, 0, 500, 180, 0, 0, 1),
                               (cv::Mat_<double>(8, 1) << -0.3, 0.1, 0, 0, 0, 0, 0, 0));
        switch (c.setup) {
            case Setup::kIntrinsicGuide:
            case Setup::kUndistorted:
                d.sceneFilePath = WriteSettings(c.setup == Setup::kUndistorted);
                ASSERT_TRUE(h.tool->EnterIntrinsics());
                if (c.setup == Setup::kUndistorted) {
                    h.Engines().intrinsic.AcceptKnownIntrinsics();  // the known camera counts as calibrated
                } else {
                    h.Engines().intrinsic.StartSampling(true);
                }
                break;
            case Setup::kExtrinsicTarget:
                ASSERT_TRUE(h.tool->EnterExtrinsics());
                break;
            case Setup::kNone:
                break;
        }
        d.panel.panelPage = c.page;
        d.camera.flipImage = c.mirrored;
        // Shown at half size: the undistorted picture is made at that size.
        d.view.imageArea = {0, 0, kWidth / 2, kHeight / 2};
        h.Frame();  // the area's size reaches the capture; the next frames are made for it
        const size_t pictureBytes = static_cast<size_t>(kWidth * kHeight);
        for (int pass = 0; pass < 3; ++pass) {
            h.cameras.nextFrame = pristine;
            h.Frame();
            ASSERT_TRUE(h.Capture().Frame());
            const FramePtr held = h.Capture().Frame();
            EXPECT_EQ(cv::norm(held->Full(), pristine, cv::NORM_INF), 0.0) << "pass " << pass;
            EXPECT_EQ(cv::norm(held->Shown(), halfPristine, cv::NORM_INF), 0.0) << "pass " << pass;
            ASSERT_EQ(h.renderer->lastPixels.size(), pictureBytes);
            EXPECT_EQ(h.renderer->lastClearedDepth, c.depth) << "pass " << pass;
        }
        // Some pages choose the mirroring themselves.
        const std::vector<uint8_t> asItCame = Expanded(halfPristine, d.camera.flipImage);
        EXPECT_EQ(h.renderer->lastPixels == asItCame, !c.drawn);
        EXPECT_EQ(h.tool->View().OwnPictures() == 3u, c.drawn) << "frames shown from the view's own copy";
        EXPECT_EQ(memory.Lent() > 0u, c.drawn) << "pictures made in the prepared memory";
        EXPECT_EQ(memory.Missed(), 0u) << "pictures that needed fresh memory";
    }
}

}  // namespace
}  // namespace KST
