/*
 * Exercises CaptureKit against an in-memory V4L2 driver. Each test starts from a fake sysfs entry
 * and a fake camera at one node path, both registered through a V4l2DeviceProvider in a
 * DeviceCatalog, so device index 0 resolves to that node. The test thread pushes frames into
 * whatever buffers the kit's capture thread has queued, and the capture thread dequeues them on
 * its own schedule. For that reason most checks poll with WaitFor instead of assuming timing. The
 * fake's counters (opens, open handles, streaming, queued buffers, control values) show what the
 * kit did to the device behind its API.
 */
#include "capture/capture_kit.h"

#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "capture/v4l2_device.h"
#include "fake_v4l2.h"

namespace KST {

namespace {

// The same path is given to the fake camera and to every PushFrame; a path the fake does not know
// makes its map lookup throw.
const char kNode[] = "/dev/video0";

// A top-first BGR frame whose every byte tells where it came from.
std::vector<uint8_t> MakeFrame(int32_t width, int32_t height, uint8_t seed) {
    std::vector<uint8_t> frame(static_cast<size_t>(width) * height * 3);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            uint8_t* pixel = &frame[(static_cast<size_t>(y) * width + x) * 3];
            pixel[0] = static_cast<uint8_t>(y + seed);    // blue
            pixel[1] = static_cast<uint8_t>(x);           // green
            pixel[2] = static_cast<uint8_t>(200 + seed);  // red
        }
    }
    return frame;
}

// Polls every 2 ms for at most five seconds. It returns false on timeout so that the ASSERT_TRUE
// around it fails the test instead of hanging it.
bool WaitFor(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

class CaptureKitTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The 32x8 size is the one most tests stream at, which keeps each frame to 768 bytes. The
        // refresh must follow the provider's registration so that index 0 exists before any kit is
        // built.
        sysfs_.AddUsbNode(0, "Fake Camera", "046d", "0825", "00", "S1", "1-1");
        FakeCameraSetup setup;
        setup.nodePath = kNode;
        setup.sizes = {{640, 480}, {1280, 720}, {32, 8}};
        io_->AddCamera(setup);
        catalog_->AddProvider(std::make_unique<V4l2DeviceProvider>(sysfs_.root(), "/dev", io_));
        catalog_->Refresh();
    }

    // Sets device 0 up in callback mode, as the tool does.
    std::unique_ptr<CaptureKit> OpenKit(int32_t width, int32_t height) {
        auto kit = std::make_unique<CaptureKit>(catalog_);
        kit->setUseCallback(true);
        kit->SetupDevice(0, width, height);
        return kit;
    }

    // Pushes a frame once the device has a buffer queued, then waits until the kit has it.
    void Deliver(CaptureKit& kit, const std::vector<uint8_t>& frame) {
        ASSERT_TRUE(WaitFor([&] { return io_->PushFrame(kNode, frame); }));
        ASSERT_TRUE(WaitFor([&] { return kit.IsFrameNew(0); }));
    }

    FakeSysfs sysfs_;
    // The fake is shared with the provider, so the kit's calls and the test's checks see the same
    // devices.
    std::shared_ptr<FakeV4l2Io> io_ = std::make_shared<FakeV4l2Io>();
    std::shared_ptr<DeviceCatalog> catalog_ = std::make_shared<DeviceCatalog>();
};

TEST_F(CaptureKitTest, NegotiatesTheWantedOrClosestOfferedSize) {
    struct Case {
        int32_t wantedWidth, wantedHeight, width, height;
    } cases[] = {{1920, 1080, 1280, 720}, {640, 480, 640, 480}, {1280, 720, 1280, 720}, {320, 240, 32, 8}};
    for (const Case& c : cases) {
        auto kit = OpenKit(c.wantedWidth, c.wantedHeight);
        ASSERT_TRUE(kit->IsDeviceSetup(0)) << c.wantedWidth;
        EXPECT_EQ(kit->GetWidth(0), c.width);
        EXPECT_EQ(kit->GetHeight(0), c.height);
    }
}

