/*
 * Tests for CameraCapture, driven through device providers that stand in for real hardware:
 * listing devices, choosing and opening a source, reading and stamping frames, finding a profile's
 * camera, default intrinsics and camera controls. Each capture is built from a DeviceCatalog of
 * providers, a StereoSdk that cannot load, and hooks that supply the clock and report the opened
 * size and the lens tangents into a HookLog. ListCamerasAtStartup has to run before a camera is
 * selected or opened, because it is what fills the device list. CameraCaptureTestAccess reaches
 * private state, and stdout is captured either to check messages or to keep them out of the test
 * output.
 */
#include "capture/camera_capture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "camera_capture_test_access.h"
#include "capture/camera_identity.h"
#include "capture/v4l2_device.h"
#include "common/monotonic_clock.h"
#include "fake_v4l2.h"

namespace KST {

namespace {

// Devices listed as they are given, none of which the kit can set up.
class ListedDevices : public DeviceProvider {
  public:
    explicit ListedDevices(std::vector<DeviceEntry> entries) : entries_(std::move(entries)) {}
    // Appends to the list instead of replacing it, so entries that other providers have already
    // added stay in place.
    void Enumerate(std::vector<DeviceEntry>* out_entries) override {
        out_entries->insert(out_entries->end(), entries_.begin(), entries_.end());
    }

