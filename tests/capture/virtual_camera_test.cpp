/*
 * Tests the virtual cameras from end to end. --virtual-camera arguments are parsed into requests,
 * and providers or a loadable device module turn those requests into catalog entries.
 * CameraCapture then reads frames from scene, image folder, video file and motion JPEG sources.
 * VirtualCameraTest builds a fresh catalog on each Open, wrapping both providers in
 * MjpegVirtualProvider, and polls ReadFrame until a frame arrives. The scene tests use the World
 * returned by Acquire, which the tests share, so TearDown resets it after each one. The SceneView
 * tests render world states directly and check where devices, the board, the backdrop and the
 * noise appear in the image.
 */
#include <gtest/gtest.h>
#include <linux/videodev2.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <thread>

#include "capture/camera_capture.h"
#include "capture/camera_identity.h"
#include "capture/device_module.h"
#include "capture/mjpeg_virtual_device.h"
#include "capture/virtual_devices.h"
#include "common/monotonic_clock.h"
#include "sim/camera/scene_view.h"
#include "sim/camera/simulated_devices.h"
#include "sim/world/world.h"
#include "temp_folder.h"

namespace KST {

namespace fs = std::filesystem;

namespace {

// Six requests come out in command-line order. A bare key is read as scenario, spaces survive in a
// video path, and zed becomes Stereo. Arguments without the key are passed over, and two arguments
// are refused, the first one naming webcam.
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
    // The stereo entry is listed before the video entry, yet each path's ordinal (0, 2, 1) is its
    // request's index on the command line. The stereo entry has no factory.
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

// The override folder comes first, then the program's folder, then ../lib/camera_tool beside it.
// An empty override is dropped, which leaves two folders.
TEST(DeviceModule, IsSearchedInTheOverrideBesideTheProgramAndInTheInstallsLibraryFolder) {
    ::setenv("CT_DEVICE_MODULE_DIR", "/opt/modules", 1);
    EXPECT_EQ(DeviceModuleFolders("/opt/ct/bin"),
              (std::vector<std::string>{"/opt/modules", "/opt/ct/bin", "/opt/ct/bin/../lib/camera_tool"}));
    ::setenv("CT_DEVICE_MODULE_DIR", "", 1);
    EXPECT_EQ(DeviceModuleFolders("/opt/ct/bin").size(), 2u);
    ::unsetenv("CT_DEVICE_MODULE_DIR");
}

// The module is found in the build's module folder after a missing folder is tried first. It lists
// only the scenario request, with ordinal 1 from its place after the video request. Its factory
// makes a device that sets up at the asked width.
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
    // The capture is released first, so its camera stops before the shared world is reset for the
    // next test.
    void TearDown() override {
        capture_.reset();
        std::string reason;
        if (KST::Sim::World* world = KST::Sim::World::Acquire(&reason)) {
            world->Reset();
        }
    }

    // Each call replaces capture_ with a new capture on a fresh catalog, so one test can open
    // several sources in turn. The SDK library name cannot be loaded, which leaves no stereo
    // support.
    bool Open(std::vector<VirtualCameraRequest> requests, int32_t width, int32_t height) {
        auto catalog = std::make_shared<DeviceCatalog>();
        // As the tool lists them: cameras asked for as motion JPEG are wrapped.
        catalog->AddProvider(
            std::make_unique<MjpegVirtualProvider>(std::make_unique<SimulatedDeviceProvider>(requests), requests));
        catalog->AddProvider(
            std::make_unique<MjpegVirtualProvider>(std::make_unique<VirtualDeviceProvider>(requests), requests));
        CaptureHooks hooks;
        hooks.clock = [] { return 1.0; };
        capture_ = std::make_unique<CameraCapture>(catalog, std::make_shared<StereoSdk>("libct_absent.so"), hooks);
        ::testing::internal::CaptureStdout();
        capture_->ListCamerasAtStartup();
        capture_->SetWantedSize(width, height);
        const bool opened = capture_->OpenCamera(false);
        ::testing::internal::GetCapturedStdout();
        return opened;
    }

    // ReadFrame returns false until a new frame is ready. Polling every 5 ms for at most ten
    // seconds turns a stalled source into a failure instead of a hang.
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

    // The test's own folder, for the files a playback reads.
    const std::string& MakeFolder() const { return folder_.Path(); }