// A driver stamps a frame when it comes in; the capture thread may dequeue it
// much later. The frame keeps the driver's stamp, and one without a monotonic
// stamp gets the moment it was handed over.
TEST_F(CaptureKitTest, AFrameKeepsTheDriversStampOfWhenItLanded) {
    auto kit = OpenKit(32, 8);
    ASSERT_TRUE(kit->IsDeviceSetup(0));
    const std::vector<uint8_t> frame = MakeFrame(32, 8, 0);
    std::vector<uint8_t> copy(frame.size());
    using Clock = SampleGrabberCallback::Clock;
    // The stamp lies 250 ms in the past, so it cannot match the dequeue moment by chance. The fake
    // hands these microseconds back as the buffer's monotonic timestamp, and the kit must return
    // exactly that value.
    const Clock::time_point stamped = Clock::now() - std::chrono::milliseconds(250);
    const int64_t micros = std::chrono::duration_cast<std::chrono::microseconds>(stamped.time_since_epoch()).count();
    ASSERT_TRUE(WaitFor([&] { return io_->PushFrame(kNode, frame, 0, micros); }));
    ASSERT_TRUE(WaitFor([&] { return kit->IsFrameNew(0); }));
    Clock::time_point arrival;
    ASSERT_TRUE(kit->GetPixels(0, copy.data(), false, true, &arrival));
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::microseconds>(arrival.time_since_epoch()).count(), micros);

    // Deliver pushes without a stamp, so the arrival must fall between this moment and the read.
    const Clock::time_point before = Clock::now();
    Deliver(*kit, frame);
    ASSERT_TRUE(kit->GetPixels(0, copy.data(), false, true, &arrival));
    EXPECT_GE(arrival, before);
    EXPECT_LE(arrival, Clock::now());
}

TEST_F(CaptureKitTest, DeliversTopRowFirstBlueGreenRedAndHonoursTheCopyOptions) {
    auto kit = OpenKit(32, 8);
    ASSERT_TRUE(kit->IsDeviceSetup(0));
    EXPECT_FALSE(kit->IsFrameNew(0));
    const std::vector<uint8_t> frame = MakeFrame(32, 8, 0);
    std::vector<uint8_t> copy(frame.size());

    Deliver(*kit, frame);
    // The arguments are no channel swap and top-row-first flipping. Reading the frame clears its
    // newness, which the next line checks.
    ASSERT_TRUE(kit->GetPixels(0, copy.data(), false, true));
    EXPECT_EQ(copy, frame);
    EXPECT_FALSE(kit->IsFrameNew(0));

    // Without flipping, the buffer's own bottom-first order shows.
    Deliver(*kit, frame);
    ASSERT_TRUE(kit->GetPixels(0, copy.data(), false, false));
    // Unflipped, the copy starts with the frame's last row (row 7, offset 7 × 32 × 3), and its
    // last pixel is pixel 31 of the frame's first row.
    EXPECT_EQ(copy[0], frame[7 * 32 * 3]);
    EXPECT_EQ(copy[copy.size() - 3], frame[31 * 3]);

    // Swapping gives red, green, blue.
    Deliver(*kit, frame);
    ASSERT_TRUE(kit->GetPixels(0, copy.data(), true, true));
    for (size_t i = 0; i < frame.size(); i += 3) {
        ASSERT_EQ(copy[i], frame[i + 2]);
        ASSERT_EQ(copy[i + 1], frame[i + 1]);
        ASSERT_EQ(copy[i + 2], frame[i]);
    }
}

TEST_F(CaptureKitTest, TheNewestUnreadFrameWinsAndWrongSizesAreDropped) {
    auto kit = OpenKit(32, 8);
    const std::vector<uint8_t> first = MakeFrame(32, 8, 1);
    const std::vector<uint8_t> second = MakeFrame(32, 8, 2);
    Deliver(*kit, first);
    // The second frame arrives while the first is unread: it replaces it, so
    // the reader sees the world as recent as the camera can show it.
    ASSERT_TRUE(io_->PushFrame(kNode, second));
    // All buffers back in the queue means the capture thread has taken the second frame and
    // returned its buffer, so the kit has already seen it.
    ASSERT_TRUE(WaitFor([&] { return io_->AllBuffersQueued(kNode); }));
    std::vector<uint8_t> copy(first.size());
    ASSERT_TRUE(kit->GetPixels(0, copy.data(), false, true));
    EXPECT_EQ(copy, second);
    // Two frames arrived and one was overwritten unread, which counts as one drop.
    EXPECT_EQ(kit->FrameCounts(0).arrived, 2u);
    EXPECT_EQ(kit->FrameCounts(0).dropped, 1u);

    // A sample whose size is not width × height × 3 is refused with a message.
    ::testing::internal::CaptureStdout();
    // The fake copies the full frame but reports 765 used bytes instead of 768.
    ASSERT_TRUE(io_->PushFrame(kNode, second, 32 * 8 * 3 - 3));
    ASSERT_TRUE(WaitFor([&] { return io_->AllBuffersQueued(kNode); }));
    EXPECT_FALSE(kit->IsFrameNew(0));
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("does not match the frame size\n"), std::string::npos);
}