  private:
    std::vector<DeviceEntry> entries_;
};

// The library name does not exist, so the stereo source always reports that its SDK is unavailable
// and never opens.
std::shared_ptr<StereoSdk> MissingSdk() { return std::make_shared<StereoSdk>("libct_no_such_stereo_sdk.so"); }

// Records only the latest report from each hook, plus a call count. A zero width or a zero count
// means the hook was never called.
struct HookLog {
    int32_t openedWidth = 0;
    int32_t openedHeight = 0;
    int32_t intrinsicsCalls = 0;
    FovTangents tangents;
};

// The clock is frozen at `clock`, so any stamp taken without a real frame equals it exactly, for
// example 12.5. The hooks write through `log`, which therefore has to outlive the capture.
CaptureHooks MakeHooks(HookLog* log, double clock = 12.5) {
    CaptureHooks hooks;
    hooks.clock = [clock] { return clock; };
    hooks.cameraOpened = [log](int32_t w, int32_t h) {
        log->openedWidth = w;
        log->openedHeight = h;
    };
    hooks.intrinsicsKnown = [log](const FovTangents& t) {
        ++log->intrinsicsCalls;
        log->tangents = t;
    };
    return hooks;
}

// Builds a capture over the given entries and runs the startup listing, discarding its report.
std::unique_ptr<CameraCapture> CaptureOver(std::vector<DeviceEntry> entries, HookLog* log,
                                           std::shared_ptr<StereoSdk> sdk = MissingSdk()) {
    auto catalog = std::make_shared<DeviceCatalog>();
    catalog->AddProvider(std::make_unique<ListedDevices>(std::move(entries)));
    auto capture = std::make_unique<CameraCapture>(catalog, sdk, MakeHooks(log));
    ::testing::internal::CaptureStdout();
    capture->ListCamerasAtStartup();
    ::testing::internal::GetCapturedStdout();
    return capture;
}

// A selection made before the listing is reset to 0 by it. The count includes an unnamed entry
// even though the name list does not, and a path index beyond the list gives an empty string.
TEST(CameraCapture, StartupListingFillsNamesAndSelectsTheFirst) {
    HookLog log;
    auto catalog = std::make_shared<DeviceCatalog>();
    catalog->AddProvider(std::make_unique<ListedDevices>(std::vector<DeviceEntry>{
        {"Cam A", "usb#vid_1111&pid_2222", nullptr}, {"", "x", nullptr}, {"Cam C", "y", nullptr}}));
    CameraCapture capture(catalog, MissingSdk(), MakeHooks(&log));
    capture.SelectCamera(2);
    ::testing::internal::CaptureStdout();
    capture.ListCamerasAtStartup();
    const std::string report = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(capture.CameraCount(), 3);
    // The name list stops at the first empty name.
    EXPECT_EQ(capture.CameraNames(), std::vector<std::string>{"Cam A"});
    EXPECT_EQ(capture.SelectedCamera(), 0);
    EXPECT_NE(report.find("SETUP: 3 Device(s) found"), std::string::npos);
    EXPECT_EQ(capture.DevicePath(0), "usb#vid_1111&pid_2222");
    EXPECT_EQ(capture.DevicePath(20), "");
}

// Opening an index outside the list returns false and prints nothing. It also leaves the
// four-channel flag as it was and never calls cameraOpened. Both captures share one log, so a zero
// width proves neither of them opened.
TEST(CameraCapture, OpenCameraOutsideTheListFailsSilently) {
    HookLog log;
    auto empty = CaptureOver({}, &log);
    auto capture = CaptureOver({{"Cam", "usb#vid_1", nullptr}}, &log);
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(empty->OpenCamera(false));
    for (int32_t index : {-1, 1, 5}) {
        capture->SelectCamera(index);
        CameraCaptureTestAccess::SetFourChannelSource(capture.get(), true);
        EXPECT_FALSE(capture->OpenCamera(false)) << index;
        EXPECT_TRUE(capture->FourChannelSource()) << "nothing else changes";
    }
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(log.openedWidth, 0);
}

// The name has to match case and spacing exactly. The other four names fall to the webcam source,
// which fails because no provider can set them up.
TEST(CameraCapture, OnlyTheExactNameZedOpensTheStereoSource) {
    HookLog log;
    auto capture = CaptureOver({{"ZED", "a", nullptr},
                                {"zed", "b", nullptr},
                                {"ZED ", "c", nullptr},
                                {"ZED Camera", "d", nullptr},
                                {" ZED", "e", nullptr}},
                               &log);
    ASSERT_EQ(capture->CameraNames().size(), 5u);
    for (int32_t index = 0; index < 5; ++index) {
        capture->SelectCamera(index);
        ::testing::internal::CaptureStdout();
        EXPECT_FALSE(capture->OpenCamera(false));
        const std::string output = ::testing::internal::GetCapturedStdout();
        const bool stereo = index == 0;
        EXPECT_EQ(capture->FourChannelSource(), stereo) << index;
        // The stereo source checks the SDK; the webcam source tries the kit.
        EXPECT_EQ(output.find("ZED SDK is not available") != std::string::npos, stereo) << output;
        EXPECT_EQ(output.find("Can not set up camera " + capture->CameraNames()[index] + ".") != std::string::npos,
                  !stereo)
            << output;
        // No webcam object exists before the first webcam attempt. The object made at index 1
        // survives its failed set-up, so it is still present for every later index.
        EXPECT_EQ(CameraCaptureTestAccess::Webcam(capture.get()) != nullptr, !stereo || index > 0);
    }
}

// With no source open, ReadFrame clears the new-frame flag and stamps FrameTime from the hook
// clock, here 12.5. This holds for both the webcam and the four-channel paths.
TEST(CameraCapture, ReadFrameBeforeAnyOpenStampsTheTime) {
    HookLog log;
    auto capture = CaptureOver({{"Cam", "usb#vid_1", nullptr}}, &log);
    CameraCaptureTestAccess::SetNewFrame(capture.get(), true);
    EXPECT_FALSE(capture->ReadFrame());
    EXPECT_FALSE(capture->NewFrame());
    EXPECT_DOUBLE_EQ(capture->FrameTime(), 12.5);
    CameraCaptureTestAccess::SetFourChannelSource(capture.get(), true);
    EXPECT_FALSE(capture->ReadFrame());
    EXPECT_DOUBLE_EQ(capture->FrameTime(), 12.5);
}

// The identity is searched for as a substring of the lower-cased device paths. When no path
// contains it, the stored index is selected and the identity is rebuilt from that path. When the
// stored index is also outside the list, the selection is still set to it, the call returns false,
// and the name stays the given identity.
TEST(CameraCapture, ProfileCameraIsFoundByIdentityThenByStoredIndex) {
    const std::vector<DeviceEntry> devices = {
        {"Other", "usb#vid_9999&pid_0001&mi_00#{a}", nullptr},
        {"First", R"(\\?\USB#VID_046D&PID_0825&MI_00#6&1#{65e8})", nullptr},
        {"Second", "usb#vid_046d&pid_0825&mi_00#7&2#{65e8}", nullptr},
    };
    struct Case {
        const char* identity;
        int32_t storedId;
        bool found;
        int32_t selected;
        const char* cameraName;
    } cases[] = {
        // Both paths contain the identity: the first listed wins.
        {"046d&pid_0825", 0, true, 1, "046d&pid_0825"},
        {"046d&pid_0825&mi_00#7&2", 0, true, 2, "046d&pid_0825&mi_00#7&2"},
        // Empty identity: the stored index decides, the identity comes from its path.
        {"", 1, true, 1, "046d&pid_0825&mi_00#6&1#"},
        // Upper case never matches lower-cased paths.
        {"046D&PID_0825", 0, true, 0, "9999&pid_0001&mi_00#"},
        {"nomatch", 3, false, 3, "nomatch"},
        {"nomatch", -1, false, -1, "nomatch"},
    };
    for (const Case& c : cases) {
        HookLog log;
        auto capture = CaptureOver(devices, &log);
        EXPECT_EQ(capture->FindProfileCamera(c.identity, c.storedId), c.found) << c.identity;
        EXPECT_EQ(capture->SelectedCamera(), c.selected) << c.identity;
        EXPECT_EQ(capture->CameraName(), c.cameraName) << c.identity;
    }
    HookLog log;
    auto none = CaptureOver({}, &log);
    EXPECT_FALSE(none->FindProfileCamera("", 0));
}

// Worked values: up = cy/fy = 100/400 = 0.25, down = (500-100)/400 = 1.0, left = cx/fx = 600/800 =
// 0.75, right = (1000-600)/800 = 0.5.
TEST(CameraCapture, TangentsComeFromTheCameraMatrix) {
    cv::Mat matrix = (cv::Mat_<double>(3, 3) << 800, 0, 600, 0, 400, 100, 0, 0, 1);
    const FovTangents t = FovTangentsFromCameraMatrix(matrix, 1000, 500);
    EXPECT_FLOAT_EQ(t.upTan, 0.25f);
    EXPECT_FLOAT_EQ(t.downTan, 1.0f);
    EXPECT_FLOAT_EQ(t.leftTan, 0.75f);
    EXPECT_FLOAT_EQ(t.rightTan, 0.5f);
}

// Webcam source over the scripted device.
class WebcamTest : public ::testing::Test {
  protected:
    // Sets up one fake USB node and one scripted V4L2 camera that offers four sizes. A nonzero
    // maxSize_ width first removes every size wider than it. The provider reads the fake sysfs
    // root and /dev through the shared io_.
    void SetUp() override {
        sysfs_.AddUsbNode(0, "Fake Camera", "046d", "0825", "00", "S1", "1-1");
        FakeCameraSetup setup;
        setup.nodePath = "/dev/video0";
        setup.sizes = {{640, 480}, {1280, 720}, {1920, 1080}, {64, 16}};
        if (maxSize_.width != 0) {
            setup.sizes.erase(std::remove_if(setup.sizes.begin(), setup.sizes.end(),
                                             [this](FrameSize s) { return s.width > maxSize_.width; }),
                              setup.sizes.end());
        }
        io_->AddCamera(setup);
        auto catalog = std::make_shared<DeviceCatalog>();
        catalog->AddProvider(std::make_unique<V4l2DeviceProvider>(sysfs_.root(), "/dev", io_));
        capture_ = std::make_unique<CameraCapture>(catalog, MissingSdk(), MakeHooks(&log_));
        ::testing::internal::CaptureStdout();
        capture_->ListCamerasAtStartup();
        ::testing::internal::GetCapturedStdout();
    }

