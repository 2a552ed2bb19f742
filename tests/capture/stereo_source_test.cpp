/*
 * Tests how CameraCapture opens a stereo camera through StereoSdk. The tests steer what the SDK
 * reports with the CT_STEREO_SDK_VERSION, CT_STEREO_SDK_CAMERA and CT_STEREO_SDK_FIRMWARE
 * environment variables. The fixture lists two fixed entries with stdout captured, then selects
 * index 1, so each test starts with that entry chosen and nothing open. Its Open helper sets the
 * wanted size, calls OpenCamera, and can hand back the printed text for message checks. The free
 * tests cover the version check against a library that cannot be loaded, the choice of resolution
 * class from a size, and the mapping of SDK matrix types to OpenCV types.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>

#include "camera_capture_test_access.h"
#include "capture/camera_capture.h"
#include "capture/stereo_sdk.h"

namespace KST {

namespace {

// Supplies two fixed entries with no factory, so the catalog fills without any hardware. Index 1
// is the entry SetUp selects.
class ListedDevices : public DeviceProvider {
  public:
    void Enumerate(std::vector<DeviceEntry>* out_entries) override {
        out_entries->push_back({"Webcam", "usb#vid_1111&pid_2222", nullptr});
        out_entries->push_back({"ZED", "usb#vid_2b03&pid_f582&mi_00#1", nullptr});
    }
};

// Environment of the stand-in SDK, restored after each test.
class StereoSourceTest : public ::testing::Test {
  protected:
    // Clears the three variables first, so a value left in the process environment cannot change
    // the version, camera or firmware the SDK reports.
    void SetUp() override {
        unsetenv("CT_STEREO_SDK_VERSION");
        unsetenv("CT_STEREO_SDK_CAMERA");
        unsetenv("CT_STEREO_SDK_FIRMWARE");
        auto catalog = std::make_shared<DeviceCatalog>();
        catalog->AddProvider(std::make_unique<ListedDevices>());
        CaptureHooks hooks;
        // A fixed clock makes FrameTime predictable; the frame test expects exactly 3.0.
        hooks.clock = [] { return 3.0; };
        // Records the size the capture reports as opened. It stays {0, 0} when no open succeeds,
        // which the firmware case checks.
        hooks.cameraOpened = [this](int32_t w, int32_t h) { opened_ = {w, h}; };
        // Counts intrinsics reports, so a test can tell that a failed open sends none and a good
        // one sends exactly one.
        hooks.intrinsicsKnown = [this](const FovTangents& t) {
            ++intrinsicsCalls_;
            tangents_ = t;
        };
        capture_ = std::make_unique<CameraCapture>(catalog, std::make_shared<StereoSdk>(), hooks);
        ::testing::internal::CaptureStdout();
        // Listing fills the catalog before SelectCamera picks index 1. Its printout is captured
        // only to keep it out of the test log.
        capture_->ListCamerasAtStartup();
        ::testing::internal::GetCapturedStdout();
        capture_->SelectCamera(1);
    }
    void TearDown() override {
        // Releases the capture, and with it any open camera, before the variables are cleared.
        capture_.reset();
        unsetenv("CT_STEREO_SDK_VERSION");
        unsetenv("CT_STEREO_SDK_CAMERA");
        unsetenv("CT_STEREO_SDK_FIRMWARE");
    }

    // Sets the wanted size, then opens with stdout captured. The text is copied to out_output only
    // when a pointer is given.
    bool Open(int32_t width, int32_t height, std::string* out_output = nullptr) {
        capture_->SetWantedSize(width, height);
        ::testing::internal::CaptureStdout();
        const bool opened = capture_->OpenCamera(false);
        const std::string output = ::testing::internal::GetCapturedStdout();
        if (out_output != nullptr) {
            *out_output = output;
        }
        return opened;
    }

    std::unique_ptr<CameraCapture> capture_;
    std::pair<int32_t, int32_t> opened_{0, 0};
    int32_t intrinsicsCalls_ = 0;
    FovTangents tangents_;
};

// Only 2.3.x with patch 1 or later passes. 2.3.0 is below the patch floor, while 2.4.0, 3.0.0 and
// 2.2.5 differ in minor or major version and fail either way.
TEST_F(StereoSourceTest, AcceptsSdk23WithPatch1OrLater) {
    struct Case {
        const char* version;
        bool accepted;
    } cases[] = {{"2.3.1", true},  {"2.3.7", true},  {"2.3.0", false},
                 {"2.4.0", false}, {"3.0.0", false}, {"2.2.5", false}};
    for (const Case& c : cases) {
        setenv("CT_STEREO_SDK_VERSION", c.version, 1);
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(capture_->CheckZedSdkVersion(), c.accepted) << c.version;
        const std::string output = ::testing::internal::GetCapturedStdout();
        const std::string expected =
            c.accepted ? "Compatible ZED SDK (" + std::string(c.version) + ") found. The required version is (2.3.1)"
                       : "The current installed ZED SDK (" + std::string(c.version) +
                             ") is incompatible with the required version (2.3.1)";
        // Each verdict prints its own message, naming the found version against the required
        // 2.3.1. The check searches for a substring because other output may surround it.
        EXPECT_NE(output.find(expected), std::string::npos) << output;
    }
    // A refused SDK fails the open and the panel asks for 2.3.
    setenv("CT_STEREO_SDK_VERSION", "2.4.0", 1);
    EXPECT_FALSE(Open(1920, 1080));
    EXPECT_FALSE(capture_->ZedSdkReady());
    // After a refused version the source is still reported as four-channel, but the SDK is not
    // ready and no StereoCamera object was created.
    EXPECT_TRUE(capture_->FourChannelSource());
    EXPECT_EQ(CameraCaptureTestAccess::Stereo(capture_.get()), nullptr);
}

// A library name that cannot be loaded makes both the free version check and a StereoCamera built
// on that library fail.
TEST(StereoSdkCheck, AMissingLibraryIsReportedAndRefused) {
    StereoSdk sdk("libct_no_such_stereo_sdk.so");
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(CheckZedSdkVersion(&sdk));
    EXPECT_NE(::testing::internal::GetCapturedStdout().find(
                  "ZED SDK is not available (or having an old version installed). Requires ZED SDK (2.3.1)"),
              std::string::npos);
    // Every later call fails cleanly instead of calling into nothing.
    StereoCamera camera(std::make_shared<StereoSdk>("libct_no_such_stereo_sdk.so"));
    EXPECT_FALSE(camera.IsOpened());
    // With no library loaded, Grab returns a non-zero code instead of succeeding.
    EXPECT_NE(camera.Grab(), 0);
}

// 2208x1242 maps to 0, 1920x1080 to 1, 1600x900 to 2 and 1280x700 to 3, and 4000x3000 also maps to
// 0. 2208x1080 falls to 1, so the height counts as well as the width.
TEST(StereoSdkCheck, ResolutionClassFollowsTheWantedSize) {
    struct Case {
        int32_t width, height, resolutionClass;
    } cases[] = {{1920, 1080, 1}, {2208, 1242, 0}, {2208, 1080, 1}, {1600, 900, 2}, {1280, 700, 3}, {4000, 3000, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(ZedResolutionClass(c.width, c.height), c.resolutionClass) << c.width << "x" << c.height;
    }
}

TEST(StereoSdkCheck, MatrixTypesMapToOpenCvTypes) {
    // Types 0 to 7 map to float and then byte matrices of one to four channels. 8 and -1 are out
    // of range and give -1.
    const int expected[] = {CV_32FC1, CV_32FC2, CV_32FC3, CV_32FC4, CV_8UC1, CV_8UC2, CV_8UC3, CV_8UC4};
    for (int32_t type = 0; type < 8; ++type) {
        EXPECT_EQ(OpenCvTypeFromStereoMatType(type), expected[type]);
    }
    EXPECT_EQ(OpenCvTypeFromStereoMatType(8), -1);
    EXPECT_EQ(OpenCvTypeFromStereoMatType(-1), -1);
}

// Opens at 1920x1080 and checks that the capture uses the SDK's intrinsics, scaled to the opened
// size, in place of the profile's.
TEST_F(StereoSourceTest, OpensWithFactoryIntrinsicsAndViewsTheSdkImage) {
    // A profile's intrinsics are replaced by the factory values.
    CameraCaptureTestAccess::Camera(capture_.get()).cameraMatrix = cv::Mat::eye(3, 3, CV_64F) * 5;
    ASSERT_TRUE(Open(1920, 1080));
    EXPECT_TRUE(capture_->ZedSdkReady());
    EXPECT_TRUE(capture_->FourChannelSource());
    EXPECT_EQ(capture_->ImageWidth(), 1920);
    EXPECT_EQ(capture_->ImageHeight(), 1080);
    EXPECT_FALSE(capture_->Frame()) << "no frame before the first grab";
    EXPECT_EQ(opened_, std::make_pair(1920, 1080));
    // The default world's lens (1280 × 720, f 1000, centre 641.5, 359) at 1920 × 1080.
    EXPECT_NEAR(capture_->KnownCamera().cameraMatrix.at<double>(0, 0), 1500.0, 1e-3);
    EXPECT_NEAR(capture_->KnownCamera().cameraMatrix.at<double>(1, 1), 1500.0, 1e-3);
    // The scale is 1920 / 1280 = 1.5, so f 1000 becomes 1500. The expected centres match scaling
    // pixel centres as (c + 0.5) × 1.5 − 0.5: (641.5 + 0.5) × 1.5 − 0.5 = 962.5 and (359 + 0.5) ×
    // 1.5 − 0.5 = 538.75.
    EXPECT_NEAR(capture_->KnownCamera().cameraMatrix.at<double>(0, 2), 962.5, 1e-3);
    EXPECT_NEAR(capture_->KnownCamera().cameraMatrix.at<double>(1, 2), 538.75, 1e-3);
    // Eight distortion rows are kept: the checked rows carry the lens values, and row 5 is zero.
    ASSERT_EQ(capture_->KnownCamera().distCoeffs.rows, 8);
    EXPECT_NEAR(capture_->KnownCamera().distCoeffs.at<double>(0, 0), -0.08, 1e-6);
    EXPECT_NEAR(capture_->KnownCamera().distCoeffs.at<double>(3, 0), -0.0003, 1e-9);
    EXPECT_EQ(capture_->KnownCamera().distCoeffs.at<double>(5, 0), 0.0);
    EXPECT_EQ(intrinsicsCalls_, 1);
    // The tangents follow from the scaled matrix: left is cx / fx = 962.5 / 1500 ≈ 0.642, and down
    // is (1080 − 538.75) / 1500 ≈ 0.361.
    EXPECT_NEAR(tangents_.leftTan, 962.5 / 1500.0, 1e-5);
    EXPECT_NEAR(tangents_.downTan, (1080 - 538.75) / 1500.0, 1e-5);

    // Each grab is copied out of the SDK's image, which the next grab rewrites,
    // into a frame of its own: the world's board, opaque.
    EXPECT_TRUE(capture_->ReadFrame());
    EXPECT_DOUBLE_EQ(capture_->FrameTime(), 3.0);
    const KST::FramePtr first = capture_->Frame();
    ASSERT_TRUE(first);
    ASSERT_EQ(first->pixels.type(), CV_8UC4);
    EXPECT_EQ(first->pixels.cols, 1920);
    EXPECT_NE(first->pixels.data, CameraCaptureTestAccess::StereoSdkImage(capture_.get())->GetPtr(CT_STEREO_MEM_CPU));
    // Alpha is 255 at the corner. A deviation above 40 in the central region shows the patterned
    // board, not a flat fill.
    EXPECT_EQ(first->pixels.at<cv::Vec4b>(0, 0)[3], 255);
    cv::Scalar mean, deviation;
    cv::meanStdDev(first->pixels(cv::Rect(760, 440, 400, 200)), mean, deviation);
    EXPECT_GT(deviation[0], 40.0);
    const cv::Mat kept = first->pixels.clone();
    // Flipping a byte mimics the SDK rewriting its image. The comparison with the clone below then
    // shows the held frame owns its pixels.
    CameraCaptureTestAccess::StereoSdkImage(capture_.get())->GetPtr(CT_STEREO_MEM_CPU)[0] ^=
        0xFF;  // the SDK reuses its image
    EXPECT_TRUE(capture_->ReadFrame());
    EXPECT_NE(capture_->Frame(), first);
    // The next grab yields a new frame object with a higher sequence number.
    EXPECT_GT(capture_->Frame()->sequence, first->sequence);
    EXPECT_EQ(cv::norm(first->pixels, kept, cv::NORM_INF), 0.0) << "a held frame changed under its reader";
}

// Asking for 320x240 still opens at 672x376, and both the reported size and the opened hook take
// the delivered size.
TEST_F(StereoSourceTest, DeliveredSizeWinsOverTheWantedOne) {
    ASSERT_TRUE(Open(320, 240));
    EXPECT_EQ(capture_->ImageWidth(), 672);
    EXPECT_EQ(capture_->ImageHeight(), 376);
    EXPECT_EQ(opened_, std::make_pair(672, 376));
    // A reopen closes and reuses the same camera object.
    StereoCamera* camera = CameraCaptureTestAccess::Stereo(capture_.get());
    // Reopening at 2208x1242 keeps the same StereoCamera pointer, and the next frame is 2208 wide.
    ASSERT_TRUE(Open(2208, 1242));
    EXPECT_EQ(CameraCaptureTestAccess::Stereo(capture_.get()), camera);
    EXPECT_TRUE(capture_->ReadFrame());
    EXPECT_EQ(capture_->Frame()->pixels.cols, 2208);
    EXPECT_TRUE(capture_->IsCameraReady());
}

// An absent camera fails the open, while the SDK stays ready and no firmware message is printed. A
// firmware value of 0 fails with the firmware error. Neither failure calls the opened or
// intrinsics hooks.
TEST_F(StereoSourceTest, AbsentCameraAndBadFirmwareFail) {
    setenv("CT_STEREO_SDK_CAMERA", "absent", 1);
    std::string output;
    EXPECT_FALSE(Open(1280, 720, &output));
    EXPECT_TRUE(capture_->ZedSdkReady());
    EXPECT_EQ(output.find("firmware"), std::string::npos);
    EXPECT_FALSE(capture_->ReadFrame());
    EXPECT_FALSE(capture_->IsCameraReady());

    unsetenv("CT_STEREO_SDK_CAMERA");
    setenv("CT_STEREO_SDK_FIRMWARE", "0", 1);
    EXPECT_FALSE(Open(1280, 720, &output));
    EXPECT_NE(output.find("ZED camera firmware error."), std::string::npos);
    EXPECT_EQ(intrinsicsCalls_, 0);
    EXPECT_EQ(opened_, std::make_pair(0, 0));
}

}  // namespace

}  // namespace KST