    KST::testing::TempFolder folder_{"ct_virtual"};
    std::unique_ptr<CameraCapture> capture_;
};

// Disconnects the headset and both controllers, shows the board up and to the left of the view's
// centre, and checks that the upper-left quarter is textured while the lower-right area is flat.
TEST_F(VirtualCameraTest, SceneCameraShowsTheBoardWhereTheWorldPutsItAtTheAskedSize) {
    std::string error;
    KST::Sim::World* world = KST::Sim::World::Acquire(&error);
    ASSERT_NE(world, nullptr) << error;
    // The devices stand where this view looks: take them away for a board-only view.
    for (const char* device : {"head", "left", "right"}) {
        ASSERT_EQ(world->Execute(std::string("connect ") + device + " off"), "ok");
    }
    // Reconnects the three devices however the test leaves, including through a failed ASSERT, so
    // later tests find them connected.
    struct Reconnect {
        KST::Sim::World* world;
        ~Reconnect() {
            for (const char* device : {"head", "left", "right"}) {
                world->Execute(std::string("connect ") + device + " on");
            }
        }
    } reconnect{world};
    // Board facing the camera, up and to the left of the view's centre.
    KST::Pose pose;
    pose.orientation = KST::Quatf{1.0f, 0.0f, 0.0f, 0.0f};
    pose.position = KST::Vector3f{-0.25f, 1.65f, -0.6f};
    world->ShowBoard(pose);
    // The camera shows the world one latency late: let the changes reach its frames.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    ASSERT_TRUE(Open({{VirtualCameraRequest::Kind::Scenario, ""}}, 640, 360));
    EXPECT_EQ(capture_->ImageWidth(), 640);
    EXPECT_EQ(capture_->ImageHeight(), 360);
    ASSERT_TRUE(NextFrame());
    ASSERT_EQ(capture_->Frame()->pixels.size(), cv::Size(640, 360));
    cv::Scalar mean, deviation;
    cv::meanStdDev(capture_->Frame()->pixels(cv::Rect(0, 0, 320, 180)), mean, deviation);
    EXPECT_GT(deviation[0], 40.0) << "the board's squares are in the upper left";
    cv::meanStdDev(capture_->Frame()->pixels(cv::Rect(330, 190, 310, 170)), mean, deviation);
    EXPECT_LT(deviation[0], 1.0) << "the lower right is background";

    // Hiding the board through the world shows once the camera's latency has passed.
    world->HideBoard();
    bool hidden = false;
    // Up to 30 frames are allowed for the hide to show, because frames already on their way still
    // carry the old state.
    for (int frame = 0; frame < 30 && !hidden; ++frame) {
        ASSERT_TRUE(NextFrame());
        cv::meanStdDev(capture_->Frame()->pixels(cv::Rect(0, 0, 320, 180)), mean, deviation);
        hidden = deviation[0] < 1.0;
    }
    EXPECT_TRUE(hidden);
}

// The world learns of each frame the scene camera hands over: the arrival the
// capture saw the frame stamped with is a landing the world reports, one
// scenario latency after the moment the frame shows.
TEST_F(VirtualCameraTest, SceneCameraTellsTheWorldTheLatencyEachFrameHad) {
    std::string error;
    KST::Sim::World* world = KST::Sim::World::Acquire(&error);
    ASSERT_NE(world, nullptr) << error;
    const double nominalMs = world->Snapshot().camera.latencyMs;
    ASSERT_GT(nominalMs, 0.0);
    ASSERT_TRUE(Open({{VirtualCameraRequest::Kind::Scenario, ""}}, 320, 240));
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(NextFrame());
        // The frame's arrival, in monotonic seconds, is looked up as a zero-width interval.
        // Exactly one logged frame must land there, with the nominal latency.
        const double landed = KST::MonotonicSeconds(capture_->Frame()->arrival);
        const KST::Sim::FrameLatencies frame = world->CameraFrames().Between(landed, landed);
        ASSERT_EQ(frame.frames, 1u) << "frame " << i << " is not in the world's log";
        EXPECT_NEAR(frame.meanMs, nominalMs, 1e-6) << "frame " << i;
    }
}