    // Sets the wanted size before opening, because OpenCamera reads it, and discards the messages
    // printed during the open.
    bool Open(int32_t width, int32_t height, bool fromProfile = false) {
        capture_->SetWantedSize(width, height);
        ::testing::internal::CaptureStdout();
        const bool opened = capture_->OpenCamera(fromProfile);
        ::testing::internal::GetCapturedStdout();
        return opened;
    }

    // A zero width leaves the full size list in place. Subclasses set it before calling
    // WebcamTest::SetUp.
    FrameSize maxSize_;
    FakeSysfs sysfs_;
    std::shared_ptr<FakeV4l2Io> io_ = std::make_shared<FakeV4l2Io>();
    HookLog log_;
    std::unique_ptr<CameraCapture> capture_;
};

// With sizes limited to 1280 wide, the device offers 640x480, 1280x720 and 64x16.
class SmallWebcamTest : public WebcamTest {
  protected:
    void SetUp() override {
        maxSize_ = {1280, 720};
        WebcamTest::SetUp();
    }
};

// When the asked size is not offered, the capture opens at the largest offered size, 1280x720, and
// reports that size to the cameraOpened hook.
TEST_F(SmallWebcamTest, AskingMoreThanOfferedOpensAtTheLargestSize) {
    ASSERT_TRUE(Open(1920, 1080));
    EXPECT_FALSE(capture_->FourChannelSource());
    EXPECT_EQ(capture_->ImageWidth(), 1280);
    EXPECT_EQ(capture_->ImageHeight(), 720);
    EXPECT_EQ(log_.openedWidth, 1280);
    EXPECT_EQ(log_.openedHeight, 720);
    EXPECT_TRUE(capture_->IsWebcamSetUp());
}

TEST_F(WebcamTest, ReopeningTheSameDeviceWorksAndFramesArriveTopRowFirst) {
    ASSERT_TRUE(Open(64, 16));
    ASSERT_TRUE(Open(64, 16));
    EXPECT_TRUE(capture_->IsCameraReady());
    std::vector<uint8_t> frame(64 * 16 * 3);
    for (size_t i = 0; i < frame.size(); ++i) {
        // Byte i holds row*10 + channel, so pixel (0,0) is (0,1,2) and pixel (15,63) is
        // (150,151,152). This shows the rows are not flipped and the channel order is kept.
        frame[i] = static_cast<uint8_t>(i / (64 * 3) * 10 + i % 3);  // row number, then channel
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Pushing can fail until the device is streaming, so the push is retried until the five-second
    // deadline.
    while (!io_->PushFrame("/dev/video0", frame) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    bool arrived = false;
    while (!(arrived = capture_->ReadFrame()) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(arrived);
    EXPECT_TRUE(capture_->NewFrame());
    // Stamped when it arrived: somewhat before the (frozen) clock's reading.
    EXPECT_LE(capture_->FrameTime(), 12.5);
    EXPECT_GT(capture_->FrameTime(), 12.5 - 5.0);
    ASSERT_TRUE(capture_->Frame());
    const KST::FramePtr first = capture_->Frame();
    ASSERT_EQ(first->pixels.size(), cv::Size(64, 16));
    ASSERT_EQ(first->pixels.type(), CV_8UC3);
    EXPECT_EQ(first->pixels.at<cv::Vec3b>(0, 0), cv::Vec3b(0, 1, 2));
    EXPECT_EQ(first->pixels.at<cv::Vec3b>(15, 63), cv::Vec3b(150, 151, 152));
    // Nothing new: returns at once, the frame stays.
    EXPECT_FALSE(capture_->ReadFrame());
    EXPECT_EQ(capture_->Frame(), first);
}

// A slow loop must not move a frame in time: the tool matches frames to
// tracking samples by this stamp, and no latency setting could correct an
// error that varies with the loop's pace.
TEST_F(WebcamTest, AFrameReadLateKeepsItsArrivalTime) {
    // Tracking clocks with their own origins (the kst_ runtime's), and the
    // monotonic clock itself (the headset link's and OpenXR's).
    for (const double origin : {1000.0, 0.0}) {
        SCOPED_TRACE(origin);
        HookLog log;
        CaptureHooks hooks = MakeHooks(&log);
        // The stamp is carried over to the tracking clock.
        hooks.clock = [origin] { return KST::MonotonicSeconds() + origin; };
        auto catalog = std::make_shared<DeviceCatalog>();
        catalog->AddProvider(std::make_unique<V4l2DeviceProvider>(sysfs_.root(), "/dev", io_));
        CameraCapture capture(catalog, MissingSdk(), std::move(hooks));
        ::testing::internal::CaptureStdout();
        capture.ListCamerasAtStartup();
        capture.SetWantedSize(64, 16);
        const bool opened = capture.OpenCamera(false);
        ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(opened);

        const std::vector<uint8_t> frame(64 * 16 * 3, 7);
        const double beforePush = KST::MonotonicSeconds() + origin;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!io_->PushFrame("/dev/video0", frame) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Waits on the kit's webcam directly, not on ReadFrame, so that the frame has landed well
        // before ReadFrame runs.
        while (!CameraCaptureTestAccess::Webcam(&capture)->IsFrameNew(0) &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const double landed = KST::MonotonicSeconds() + origin;
        std::this_thread::sleep_for(std::chrono::milliseconds(150));  // a slow pass of the loop
        ASSERT_TRUE(capture.ReadFrame());
        // The stamp lies between the push and the frame landing. It was therefore taken when the
        // frame arrived, not when it was read 150 ms later.
        EXPECT_GE(capture.FrameTime(), beforePush);
        EXPECT_LE(capture.FrameTime(), landed);
    }
}

// The ideal lens is set only when SetIdealLensOnOpen is on and the open does not come from a
// profile. At 1920x1080, fx = fy = 960 with the centre at (960,540) and eight zero coefficients.
// That gives left and right tangents of 960/960 = 1 and up and down tangents of 540/960 = 0.5625.
TEST_F(WebcamTest, DefaultIntrinsicsOnlyWhenAskedAndNotFromAProfile) {
    ASSERT_TRUE(Open(1920, 1080));
    EXPECT_EQ(log_.intrinsicsCalls, 0);
    EXPECT_TRUE(capture_->KnownCamera().cameraMatrix.empty()) << "left unchanged unless asked";

    capture_->SetIdealLensOnOpen(true);
    ASSERT_TRUE(Open(1920, 1080));
    ASSERT_EQ(log_.intrinsicsCalls, 1);
    const cv::Mat expected = (cv::Mat_<double>(3, 3) << 960, 0, 960, 0, 960, 540, 0, 0, 1);
    EXPECT_EQ(cv::norm(capture_->KnownCamera().cameraMatrix, expected), 0.0);
    EXPECT_EQ(capture_->KnownCamera().distCoeffs.rows, 8);
    EXPECT_EQ(cv::countNonZero(capture_->KnownCamera().distCoeffs), 0);
    EXPECT_FLOAT_EQ(log_.tangents.leftTan, 1.0f);
    EXPECT_FLOAT_EQ(log_.tangents.rightTan, 1.0f);
    EXPECT_FLOAT_EQ(log_.tangents.upTan, 0.5625f);
    EXPECT_FLOAT_EQ(log_.tangents.downTan, 0.5625f);

    // Planting a different matrix and then opening from the profile shows that the matrix is kept
    // and the hook is not called a second time.
    CameraCaptureTestAccess::Camera(capture_.get()).cameraMatrix =
        (cv::Mat_<double>(3, 3) << 1000, 0, 950, 0, 1000, 530, 0, 0, 1);
    ASSERT_TRUE(Open(1920, 1080, true));
    EXPECT_EQ(log_.intrinsicsCalls, 1);
    EXPECT_EQ(capture_->KnownCamera().cameraMatrix.at<double>(0, 0), 1000.0);
}

// Controls can be listed and set only while the webcam is open and the source is not four-channel.
// Before the open, and after the flag is set, both calls return false.
TEST_F(WebcamTest, CameraSettingsReachTheRunningWebcamOnly) {
    std::vector<CameraControl> controls;
    EXPECT_FALSE(capture_->ListCameraControls(&controls));
    ASSERT_TRUE(Open(640, 480));
    ASSERT_TRUE(capture_->ListCameraControls(&controls));
    ASSERT_FALSE(controls.empty());
    EXPECT_TRUE(capture_->SetCameraControl(controls[0].id, controls[0].minimum));
    CameraCaptureTestAccess::SetFourChannelSource(capture_.get(), true);
    EXPECT_FALSE(capture_->ListCameraControls(&controls));
    EXPECT_FALSE(capture_->SetCameraControl(controls[0].id, controls[0].maximum));
}

TEST_F(WebcamTest, AFailedSetUpKeepsTheWantedSize) {
    ASSERT_TRUE(Open(640, 480));
    // The old kit object is kept alive and holds the device: the new one cannot set it up.
    capture_->SetWantedSize(1280, 720);
    // Moves the running webcam object out of the capture and keeps it alive until the test ends,
    // so the device stays held.
    auto holder = CameraCaptureTestAccess::TakeWebcam(capture_.get());
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(capture_->OpenWebcam(false));
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("Can not set up camera Fake Camera."), std::string::npos);
    // The wanted size is reported even though the set-up failed. A new webcam object has still
    // replaced the one that was taken out.
    EXPECT_EQ(capture_->ImageWidth(), 1280);
    EXPECT_EQ(capture_->ImageHeight(), 720);
    EXPECT_FALSE(capture_->IsWebcamSetUp());
    EXPECT_NE(CameraCaptureTestAccess::Webcam(capture_.get()), nullptr);
    EXPECT_FALSE(capture_->ReadFrame());
}

}  // namespace

}  // namespace KST
