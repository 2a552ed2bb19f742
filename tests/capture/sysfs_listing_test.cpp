/*
 * Tests how V4l2DeviceProvider lists video nodes from a fake sysfs tree through a fake V4L2 layer,
 * and how CaptureKit reports the result. FakeSysfs holds each node's name and bus ids. AddCamera
 * registers the matching device file and its capabilities with FakeV4l2Io. A node with no device
 * file, or whose capabilities lack video capture, is left out. The tests check the vendor-style
 * paths built from the ids, ordering by node number, the twenty-device cap, a missing tree, and
 * the parsing of sysfs hex ids.
 */
#include <gtest/gtest.h>

#include <memory>

#include "capture/camera_identity.h"
#include "capture/capture_kit.h"
#include "capture/sysfs_video_node.h"
#include "capture/v4l2_device.h"
#include "fake_v4l2.h"

namespace KST {

namespace {

constexpr uint32_t kMetadataCaps = 0x00800000 | 0x04000000;  // metadata capture + streaming

class SysfsListingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        io_ = std::make_shared<FakeV4l2Io>();
        catalog_ = std::make_shared<DeviceCatalog>();
        // The provider reads the fake tree's root and opens nodes under /dev through io_, so no
        // real device is touched.
        catalog_->AddProvider(std::make_unique<V4l2DeviceProvider>(sysfs_.root(), "/dev", io_));
    }

    // Registers /dev/videoN with the fake layer. card is the capability's name, which the listing
    // uses when sysfs gives none, as node 10 shows.
    void AddCamera(int number, const std::string& card, uint32_t caps = 0x04000001) {
        FakeCameraSetup setup;
        setup.nodePath = "/dev/video" + std::to_string(number);
        setup.card = card;
        setup.deviceCaps = caps;
        io_->AddCamera(setup);
    }

    FakeSysfs sysfs_;
    std::shared_ptr<FakeV4l2Io> io_;
    std::shared_ptr<DeviceCatalog> catalog_;
};

// Five nodes have device files, but only four are listed: node 1 is a metadata node and node 4 has
// no device file. Order is by node number, so video10 comes last.
TEST_F(SysfsListingTest, ListsCaptureNodesInNumberOrderWithSynthesisedPaths) {
    sysfs_.AddUsbNode(0, "HD Webcam C525", "046d", "0825", "00", "A1B2{C3", "1-1");
    AddCamera(0, "HD Webcam C525");
    // The camera's metadata node: same USB interface, no video capture.
    sysfs_.AddUsbNode(1, "HD Webcam C525", "046d", "0825", "00", "A1B2{C3", "1-1");
    AddCamera(1, "HD Webcam C525", kMetadataCaps);
    sysfs_.AddPciNode(2, "Capture Card", "0000:03:00.0");
    AddCamera(2, "Capture Card");
    // Numeric, not text order: video10 comes after video2.
    sysfs_.AddUsbNode(10, "", "1e4e", "0109", "02", "", "2-3.1");
    AddCamera(10, "USB Camera (no sysfs name)");
    sysfs_.AddPlainNode(3, "Loopback");
    AddCamera(3, "Loopback");
    // A node without a device file is skipped.
    sysfs_.AddPlainNode(4, "Gone");

    CaptureKit kit(catalog_);
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(kit.ListDevices(false), 4);
    const std::string report = ::testing::internal::GetCapturedStdout();

    // The USB serial's brace becomes an underscore. The PCI path is built from the fake tree's PCI
    // ids. A node with no bus ids gets the root#video4linux#videoN form.
    const DeviceEntry expected[] = {
        {"HD Webcam C525", "usb#vid_046d&pid_0825&mi_00#A1B2_C3#{video4linux}/dev/video0", nullptr},
        {"Capture Card", "pci#ven_1131&dev_7160&subsys_12abe888&rev_03#0000:03:00.0#{video4linux}/dev/video2", nullptr},
        {"Loopback", "root#video4linux#video3#{video4linux}/dev/video3", nullptr},
        // The capability's card name has no terminating zero: read to its 32 bytes.
        {"USB Camera (no sysfs name)xxxxxx", "usb#vid_1e4e&pid_0109&mi_02#2-3.1#{video4linux}/dev/video10", nullptr},
    };
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(catalog_->Entry(i).name, expected[i].name) << i;
        EXPECT_EQ(kit.GetDevicePath(i), expected[i].path) << i;
        // Every listed entry carries a factory for opening it.
        EXPECT_TRUE(static_cast<bool>(catalog_->Entry(i).create)) << i;
    }
    // The identity is lowercased and starts after the vendor prefix. The root-style path of device
    // 2 has none and gives an empty identity.
    EXPECT_EQ(CameraIdentityFromPath(kit.GetDevicePath(0)), "046d&pid_0825&mi_00#a1b2_c3#");
    EXPECT_EQ(CameraIdentityFromPath(kit.GetDevicePath(1)), "1131&dev_7160&subsys_12abe888&r");
    EXPECT_EQ(CameraIdentityFromPath(kit.GetDevicePath(2)), "");
    // Indexes past the end of the list give an empty path rather than failing.
    EXPECT_EQ(kit.GetDevicePath(4), "");
    EXPECT_EQ(kit.GetDevicePath(20), "");
    // Listing closes every node it opened.
    EXPECT_EQ(io_->OpenHandles(), 0);

    EXPECT_NE(report.find("\nVIDEOINPUT SPY MODE!\n\n"), std::string::npos);
    EXPECT_NE(report.find("SETUP: Looking For Capture Devices\n"), std::string::npos);
    EXPECT_NE(report.find("SETUP: 0) HD Webcam C525 \n"), std::string::npos);
    // The report shows the index-1 device by its path.
    EXPECT_NE(report.find("SETUP: 1) pci#ven_1131"), std::string::npos);
    EXPECT_NE(report.find("SETUP: 4 Device(s) found\n\n"), std::string::npos);

    ::testing::internal::CaptureStdout();
    // GetDeviceList returns the names and prints no SETUP lines.
    EXPECT_EQ(kit.GetDeviceList(),
              (std::vector<std::string>{"HD Webcam C525", "Capture Card", "Loopback", expected[3].name}));
    EXPECT_EQ(::testing::internal::GetCapturedStdout().find("SETUP:"), std::string::npos);
}

