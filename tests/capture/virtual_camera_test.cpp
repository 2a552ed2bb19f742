#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>
#include <thread>

#include "capture/camera_capture.h"
#include "capture/camera_identity.h"
#include "capture/device_module.h"
#include "capture/virtual_devices.h"
#include "sim/camera/scene_view.h"
#include "sim/camera/simulated_devices.h"
#include "sim/world/world.h"

namespace fs = std::filesystem;

namespace {

TEST(VirtualCameraOptions, ParsesTheKeyAndLeavesOtherArguments) {
    std::vector<std::string> errors;
    const auto requests = ParseVirtualCameraArguments(
        {"app", "tarsa_ip=1.2.3.4", "--virtual-camera", "-virtual-camera=video:/tmp/a b.mp4",
         "/virtual-camera=images:frames", "--virtual-camera=zed", "--virtual-camera=scenario",
         "--virtual-camera=webcam", "--virtual-camera=video:", "--virtual-cameras", "virtual-camera"},
        &errors);
    using Kind = VirtualCameraRequest::Kind;
    ASSERT_EQ(requests.size(), 6u);
    const std::pair<Kind, const char*> expected[] = {{Kind::Scenario, ""},     {Kind::Video, "/tmp/a b.mp4"},
                                                     {Kind::Images, "frames"}, {Kind::Stereo, ""},
                                                     {Kind::Scenario, ""},     {Kind::Scenario, ""}};
    for (size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].kind, expected[i].first) << i;
        EXPECT_EQ(requests[i].source, expected[i].second) << i;
    }
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].find("\"webcam\""), std::string::npos);
}

TEST(VirtualCameraOptions, VirtualDevicesAreListedWithVendorStylePaths) {
    // The playback cameras come from the tool, the simulated ones from their
    // module; each path keeps its request's place on the command line.
    const std::vector<VirtualCameraRequest> requests = {{VirtualCameraRequest::Kind::Scenario, ""},
                                                        {VirtualCameraRequest::Kind::Video, "/data/clip.avi"},
                                                        {VirtualCameraRequest::Kind::Stereo, ""}};
    std::vector<DeviceEntry> entries;
    SimulatedDeviceProvider(requests).Enumerate(&entries);
    VirtualDeviceProvider(requests).Enumerate(&entries);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "Virtual Camera");
    EXPECT_EQ(CameraIdentityFromPath(entries[0].path), "ffff&pid_0001&mi_00#0#");
    EXPECT_TRUE(static_cast<bool>(entries[0].create));
    EXPECT_EQ(entries[1].name, "ZED");
    EXPECT_EQ(CameraIdentityFromPath(entries[1].path), "ffff&pid_0004&mi_00#2#");
    EXPECT_FALSE(static_cast<bool>(entries[1].create));
    EXPECT_EQ(entries[2].name, "Virtual Video (clip.avi)");
    EXPECT_EQ(CameraIdentityFromPath(entries[2].path), "ffff&pid_0002&mi_00#1#");
}

TEST(DeviceModule, IsSearchedInTheOverrideBesideTheProgramAndInTheInstallsLibraryFolder) {
    ::setenv("CT_DEVICE_MODULE_DIR", "/opt/modules", 1);
    EXPECT_EQ(DeviceModuleFolders("/opt/ct/bin"),
              (std::vector<std::string>{"/opt/modules", "/opt/ct/bin", "/opt/ct/bin/../lib/camera_tool"}));
    ::setenv("CT_DEVICE_MODULE_DIR", "", 1);
    EXPECT_EQ(DeviceModuleFolders("/opt/ct/bin").size(), 2u);
    ::unsetenv("CT_DEVICE_MODULE_DIR");
}

