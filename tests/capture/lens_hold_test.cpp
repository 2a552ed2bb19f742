// Focus and exposure held for a calibration, on the scripted device.
#include "capture/lens_hold.h"

#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <memory>

#include "capture/capture_kit.h"
#include "capture/v4l2_device.h"
#include "fake_v4l2.h"

namespace KST {

namespace {

const char kNode[] = "/dev/video0";

// Each test builds the same device 0: a USB entry in the fake sysfs, and a fake camera at kNode
// that shares the scripted io_ with the provider, so ControlValue reads what the kit's SetControl
// wrote.
class LensHoldTest : public ::testing::Test {
  protected:
    // The catalog is refreshed before the kit is made, so device 0 exists when SetupDevice runs;
    // stdout is captured around setup only to keep its log out of the test output.
    void Open(bool focusAndExposure) {
        sysfs_.AddUsbNode(0, "Fake Webcam", "046d", "0825", "00", "S1", "1-1");
        FakeCameraSetup setup;
        setup.nodePath = kNode;
        setup.focusAndExposure = focusAndExposure;
        io_->AddCamera(setup);
        catalog_->AddProvider(std::make_unique<V4l2DeviceProvider>(sysfs_.root(), "/dev", io_));
        catalog_->Refresh();
        kit_ = std::make_unique<CaptureKit>(catalog_);
        ::testing::internal::CaptureStdout();
        kit_->SetupDevice(0, 640, 480);
        ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(kit_->IsDeviceSetup(0));
    }

    // Routes both callbacks through the kit's device 0, so the hold lists and changes controls the
    // same way the application would, ending at the fake driver.
    LensHold Hold() {
        return HoldFocusAndExposure([this](std::vector<CameraControl>* out) { return kit_->ListControls(0, out); },
                                    [this](uint32_t id, int32_t value) { return kit_->SetControl(0, id, value); });
    }

    FakeSysfs sysfs_;
    std::shared_ptr<FakeV4l2Io> io_ = std::make_shared<FakeV4l2Io>();
    std::shared_ptr<DeviceCatalog> catalog_ = std::make_shared<DeviceCatalog>();
    std::unique_ptr<CaptureKit> kit_;
};

// The fake camera starts with autofocus on and aperture priority; after the hold both are manual,
// and the focus and exposure values it reported are kept in the settings.
TEST_F(LensHoldTest, SwitchesAutofocusAndAutoExposureOffAndKeepsTheirValues) {
    Open(true);
    ASSERT_EQ(io_->ControlValue(kNode, V4L2_CID_FOCUS_AUTO), 1);
    ASSERT_EQ(io_->ControlValue(kNode, V4L2_CID_EXPOSURE_AUTO), V4L2_EXPOSURE_APERTURE_PRIORITY);
    const LensHold hold = Hold();
    EXPECT_EQ(io_->ControlValue(kNode, V4L2_CID_FOCUS_AUTO), 0);
    EXPECT_EQ(io_->ControlValue(kNode, V4L2_CID_EXPOSURE_AUTO), V4L2_EXPOSURE_MANUAL);
    EXPECT_TRUE(hold.autofocusOff);
    EXPECT_TRUE(hold.autoExposureOff);
    ASSERT_TRUE(hold.settings.hasFocus);
    EXPECT_EQ(hold.settings.focus, 35);
    ASSERT_TRUE(hold.settings.hasExposure);
    EXPECT_EQ(hold.settings.exposure, 166);
    // Four ids: auto focus, focus, auto exposure and exposure time, the controls the fake adds
    // when focusAndExposure is set.
    EXPECT_EQ(hold.heldIds.size(), 4u);
    EXPECT_EQ(hold.Summary(), "Autofocus is off, focus held at 35, automatic exposure is off, exposure held at 166.");
    // Holding again changes nothing: the camera is already manual.
    const LensHold again = Hold();
    EXPECT_TRUE(again.autofocusOff);
    EXPECT_EQ(again.settings.focus, 35);
}

// White balance is read first so the test can show the hold changed nothing it has no business
// with.
TEST_F(LensHoldTest, ACameraWithoutTheControlsIsLeftAlone) {
    Open(false);
    const int32_t whiteBalance = io_->ControlValue(kNode, V4L2_CID_AUTO_WHITE_BALANCE);
    const LensHold hold = Hold();
    EXPECT_FALSE(hold.hasAutofocus);
    EXPECT_FALSE(hold.settings.hasFocus);
    EXPECT_TRUE(hold.heldIds.empty());
    EXPECT_EQ(io_->ControlValue(kNode, V4L2_CID_AUTO_WHITE_BALANCE), whiteBalance);
    EXPECT_EQ(hold.Summary(), "The camera has no focus or exposure controls to hold.");
}

// No device here: the two callbacks stand in for the kit, serving two hand-made controls and
// refusing every change.
TEST(LensHold, SaysWhatCouldNotBeSwitchedOff) {
    // A driver that refuses every change, and an exposure menu without a manual mode.
    CameraControl autofocus;
    autofocus.id = V4L2_CID_FOCUS_AUTO;
    autofocus.type = CameraControlType::Boolean;
    autofocus.value = 1;
    CameraControl autoExposure;
    autoExposure.id = V4L2_CID_EXPOSURE_AUTO;
    autoExposure.type = CameraControlType::Menu;
    autoExposure.value = V4L2_EXPOSURE_APERTURE_PRIORITY;
    autoExposure.menuItems = {{V4L2_EXPOSURE_APERTURE_PRIORITY, "Aperture Priority Mode"}};
    // Counts the setter's calls; since each returns false, every change asked for fails.
    int32_t sets = 0;
    const LensHold hold = HoldFocusAndExposure(
        [&](std::vector<CameraControl>* out) {
            *out = {autofocus, autoExposure};
            return true;
        },
        [&](uint32_t, int32_t) {
            ++sets;
            return false;
        });
    EXPECT_EQ(sets, 1);  // the menu has no manual entry to ask for
    EXPECT_FALSE(hold.autofocusOff);
    EXPECT_FALSE(hold.autoExposureOff);
    EXPECT_EQ(hold.Summary(), "Autofocus could not be switched off, automatic exposure could not be switched off.");
}

}  // namespace

}  // namespace KST