TEST_F(CaptureKitTest, CopyGivesUpAfterItsBoundedWait) {
    auto kit = OpenKit(32, 8);
    std::vector<uint8_t> copy(32 * 8 * 3, 0xAB);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(kit->GetPixels(0, copy.data(), false, true));
    // The failed copy must have waited at least the kit's own bound and must leave the destination
    // untouched.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(CaptureKit::kFrameWaitMs));
    EXPECT_EQ(copy, std::vector<uint8_t>(32 * 8 * 3, 0xAB));
}

TEST_F(CaptureKitTest, FreezeCounterCountsQueriesUntilAFrameArrives) {
    // A 2x1 frame holds 6 bytes. The freeze counter tracks queries that found nothing new; the
    // expected values pin down how a sample and a successful query move it.
    SampleGrabberCallback callback(2, 1);
    const std::vector<uint8_t> frame = MakeFrame(2, 1, 0);
    EXPECT_FALSE(callback.IsFrameNew());
    EXPECT_FALSE(callback.IsFrameNew());
    EXPECT_EQ(callback.freezeCount(), 2);
    EXPECT_TRUE(callback.OnSample(frame.data(), frame.size(), 6));
    EXPECT_EQ(callback.freezeCount(), 1);
    EXPECT_TRUE(callback.IsFrameNew());
    EXPECT_EQ(callback.freezeCount(), 2);
    // Rows padded by the driver are taken row by row.
    SampleGrabberCallback padded(2, 2);
    // Each row carries 6 pixel bytes plus 2 padding bytes, for a stride of 8. The padding bytes
    // (6, 7, 14 and 15) must not reach the output.
    const uint8_t rows[] = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
    EXPECT_TRUE(padded.OnSample(rows, sizeof(rows), 8));
    uint8_t out[12];
    ASSERT_TRUE(padded.CopyFrame(out, false, true, std::chrono::milliseconds(0)));
    EXPECT_EQ(std::vector<uint8_t>(out, out + 12), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
}

TEST_F(CaptureKitTest, AFrozenDeviceIsRestartedOnlyWhenAskedFor) {
    auto kit = OpenKit(32, 8);
    int32_t opensAfterSetup = io_->OpenCount();
    ::testing::internal::CaptureStdout();
    // Five hundred empty queries would trip any freeze detection, yet with it off the device must
    // not be reopened.
    for (int i = 0; i < 500; ++i) {
        EXPECT_FALSE(kit->IsFrameNew(0));
    }
    EXPECT_EQ(io_->OpenCount(), opensAfterSetup) << "never restarted unless switched on";

    // The old kit is destroyed first because the fake refuses buffers to a second owner of the
    // node.
    kit.reset();
    kit = OpenKit(32, 8);
    opensAfterSetup = io_->OpenCount();
    kit->SetAutoReconnectOnFreeze(0, true, 50);
    for (int i = 0; i < 400; ++i) {
        kit->IsFrameNew(0);
    }
    EXPECT_EQ(io_->OpenCount(), opensAfterSetup) << "not within the first 400 queries";
    // The 401st empty query is the one that restarts the device, as counted by the fake's Open
    // calls.
    kit->IsFrameNew(0);
    EXPECT_EQ(io_->OpenCount(), opensAfterSetup + 1);
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("seems frozen"), std::string::npos);
    // The restarted device streams at its old size.
    ASSERT_TRUE(kit->IsDeviceSetup(0));
    EXPECT_EQ(kit->GetWidth(0), 32);
    Deliver(*kit, MakeFrame(32, 8, 9));
}