TEST(DeviceModule, TheSimulatedCamerasModuleListsAndDrivesTheWorldsCamera) {
    const std::vector<VirtualCameraRequest> requests = {{VirtualCameraRequest::Kind::Video, "/data/clip.avi"},
                                                        {VirtualCameraRequest::Kind::Scenario, ""}};
    const std::vector<std::string> empty = {"/nonexistent"};
    const std::vector<std::string> built = {"/nonexistent", CT_TEST_MODULE_DIR};
    std::string note;

    auto provider = LoadDeviceModule(built, kSimulatedDeviceModule, requests, &note);
    ASSERT_NE(provider, nullptr) << note;
    std::vector<DeviceEntry> entries;
    provider->Enumerate(&entries);
    ASSERT_EQ(entries.size(), 1u) << "the module lists only the simulated camera";
    EXPECT_EQ(entries[0].name, "Virtual Camera");
    EXPECT_EQ(CameraIdentityFromPath(entries[0].path), "ffff&pid_0001&mi_00#1#");
    ASSERT_TRUE(static_cast<bool>(entries[0].create));
    std::unique_ptr<VideoDevice> device = entries[0].create();
    ::testing::internal::CaptureStdout();
    const bool setUp = device->Setup(320, 180);
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(setUp);
    EXPECT_EQ(device->width(), 320);

    // Nothing to serve, no module, or a library that is not a module: no provider.
    EXPECT_EQ(LoadDeviceModule(built, kSimulatedDeviceModule, {{VirtualCameraRequest::Kind::Video, "a.avi"}}, &note),
              nullptr);
    EXPECT_EQ(note, "");
    EXPECT_EQ(LoadDeviceModule(empty, "libct_absent_module.so", requests, &note), nullptr);
    EXPECT_NE(note.find("libct_absent_module.so is not installed"), std::string::npos) << note;
    EXPECT_EQ(LoadDeviceModule(built, "libsl_zed64.so", requests, &note), nullptr);
    EXPECT_NE(note.find("is not a device module of this build"), std::string::npos) << note;
}

class VirtualCameraTest : public ::testing::Test {
  protected:
    void TearDown() override {
        capture_.reset();
        std::error_code error;
        fs::remove_all(folder_, error);
        std::string reason;
        if (KST::Sim::World* world = KST::Sim::World::Acquire(&reason)) {
            world->Reset();
        }
    }

    bool Open(std::vector<VirtualCameraRequest> requests, int32_t width, int32_t height) {
        auto catalog = std::make_shared<DeviceCatalog>();
        catalog->AddProvider(std::make_unique<SimulatedDeviceProvider>(requests));
        catalog->AddProvider(std::make_unique<VirtualDeviceProvider>(std::move(requests)));
        CaptureHooks hooks;
        hooks.clock = [] { return 1.0; };
        capture_ = std::make_unique<CameraCapture>(catalog, std::make_shared<StereoSdk>("libct_absent.so"), hooks);
        ::testing::internal::CaptureStdout();
        capture_->ListCamerasAtStartup();
        capture_->imageWidth = width;
        capture_->imageHeight = height;
        const bool opened = capture_->OpenCamera(false);
        ::testing::internal::GetCapturedStdout();
        return opened;
    }

