// The tool on a scripted V4L2 camera that offers motion JPEG, YUYV and NV12
// at several rates and has autofocus and automatic exposure: the mode it
// streams in, focus and exposure held once the intrinsic calibration starts
// and stored in the profile, and a camera whose focus moved since warned of.
#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <algorithm>
#include <fstream>

#include "capture/v4l2_device.h"
#include "fake_v4l2.h"
#include "platform/message_dialog.h"
#include "profile/camera_profile.h"
#include "temp_folder.h"
#include "tool_fakes.h"

namespace KST {
namespace {

using testing::ToolHarness;

// This is the device node at which the fake V4L2 camera is registered and its controls and
// streaming mode are looked up.
const char kNode[] = "/dev/video0";

// The frame interval is 1/fps, so Mode(..., 60) has the interval 1/60. Streaming modes are
// compared against modes built here.
VideoMode Mode(int32_t width, int32_t height, uint32_t fourcc, uint32_t fps) {
    VideoMode mode;
    mode.size = FrameSize{width, height};
    mode.fourcc = fourcc;
    mode.intervalNumerator = 1;
    mode.intervalDenominator = fps;
    return mode;
}

// Each test gets a scene folder holding the shipped board settings, a fake sysfs with one USB
// camera, and a fake V4L2 I/O offering five modes with focus and exposure controls.
class CameraModesFlow : public ::testing::Test {
  protected:
    void SetUp() override {
        KstPlatform::SetMessageDialogHook(
            [](const std::string&, const std::string&) { return KstPlatform::MessageDialogResult::kOk; });
        std::ofstream(folder_.File("in_VID5.xml")) << testing::kBoardSettings;
        // The identity fields given here are what a profile's camera name must match (see the
        // focus test below).
        sysfs_.AddUsbNode(0, "Fake Webcam", "046d", "085c", "00", "S1", "1-1");
        FakeCameraSetup setup;
        setup.nodePath = kNode;
        // There are two sizes. 1920 x 1080 comes as MJPEG at 30 and 60 fps and YUYV at 5 fps; 1280
        // x 720 comes as NV12 at 60 fps and YUYV at 10 fps.
        setup.modes = {Mode(1920, 1080, V4L2_PIX_FMT_MJPEG, 30), Mode(1920, 1080, V4L2_PIX_FMT_MJPEG, 60),
                       Mode(1920, 1080, V4L2_PIX_FMT_YUYV, 5), Mode(1280, 720, V4L2_PIX_FMT_NV12, 60),
                       Mode(1280, 720, V4L2_PIX_FMT_YUYV, 10)};
        setup.focusAndExposure = true;
        io_->AddCamera(setup);
    }
    void TearDown() override { KstPlatform::SetMessageDialogHook(nullptr); }

    // The factory ignores the list it is passed and builds a catalog whose only provider reads the
    // fake sysfs and /dev through io_. The lambda captures this, so the fixture must outlive every
    // harness that uses it.
    DeviceCatalogFactory Catalog() {
        return [this](const std::vector<std::string>&) {
            auto catalog = std::make_shared<DeviceCatalog>();
            catalog->AddProvider(std::make_unique<V4l2DeviceProvider>(sysfs_.root(), "/dev", io_));
            return catalog;
        };
    }

    // Start → camera → identity → image size (at `width` × `height`) → camera settings.
    void WalkToCameraSettings(ToolHarness& h, int32_t width, int32_t height) const {
        h.Data().sceneFilePath = folder_.File("Scene.xml");
        h.Frame("Calibrate Camera");
        h.Frame("Next");
        h.Frame("Next");
        ASSERT_EQ(h.Data().panel.panelPage, kPageImageSize);
        h.Capture().SetWantedSize(width, height);
        h.Frame("Next");
        h.Frame();
        ASSERT_EQ(h.Data().panel.panelPage, kPageCameraSettings);
    }