TEST_F(CaptureKitTest, UseCallbackTakesEffectOnlyOnce) {
    CaptureKit kit(catalog_);
    ::testing::internal::CaptureStdout();
    kit.setUseCallback(true);
    kit.setUseCallback(false);
    // The second call is refused with this exact message, and the kit stays in callback mode.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "ERROR: setUseCallback can only be called before setup\n");
    // Still in callback mode: the copy waits for a frame that comes late.
    kit.SetupDevice(0, 32, 8);
    ASSERT_TRUE(kit.IsDeviceSetup(0));
    const std::vector<uint8_t> frame = MakeFrame(32, 8, 3);
    // The push comes from another thread while GetPixels blocks, which shows that the copy in
    // callback mode waits for a late frame.
    std::thread late([&] { WaitFor([&] { return io_->PushFrame(kNode, frame); }); });
    std::vector<uint8_t> copy(frame.size());
    EXPECT_TRUE(kit.GetPixels(0, copy.data(), false, true));
    late.join();
    EXPECT_EQ(copy, frame);
}

TEST_F(CaptureKitTest, DestructionReleasesTheDeviceForTheNextKit) {
    auto kit = OpenKit(640, 480);
    ASSERT_TRUE(kit->IsDeviceSetup(0));
    // While one kit holds the device, another cannot stream from it.
    CaptureKit rival(catalog_);
    // The fake answers this second kit's format and buffer requests with EBUSY while the first
    // handle owns the node.
    rival.SetupDevice(0, 640, 480);
    EXPECT_FALSE(rival.IsDeviceSetup(0));
    kit.reset();
    // Destruction must stop the stream and close every handle, which frees ownership so that the
    // next kit can take the node.
    EXPECT_FALSE(io_->IsStreaming(kNode));
    EXPECT_EQ(io_->OpenHandles(), 0);
    auto next = OpenKit(640, 480);
    EXPECT_TRUE(next->IsDeviceSetup(0));
    EXPECT_TRUE(io_->IsStreaming(kNode));
}

TEST_F(CaptureKitTest, UnknownDevicesAreNotSetUp) {
    CaptureKit kit(catalog_);
    // The indices are negative, unused, and well beyond the single device. None may set up, report
    // a width or report a new frame.
    for (int32_t index : {-1, 1, 19, 20}) {
        kit.SetupDevice(index, 640, 480);
        EXPECT_FALSE(kit.IsDeviceSetup(index)) << index;
        EXPECT_EQ(kit.GetWidth(index), 0);
        EXPECT_FALSE(kit.IsFrameNew(index));
    }
}

TEST_F(CaptureKitTest, ControlsAreListedAndSetWhileStreaming) {
    auto kit = OpenKit(32, 8);
    Deliver(*kit, MakeFrame(32, 8, 0));
    std::vector<CameraControl> controls;
    ASSERT_TRUE(kit->ListControls(0, &controls));
    // The fake offers five controls. Hue carries the disabled flag and must be left out of the
    // list.
    ASSERT_EQ(controls.size(), 4u);  // the disabled one is left out
    EXPECT_EQ(controls[0].name, "Brightness");
    EXPECT_EQ(controls[0].type, CameraControlType::Integer);
    EXPECT_EQ(controls[0].minimum, -64);
    const CameraControl* menu = nullptr;
    const CameraControl* inactive = nullptr;
    for (const CameraControl& control : controls) {
        if (control.id == V4L2_CID_POWER_LINE_FREQUENCY) {
            menu = &control;
        }
        if (control.id == V4L2_CID_WHITE_BALANCE_TEMPERATURE) {
            inactive = &control;
        }
    }
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->type, CameraControlType::Menu);
    ASSERT_EQ(menu->menuItems.size(), 3u);
    EXPECT_EQ(menu->menuItems[1].second, "50 Hz");
    ASSERT_NE(inactive, nullptr);
    EXPECT_TRUE(inactive->inactive);

    EXPECT_TRUE(kit->SetControl(0, V4L2_CID_BRIGHTNESS, 12));
    EXPECT_EQ(io_->ControlValue(kNode, V4L2_CID_BRIGHTNESS), 12);
    // The value 500 lies outside brightness's -64 to 64 range, so the fake answers ERANGE. Device
    // 1 does not exist.
    EXPECT_FALSE(kit->SetControl(0, V4L2_CID_BRIGHTNESS, 500));
    EXPECT_FALSE(kit->SetControl(1, V4L2_CID_BRIGHTNESS, 1));
    ASSERT_TRUE(kit->ListControls(0, &controls));
    EXPECT_EQ(controls[0].value, 12);
    // Streaming went on meanwhile.
    Deliver(*kit, MakeFrame(32, 8, 5));
}

}  // namespace

}  // namespace KST