    bool NextFrame() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            if (capture_->ReadFrame()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    std::string MakeFolder() {
        char pattern[] = "/tmp/ct_virtual_XXXXXX";
        folder_ = mkdtemp(pattern);
        return folder_;
    }

    std::string folder_;
    std::unique_ptr<CameraCapture> capture_;
};

TEST_F(VirtualCameraTest, SceneCameraShowsTheBoardWhereTheWorldPutsItAtTheAskedSize) {
    std::string error;
    KST::Sim::World* world = KST::Sim::World::Acquire(&error);
    ASSERT_NE(world, nullptr) << error;
    // Board facing the camera, up and to the left of the view's centre.
    KST::Pose pose;
    pose.orientation = KST::Quatf{1.0f, 0.0f, 0.0f, 0.0f};
    pose.position = KST::Vector3f{-0.25f, 1.65f, -0.6f};
    world->ShowBoard(pose);

    ASSERT_TRUE(Open({{VirtualCameraRequest::Kind::Scenario, ""}}, 640, 360));
    EXPECT_EQ(capture_->imageWidth, 640);
    EXPECT_EQ(capture_->imageHeight, 360);
    ASSERT_TRUE(NextFrame());
    ASSERT_EQ(capture_->frameImage.size(), cv::Size(640, 360));
    cv::Scalar mean, deviation;
    cv::meanStdDev(capture_->frameImage(cv::Rect(0, 0, 320, 180)), mean, deviation);
    EXPECT_GT(deviation[0], 40.0) << "the board's squares are in the upper left";
    cv::meanStdDev(capture_->frameImage(cv::Rect(330, 190, 310, 170)), mean, deviation);
    EXPECT_LT(deviation[0], 1.0) << "the lower right is background";

    // Hiding the board through the world shows once the camera's latency has passed.
    world->HideBoard();
    bool hidden = false;
    for (int frame = 0; frame < 30 && !hidden; ++frame) {
        ASSERT_TRUE(NextFrame());
        cv::meanStdDev(capture_->frameImage(cv::Rect(0, 0, 320, 180)), mean, deviation);
        hidden = deviation[0] < 1.0;
    }
    EXPECT_TRUE(hidden);
}

TEST_F(VirtualCameraTest, ImageFolderPlaysTopRowFirstBlueGreenRedAndLoops) {
    const std::string folder = MakeFolder();
    // Red on top, blue below; then an all-green picture; and a file that is no picture.
    cv::Mat first(40, 60, CV_8UC3, cv::Scalar(0, 0, 255));
    first(cv::Rect(0, 20, 60, 20)).setTo(cv::Scalar(255, 0, 0));
    ASSERT_TRUE(cv::imwrite(folder + "/a.png", first));
    ASSERT_TRUE(cv::imwrite(folder + "/b.png", cv::Mat(40, 60, CV_8UC3, cv::Scalar(0, 255, 0))));
    std::ofstream(folder + "/c.png") << "not a picture";

    ASSERT_TRUE(Open({{VirtualCameraRequest::Kind::Images, folder}}, 120, 80));
    EXPECT_EQ(capture_->imageWidth, 120);
    int32_t redTop = 0, green = 0;
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(NextFrame());
        ASSERT_EQ(capture_->frameImage.size(), cv::Size(120, 80));
        const cv::Vec3b top = capture_->frameImage.at<cv::Vec3b>(2, 60);
        const cv::Vec3b bottom = capture_->frameImage.at<cv::Vec3b>(77, 60);
        if (top == cv::Vec3b(0, 0, 255)) {
            EXPECT_EQ(bottom, cv::Vec3b(255, 0, 0));
            ++redTop;
        } else {
            EXPECT_EQ(top, cv::Vec3b(0, 255, 0));
            ++green;
        }
    }
    // Frames the tool was too slow for are dropped, but both pictures come round.
    EXPECT_GT(redTop, 0);
    EXPECT_GT(green, 0);
}

TEST_F(VirtualCameraTest, VideoFilePlaysAndLoops) {
    const std::string path = MakeFolder() + "/clip.avi";
    {
        cv::VideoWriter writer(path, cv::CAP_OPENCV_MJPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 30.0,
                               cv::Size(64, 48));
        ASSERT_TRUE(writer.isOpened());
        for (int i = 0; i < 3; ++i) {
            writer.write(cv::Mat(48, 64, CV_8UC3, cv::Scalar(i == 1 ? 255 : 0, 0, i == 1 ? 0 : 255)));
        }
    }
    ASSERT_TRUE(Open({{VirtualCameraRequest::Kind::Video, path}}, 64, 48));
    int32_t frames = 0;
    for (; frames < 8; ++frames) {
        ASSERT_TRUE(NextFrame()) << "frame " << frames;
    }
    const cv::Vec3b pixel = capture_->frameImage.at<cv::Vec3b>(24, 32);
    EXPECT_TRUE(pixel[0] > 200 || pixel[2] > 200) << pixel;
}

TEST_F(VirtualCameraTest, MissingSourcesDoNotOpen) {
    const std::string empty = MakeFolder();
    EXPECT_FALSE(Open({{VirtualCameraRequest::Kind::Images, empty}}, 64, 48));
    EXPECT_FALSE(Open({{VirtualCameraRequest::Kind::Video, empty + "/none.avi"}}, 64, 48));
    EXPECT_FALSE(capture_->IsWebcamSetUp());
}

}  // namespace

namespace {

TEST(WorldHistory, GivesTheStateOfAnEarlierMoment) {
    WorldHistory history(1.0);
    for (int i = 0; i < 5; ++i) {
        KST::Sim::WorldState state;
        state.revision = static_cast<uint64_t>(i);
        history.Add(0.5 * i, state);  // 0, 0.5, 1.0, 1.5, 2.0
    }
    // Only a second behind the newest is kept: 1.0, 1.5, 2.0.
    EXPECT_EQ(history.size(), 3u);
    const std::pair<double, uint64_t> cases[] = {{2.0, 4}, {1.99, 3}, {1.5, 3}, {1.2, 2}, {0.0, 2}, {9.0, 4}};
    for (const auto& c : cases) {
        EXPECT_EQ(history.AsOf(c.first).revision, c.second) << c.first;
    }
}

}  // namespace