    KST::testing::TempFolder folder_{"ct_modes_flow"};
    FakeSysfs sysfs_;
    std::shared_ptr<FakeV4l2Io> io_ = std::make_shared<FakeV4l2Io>();
};

TEST_F(CameraModesFlow, StreamsTheFastestModeAndHoldsFocusAndExposureForTheCalibration) {
    ToolHarness h(nullptr, Catalog());
    ASSERT_EQ(h.Start(), 0);
    ASSERT_NO_FATAL_FAILURE(WalkToCameraSettings(h, 1920, 1080));
    // At 1920 x 1080 the choices are 30, 60 and 5 fps, so the 60 fps MJPEG mode is the one
    // streamed.
    EXPECT_EQ(io_->StreamingMode(kNode), Mode(1920, 1080, V4L2_PIX_FMT_MJPEG, 60));
    // All five modes are listed, not just the ones at the chosen size.
    EXPECT_EQ(h.Capture().CameraModes().size(), 5u);
    EXPECT_TRUE(h.Ui().Shows("Camera mode: 1920 x 1080 MJPG 60 fps"));

    // Nothing is held before the calibration starts.
    EXPECT_EQ(io_->ControlValue(kNode, V4L2_CID_FOCUS_AUTO), 1);
    h.Frame("Next");
    h.Frame("Next");  // board set-up
    ASSERT_EQ(h.Data().panel.panelPage, kPageIntrinsicIntro);
    h.Frame("Start Intrinsic Calibration");
    ASSERT_EQ(h.Data().panel.panelPage, kPageIntrinsicSampling);
    // After the start, autofocus is off and exposure is manual.
    EXPECT_EQ(io_->ControlValue(kNode, V4L2_CID_FOCUS_AUTO), 0);
    EXPECT_EQ(io_->ControlValue(kNode, V4L2_CID_EXPOSURE_AUTO), V4L2_EXPOSURE_MANUAL);
    h.Frame();
    // The 35 and 166 shown are the fake camera's focus and exposure at the time of the hold. The
    // same values are expected back from the saved profile below.
    EXPECT_TRUE(h.Ui().Shows("Autofocus is off, focus held at 35, automatic exposure is off, exposure held at 166."));

    // The profile stores them after its other keys.
    h.tool->SetKnownCamera(1920, 1080, (cv::Mat_<double>(3, 3) << 1400, 0, 960, 0, 1400, 540, 0, 0, 1),
                           cv::Mat::zeros(5, 1, CV_64F));
    const std::string path = folder_.File("held.xml");
    ASSERT_TRUE(h.tool->SaveCameraProfile(path));
    CameraProfile saved;
    std::string error;
    ASSERT_TRUE(ReadCameraProfile(path, false, &saved, &error)) << error;
    EXPECT_TRUE(saved.hasLensFocus);
    EXPECT_EQ(saved.lensFocus, 35);
    EXPECT_TRUE(saved.hasLensExposure);
    EXPECT_EQ(saved.lensExposure, 166);
    std::ifstream file(path);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The focus key comes after chromaKeySpillRange, the last of the profile's base keys.
    EXPECT_LT(text.find("chromaKeySpillRange"), text.find("<lens_focus>35</lens_focus>"));
}

// The profile's camera name matches the fake camera's identity, so loading it opens that camera.
// The profile stores focus 80 while the camera reports 35.
TEST_F(CameraModesFlow, ACameraFocusedElsewhereThanItsProfileIsWarnedOfAndCanBeSetBack) {
    CameraProfile profile;
    profile.cameraName = "046d&pid_085c&mi_00";
    profile.camera.imageWidth = 1920;
    profile.camera.imageHeight = 1080;
    profile.camera.cameraMatrix = (cv::Mat_<double>(3, 3) << 1400, 0, 960, 0, 1400, 540, 0, 0, 1);
    profile.camera.distCoeffs = cv::Mat::zeros(5, 1, CV_64F);
    profile.hasLensFocus = true;
    profile.lensFocus = 80;
    const std::string path = folder_.File("focus80.xml");
    ASSERT_TRUE(WriteCameraProfile(path, profile, false));

    // The camera's autofocus left it at 35.
    {
        ToolHarness h(nullptr, Catalog());
        ASSERT_EQ(h.Start(), 0);
        h.chooser->openPath = path;
        h.Frame("Load Camera file");
        // One pass is run after the load request before the loaded-profile page is checked.
        h.Frame();
        ASSERT_EQ(h.Data().panel.panelPage, kPageLoadedProfile);
        h.Frame();
        const std::string warning =
            "The camera's focus is 35, the profile was calibrated at focus 80: at another focus the lens has another "
            "focal length and distortion.";
        EXPECT_TRUE(h.Ui().Shows(warning));
        // The button turns autofocus off and writes the stored 80 to the absolute focus control.
        // On the next pass the focus matches and the warning is gone.
        h.Frame("Set the Stored Focus");
        EXPECT_EQ(io_->ControlValue(kNode, V4L2_CID_FOCUS_AUTO), 0);
        EXPECT_EQ(io_->ControlValue(kNode, V4L2_CID_FOCUS_ABSOLUTE), 80);
        h.Frame();
        EXPECT_FALSE(h.Ui().Shows(warning));
    }

    // A profile that names no focus (an older one) warns of nothing.
    profile.hasLensFocus = false;
    // The same file is rewritten without the focus key.
    ASSERT_TRUE(WriteCameraProfile(path, profile, false));
    ToolHarness older(nullptr, Catalog());
    ASSERT_EQ(older.Start(), 0);
    older.chooser->openPath = path;
    older.Frame("Load Camera file");
    older.Frame();
    ASSERT_EQ(older.Data().panel.panelPage, kPageLoadedProfile);
    older.Frame();
    // The page is still drawn, as the Chroma Key widget shows, but it has no button for setting
    // the focus.
    EXPECT_TRUE(older.Ui().HasWidget("Chroma Key"));
    EXPECT_FALSE(older.Ui().HasWidget("Set the Stored Focus"));
}

TEST_F(CameraModesFlow, ASmallerSizeStreamsInTheCheapestFormatOfItsFastestRate) {
    ToolHarness h(nullptr, Catalog());
    ASSERT_EQ(h.Start(), 0);
    ASSERT_NO_FATAL_FAILURE(WalkToCameraSettings(h, 1280, 720));
    // At 1280 x 720 only NV12 offers 60 fps, beating YUYV at 10 fps, so NV12 60 is streamed.
    EXPECT_EQ(io_->StreamingMode(kNode), Mode(1280, 720, V4L2_PIX_FMT_NV12, 60));
    EXPECT_TRUE(h.Ui().Shows("Camera mode: 1280 x 720 NV12 60 fps"));
}

// Once the camera has been opened the image-size page lists the sizes it
// offers with their formats and rates; choosing one fills the size the camera
// is opened at; a typed size stays possible.
TEST_F(CameraModesFlow, TheImageSizePageListsTheCamerasSizesAndRates) {
    ToolHarness h(nullptr, Catalog());
    ASSERT_EQ(h.Start(), 0);
    ASSERT_NO_FATAL_FAILURE(WalkToCameraSettings(h, 1920, 1080));
    h.Frame("Back");
    ASSERT_EQ(h.Data().panel.panelPage, kPageImageSize);
    h.Frame();
    // Each entry gives a size followed by its formats and rates. These strings are also the widget
    // labels pressed below.
    const std::string large = "1920 x 1080: MJPG 30 fps, MJPG 60 fps, YUYV 5 fps";
    const std::string small = "1280 x 720: YUYV 10 fps, NV12 60 fps";
    ASSERT_TRUE(h.Ui().HasWidget(large));
    EXPECT_TRUE(h.Ui().HasWidget(small));
    const std::vector<std::string>& widgets = h.Ui().Widgets();
    EXPECT_LT(std::find(widgets.begin(), widgets.end(), large), std::find(widgets.begin(), widgets.end(), small))
        << "the largest size first";

    // Pressing the smaller entry fills the wanted size with 1280 x 720. The mode actually streamed
    // is chosen only after Next.
    h.Ui().Press(small);
    h.Frame();
    EXPECT_EQ(h.Capture().ImageWidth(), 1280);
    EXPECT_EQ(h.Capture().ImageHeight(), 720);
    h.Frame("Next");
    h.Frame();
    ASSERT_EQ(h.Data().panel.panelPage, kPageCameraSettings);
    EXPECT_EQ(io_->StreamingMode(kNode), Mode(1280, 720, V4L2_PIX_FMT_NV12, 60));

    h.Frame("Back");
    ASSERT_EQ(h.Data().panel.panelPage, kPageImageSize);
    // Typing a size still works after a listed entry was chosen, and it leads back to the 60 fps
    // MJPEG mode at 1920 x 1080.
    h.Ui().SetValue("Camera Image Width", 1920);
    h.Ui().SetValue("Camera Image Height", 1080);
    h.Frame();
    h.Frame("Next");
    h.Frame();
    ASSERT_EQ(h.Data().panel.panelPage, kPageCameraSettings);
    EXPECT_EQ(io_->StreamingMode(kNode), Mode(1920, 1080, V4L2_PIX_FMT_MJPEG, 60));
}

}  // namespace
}  // namespace KST