// c.png holds text rather than a picture, so the playback has to pass over it. The 60x40 pictures
// are delivered at 120x80, and rows 2 and 77 sample the top and bottom halves.
TEST_F(VirtualCameraTest, ImageFolderPlaysTopRowFirstBlueGreenRedAndLoops) {
    const std::string folder = MakeFolder();
    // Red on top, blue below; then an all-green picture; and a file that is no picture.
    cv::Mat first(40, 60, CV_8UC3, cv::Scalar(0, 0, 255));
    first(cv::Rect(0, 20, 60, 20)).setTo(cv::Scalar(255, 0, 0));
    ASSERT_TRUE(cv::imwrite(folder + "/a.png", first));
    ASSERT_TRUE(cv::imwrite(folder + "/b.png", cv::Mat(40, 60, CV_8UC3, cv::Scalar(0, 255, 0))));
    std::ofstream(folder + "/c.png") << "not a picture";

    ASSERT_TRUE(Open({{VirtualCameraRequest::Kind::Images, folder}}, 120, 80));
    EXPECT_EQ(capture_->ImageWidth(), 120);
    int32_t redTop = 0, green = 0;
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(NextFrame());
        ASSERT_EQ(capture_->Frame()->pixels.size(), cv::Size(120, 80));
        const cv::Vec3b top = capture_->Frame()->pixels.at<cv::Vec3b>(2, 60);
        const cv::Vec3b bottom = capture_->Frame()->pixels.at<cv::Vec3b>(77, 60);
        // OpenCV stores pixels as blue, green, red, so (0, 0, 255) is red.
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

TEST_F(VirtualCameraTest, MotionJpegCamerasAreDecodedToTheirPicture) {
    const std::string folder = MakeFolder();
    cv::Mat picture(80, 120, CV_8UC3, cv::Scalar(0, 0, 255));
    picture(cv::Rect(0, 40, 120, 40)).setTo(cv::Scalar(255, 0, 0));
    ASSERT_TRUE(cv::imwrite(folder + "/a.png", picture));
    VirtualCameraRequest request{VirtualCameraRequest::Kind::Images, folder};
    request.mjpeg = true;
    ASSERT_TRUE(Open({request}, 120, 80));
    ASSERT_TRUE(NextFrame());
    EXPECT_EQ(capture_->StreamingMode().fourcc, static_cast<uint32_t>(V4L2_PIX_FMT_MJPEG));
    const cv::Mat& frame = capture_->Frame()->pixels;
    ASSERT_EQ(frame.size(), picture.size());
    // A mean absolute error below 3 per channel allows for JPEG loss while still showing that the
    // decoded picture matches.
    EXPECT_LT(cv::norm(frame, picture, cv::NORM_L1) / static_cast<double>(picture.total() * 3), 3.0);

    // The scene camera too.
    ASSERT_TRUE(Open({{VirtualCameraRequest::Kind::Scenario, "", true}}, 320, 240));
    ASSERT_TRUE(NextFrame());
    EXPECT_EQ(capture_->StreamingMode().fourcc, static_cast<uint32_t>(V4L2_PIX_FMT_MJPEG));
    EXPECT_EQ(capture_->Frame()->pixels.size(), cv::Size(320, 240));
}

// mjpeg is a trailing option after a comma, so images:a,b keeps a,b as its source. zed with mjpeg
// is refused and adds no request, which makes video:x.avi the third request.
TEST(VirtualCameraOptions, MotionJpegIsAskedForPerCameraAndFoundByOrdinal) {
    std::vector<std::string> errors;
    const auto requests =
        ParseVirtualCameraArguments({"app", "--virtual-camera=scenario,mjpeg", "--virtual-camera=images:a,b,mjpeg",
                                     "--virtual-camera=zed,mjpeg", "--virtual-camera=video:x.avi"},
                                    &errors);
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_TRUE(requests[0].mjpeg);
    EXPECT_EQ(requests[1].source, "a,b");
    EXPECT_TRUE(requests[1].mjpeg);
    EXPECT_FALSE(requests[2].mjpeg);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("zed,mjpeg"), std::string::npos);

    size_t ordinal = 99;
    // VirtualDeviceOrdinal reads back the ordinal that VirtualDevicePath wrote, 12 here. It
    // refuses a plain device node, an empty ordinal, an ordinal containing a non-digit, and a path
    // cut off after the ordinal.
    EXPECT_TRUE(VirtualDeviceOrdinal(VirtualDevicePath("0003", 12, "a,b"), &ordinal));
    EXPECT_EQ(ordinal, 12u);
    for (const char* other : {"/dev/video0", "virtual#vid_ffff&pid_0001&mi_00##{virtual}",
                              "virtual#vid_ffff&pid_0001&mi_00#1x#{virtual}", "virtual#vid_ffff&pid_0001&mi_00#3"}) {
        EXPECT_FALSE(VirtualDeviceOrdinal(other, &ordinal)) << other;
    }
}