// Twenty-three nodes are offered and twenty are kept. The last one kept is node 19, so the cap
// keeps the first nodes in number order.
TEST_F(SysfsListingTest, KeepsTwentyDevicesAtMost) {
    for (int i = 0; i < 23; ++i) {
        sysfs_.AddUsbNode(i, "Camera " + std::to_string(i), "046d", "0825", "00", "S" + std::to_string(i), "1-1");
        AddCamera(i, "Camera");
    }
    CaptureKit kit(catalog_);
    EXPECT_EQ(kit.ListDevices(true), 20);
    EXPECT_EQ(kit.GetDeviceList().size(), 20u);
    EXPECT_EQ(catalog_->Entry(19).name, "Camera 19");
}

// A root that does not exist yields no devices rather than an error.
TEST_F(SysfsListingTest, AMissingTreeListsNothing) {
    auto catalog = std::make_shared<DeviceCatalog>();
    catalog->AddProvider(std::make_unique<V4l2DeviceProvider>(sysfs_.root() + "/absent", "/dev", io_));
    CaptureKit kit(catalog);
    EXPECT_EQ(kit.ListDevices(true), 0);
    EXPECT_TRUE(kit.GetDeviceList().empty());
}

// Digits are zero-padded to the asked width and lowercased; an optional 0x and surrounding spaces
// or a newline are dropped. For example, "3" with width 2 gives "03". More digits than the width,
// a non-hex character, empty text, a bare 0x and a sign are all refused.
TEST(SysfsHexId, AcceptsOnlyHexNumbersThatFit) {
    struct Case {
        const char* text;
        int digits;
        bool ok;
        const char* id;
    } cases[] = {
        {"046d\n", 4, true, "046d"}, {"0x1131\n", 4, true, "1131"}, {"  AB ", 4, true, "00ab"},
        {"3", 2, true, "03"},        {"12345", 4, false, ""},       {"04g6", 4, false, ""},
        {"", 4, false, ""},          {"0x", 4, false, ""},          {"-1", 4, false, ""},
    };
    for (const Case& c : cases) {
        std::string id;
        EXPECT_EQ(ParseSysfsHexId(c.text, c.digits, &id), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(id, c.id) << c.text;
        }
    }
}

// A vendor id that does not parse drops the node to the root-style path, but the node stays
// listed.
TEST_F(SysfsListingTest, ANodeWithBrokenIdsIsListedWithoutVendorPart) {
    sysfs_.AddUsbNode(0, "Odd Camera", "zz9z", "0825", "00", "", "1-4");
    AddCamera(0, "Odd");
    CaptureKit kit(catalog_);
    ASSERT_EQ(kit.ListDevices(true), 1);
    EXPECT_EQ(kit.GetDevicePath(0), "root#video4linux#video0#{video4linux}/dev/video0");
}

}  // namespace

}  // namespace KST