// Writes three 64x48 frames, red, blue and red, then reads eight. That is more than the file
// holds, so success shows the playback loops; the last frame must be mostly red or blue.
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
    const cv::Vec3b pixel = capture_->Frame()->pixels.at<cv::Vec3b>(24, 32);
    EXPECT_TRUE(pixel[0] > 200 || pixel[2] > 200) << pixel;
}

// Neither an empty folder nor a missing video file opens, and no webcam is left set up.
TEST_F(VirtualCameraTest, MissingSourcesDoNotOpen) {
    const std::string empty = MakeFolder();
    EXPECT_FALSE(Open({{VirtualCameraRequest::Kind::Images, empty}}, 64, 48));
    EXPECT_FALSE(Open({{VirtualCameraRequest::Kind::Video, empty + "/none.avi"}}, 64, 48));
    EXPECT_FALSE(capture_->IsWebcamSetUp());
}

}  // namespace

namespace {

using KST::Sim::Device;

// The centre of the pixels of exactly one colour, and how many there are.
cv::Point2d CentreOf(const cv::Mat& image, const cv::Scalar& colour, double* out_pixels) {
    cv::Mat mask;
    // Each channel may differ from the colour by up to 40.
    cv::inRange(image, colour - cv::Scalar(40, 40, 40), colour + cv::Scalar(40, 40, 40), mask);
    const cv::Moments m = cv::moments(mask, true);
    *out_pixels = m.m00;
    // With no matching pixels, the centre is (-1, -1) and out_pixels is 0.
    return m.m00 > 0 ? cv::Point2d(m.m10 / m.m00, m.m01 / m.m00) : cv::Point2d(-1, -1);
}

// Renders from a static camera at 1.5 m height and compares the marker centres with points
// projected by the same camera model.
TEST(SceneView, DrawsTheDevicesWhereTheyAreTrackedOnTheChosenBackdrop) {
    SceneView view(cv::Size(1280, 720));
    std::string error;
    ASSERT_TRUE(view.Connect(&error)) << error;
    KST::Sim::WorldState state = view.Snapshot();
    state.board.visible = false;
    state.camera.backdrop = KST::Sim::Backdrop::Green;
    state.mount.kind = KST::Sim::MountKind::Static;
    state.mount.pose = KST::Pose{{}, {0.0f, 1.5f, 0.0f}};
    state.Get(Device::RightHand).connected = true;
    state.Get(Device::RightHand).pose = KST::Pose{{}, {0.12f, 1.38f, -0.8f}};
    state.Get(Device::LeftHand).connected = true;
    state.Get(Device::LeftHand).pose = KST::Pose{{}, {-0.3f, 1.3f, -1.1f}};
    state.Get(Device::Head).connected = true;
    state.Get(Device::Head).pose = KST::Pose{{0.0f, 1.0f, 0.0f, 0.0f}, {0.3f, 1.75f, -1.5f}};
    cv::Mat image;
    view.Render(state, &image);
    ASSERT_EQ(image.size(), cv::Size(1280, 720));

    const KST::SimImaging::CameraModel model = ScaledCameraModel(state.camera, cv::Size(1280, 720));
    KST::SimImaging::BoardPose identity{cv::Vec3d(0, 0, 0), cv::Vec3d(0, 0, 0)};
    // Tracking positions relative to the camera, in OpenCV's axes.
    auto expected = [&](const KST::Vector3f& p) {
        // The camera is at height 1.5 with OpenCV's y down and z forward. For example, the right
        // hand at (0.12, 1.38, -0.8) becomes (0.12, -(1.38 − 1.5), 0.8) = (0.12, 0.12, 0.8).
        return cv::Point2d(KST::SimImaging::ProjectPoints(model, identity, {{p.x, -(p.y - 1.5f), -p.z}})[0]);
    };
    double pixels = 0.0;
    const cv::Point2d right = CentreOf(image, KST::SimImaging::kRightMarkerColour, &pixels);
    // More than 500 matching pixels shows the marker was drawn; its centre must lie within 0.3 px
    // of the projection.
    EXPECT_GT(pixels, 500.0);
    EXPECT_LT(cv::norm(right - expected(state.Get(Device::RightHand).pose.position)), 0.3);
    const cv::Point2d left = CentreOf(image, KST::SimImaging::kLeftMarkerColour, &pixels);
    EXPECT_LT(cv::norm(left - expected(state.Get(Device::LeftHand).pose.position)), 0.3);
    // The headset's box covers its projected centre; the corners show the backdrop.
    const cv::Point2d head = expected(state.Get(Device::Head).pose.position);
    const cv::Vec3b atHead = image.at<cv::Vec3b>(cv::Point(head));
    EXPECT_LT(atHead[1], 150) << "not green where the headset is";
    EXPECT_EQ(image.at<cv::Vec3b>(5, 5), cv::Vec3b(0, 255, 0));

    // A board between the camera and the headset hides it.
    state.board.visible = true;
    state.board.carrier = KST::Sim::MountKind::Static;
    // At z −0.75 the board is nearer the camera than the headset at −1.5, so the pixel at the
    // headset's projection shows the board.
    state.board.pose = KST::Pose{{1.0f, 0.0f, 0.0f, 0.0f}, {0.05f, 1.685f, -0.75f}};
    view.Render(state, &image);
    const cv::Vec3b boardThere = image.at<cv::Vec3b>(cv::Point(head));
    EXPECT_EQ(boardThere[0], boardThere[2]) << "a grey level of the board, not the headset's blue-grey";
    EXPECT_EQ(boardThere[0], boardThere[1]);
    state.board.visible = false;

    // A disconnected controller is not there to see; a grey room replaces the green.
    state.Get(Device::RightHand).connected = false;
    state.camera.backdrop = KST::Sim::Backdrop::Grey;
    view.Render(state, &image);
    CentreOf(image, KST::SimImaging::kRightMarkerColour, &pixels);
    EXPECT_EQ(pixels, 0.0);
    // The grey backdrop is (96, 96, 96) in every channel.
    EXPECT_EQ(image.at<cv::Vec3b>(5, 5), cv::Vec3b(96, 96, 96));
}

// A noisy camera's frames differ by a fresh draw of its noise, frame after
// frame, of the scenario's size; a clean camera's repeat exactly.
TEST(SceneView, NoiseIsDrawnAfreshEachFrame) {
    SceneView view(cv::Size(640, 360));
    std::string error;
    ASSERT_TRUE(view.Connect(&error)) << error;
    KST::Sim::WorldState state = view.Snapshot();
    state.mount.kind = KST::Sim::MountKind::Static;
    state.mount.pose = KST::Pose{{}, {0.0f, 1.5f, 0.0f}};
    state.board.visible = true;
    state.board.carrier = KST::Sim::MountKind::Static;
    state.board.pose = KST::Pose{{1.0f, 0.0f, 0.0f, 0.0f}, {0.05f, 1.685f, -0.75f}};
    // Both renders of a pass use the same state, so only the noise can differ. For sigma 6 the
    // expected deviation is 6 × √2 ≈ 8.49, within 0.6; for sigma 0 it must be near zero.
    for (double sigma : {0.0, 6.0}) {
        state.camera.noiseSigma = sigma;
        cv::Mat first;
        cv::Mat second;
        view.Render(state, &first);
        view.Render(state, &second);
        cv::Mat difference;
        // CV_32F keeps the negative differences that an 8-bit subtraction would clip to zero.
        cv::subtract(first, second, difference, cv::noArray(), CV_32F);
        cv::Scalar mean;
        cv::Scalar deviation;
        cv::meanStdDev(difference.reshape(1), mean, deviation);
        // The difference of two independent draws has sqrt(2) times their deviation.
        EXPECT_NEAR(deviation[0], sigma * std::sqrt(2.0), 0.1 * sigma + 1e-9) << "noise " << sigma;
    }
}

}  // namespace

}  // namespace KST
