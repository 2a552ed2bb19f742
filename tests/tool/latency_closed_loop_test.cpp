// The latency measurement closed over the real parts: the tool's engines, the
// runtime stand-in (loaded through the client shim), the simulated world and
// its virtual camera. No window: the panel runs on the headless back-end and
// its buttons are pressed by label.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <opencv2/calib3d.hpp>
#include <random>
#include <thread>

#include "calibration/marker_tracker.h"
#include "capture/stereo_sdk.h"
#include "capture/virtual_devices.h"
#include "common/monotonic_clock.h"
#include "sim/world/world.h"
#include "temp_folder.h"
#include "tool/headset_adapter.h"
#include "tool/kst_runtime_api.h"
#include "tool_fakes.h"

namespace KST {
namespace {

// A static camera 1.5 m in front of the right controller, which waves; the
// left controller rests out of its way and the board is put away.
std::string Scenario(double latencyMs) {
    char text[1024];
    std::snprintf(text, sizeof text,
                  "%%YAML:1.0\n"
                  "camera: { width: 1280, height: 720, fx: 900.0, fy: 900.0, cx: 640.0, cy: 360.0, "
                  "distortion: [ 0, 0, 0, 0, 0 ], fps: 30.0, latency_ms: %.1f }\n"
                  "mount: { device: static, pose: [ 0, 0, 0, 1, 0, 1.2, 0.5 ] }\n"
                  "board: { visible: 0 }\n"
                  "devices:\n"
                  "  left: { pose: [ 0, 0, 0, 1, -0.7, 0.8, -1.0 ] }\n"
                  "  right: { pose: [ 0, 0, 0, 1, 0.0, 1.2, -1.0 ] }\n",
                  latencyMs);
    return text;
}

// The camera's true intrinsics, as a calibration would have found them.
cv::Mat TrueCameraMatrix() { return (cv::Mat_<double>(3, 3) << 900.0, 0.0, 640.0, 0.0, 900.0, 360.0, 0.0, 0.0, 1.0); }

class LatencyClosedLoop : public ::testing::TestWithParam<double> {
  protected:
    void SetUp() override {
        std::string error;
        world = Sim::World::Acquire(&error);
        ASSERT_NE(world, nullptr) << error;
        ASSERT_TRUE(world->LoadScenarioText(Scenario(GetParam()), &error)) << error;

        ToolDependencies deps;
        deps.runtime = CreateKstRuntimeApi();
        deps.headset = CreateHeadsetAdapter();
        // The simulated camera comes from its device module in the build tree, as the program loads it.
        auto catalog = [](const std::vector<std::string>& args) {
            return CreateCaptureDeviceCatalog(args, CT_BIN_DIR);
        };
        deps.makeCatalog = catalog;
        deps.stereoSdk = std::make_shared<StereoSdk>();
        auto chooser = std::make_unique<testing::ScriptedFileChooser>();
        this->chooser = chooser.get();
        deps.fileChooser = std::move(chooser);
        deps.createViewRenderer = [](Render::RenderDevice*) -> std::unique_ptr<ViewRenderer> {
            return std::make_unique<testing::FakeRenderer>();
        };
        deps.installCrashHandler = false;
        tool = std::make_unique<CameraTool>(std::move(deps));
        capture = &tool->Capture();
        platform = std::make_unique<testing::FakePlatform>(tool.get());
        argv = {"app", "--virtual-camera"};
        ASSERT_EQ(tool->OnStartup(static_cast<int>(argv.size()), argv.data()), 0);
    }

    void TearDown() override {
        tool.reset();
        platform.reset();
    }

    // Opens the virtual camera with the true intrinsics and the camera's true
    // place, through a profile as a user would, and turns to the manual page.
    void OpenCalibratedCamera() {
        ToolData& data = tool->Data();
        ASSERT_FALSE(capture->CameraNames().empty());
        capture->SelectCamera(0);
        ASSERT_EQ(capture->CameraName().rfind("ffff&pid_0001&mi_00", 0), 0u) << capture->CameraName();
        capture->SetWantedSize(1280, 720);
        tool->SetKnownCamera(1280, 720, TrueCameraMatrix(), cv::Mat::zeros(8, 1, CV_64F));
        tool->Engines().extrinsic.SetCameraPose(Pose{{}, {0.0f, 1.2f, 0.5f}});
        data.panel.deviceChoice = 3;  // static camera
        ASSERT_TRUE(tool->SaveCameraProfile(profilePath));
        chooser->openPath = profilePath;
        tool->Ui().Press("Load Camera file");
        // The camera opens on a thread of its own; the page follows once it is open.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        do {
            tool->OnIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } while (data.panel.panelPage != kPageLoadedProfile && std::chrono::steady_clock::now() < deadline);
        ASSERT_EQ(data.panel.panelPage, kPageLoadedProfile);
        ASSERT_EQ(tool->Mode(), kModeManualExtrinsics);
        // After the extrinsic solve the user lands here; the profile stands in for the solve.
        data.panel.panelPage = kPageManualAdjust;
    }

    // One pass of the loop, then a pause of a loaded machine's length.
    void Pass(std::mt19937& random) {
        tool->OnIdle();
        std::uniform_int_distribution<int> pause(2, 45);
        std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
    }

    Sim::World* world = nullptr;
    CameraSource* capture = nullptr;
    testing::ScriptedFileChooser* chooser = nullptr;
    std::unique_ptr<CameraTool> tool;
    std::unique_ptr<testing::FakePlatform> platform;
    std::vector<const char*> argv;
    testing::TempFolder folder{"ct_latency_loop"};
    std::string profilePath = folder.File("profile.xml");
};

// The measured latency is judged against the latency the camera's frames had
// while it was measured, as the world logged them: on a busy machine that may
// stray from the scenario's figure, and the tool is right to follow it.
TEST_P(LatencyClosedLoop, MeasuresTheTrueLatencyAndTheOverlayThenSitsOnTheController) {
    const double nominal = GetParam();
    OpenCalibratedCamera();
    ToolData& data = tool->Data();
    std::mt19937 random(11);

    // The user waves the controller, then asks for the measurement.
    ASSERT_EQ(world->Execute("motion right 0.25 0.12 0.05 1.7"), "ok");
    const double recordingFrom = MonotonicSeconds();
    tool->Ui().Press("Measure latency");
    const auto start = std::chrono::steady_clock::now();
    const Calibration::LatencyMeasurement* measurement = &tool->Latency();
    ASSERT_NE(measurement, nullptr);
    do {
        Pass(random);
    } while (measurement->Recording() && std::chrono::steady_clock::now() - start < std::chrono::seconds(20));
    // The estimate runs beside the passes; the pass after it has finished takes it.
    tool->WaitForBackgroundWork();
    Pass(random);
    ASSERT_FALSE(measurement->Estimating());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LE(seconds, 15.0);
    const Sim::FrameLatencies actual = world->CameraFrames().Between(recordingFrom, MonotonicSeconds());
    ASSERT_GT(actual.frames, 0u) << "the camera logged no frames";
    std::printf("frames' actual latency %.2f ms over %zu frames (%.2f to %.2f ms); nominal %.0f ms, strayed %+.2f ms\n",
                actual.meanMs, actual.frames, actual.minMs, actual.maxMs, nominal,
                std::round((actual.meanMs - nominal) * 100.0) / 100.0 + 0.0);  // no "-0.00"

    const Calibration::LatencyEstimate& result = measurement->Result();
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_NEAR(result.latencyMs, actual.meanMs, 3.0) << result.message;
    EXPECT_EQ(tool->History().LatencyMs(), static_cast<int32_t>(std::lround(result.latencyMs)));
    tool->OnIdle();
    EXPECT_FALSE(tool->Ui().GreenTexts().empty());
    bool readout = false;
    for (const std::string& text : tool->Ui().Texts()) {
        readout = readout || text.find("Latency " + std::to_string(tool->History().LatencyMs()) + " ms (measured") !=
                                 std::string::npos;
    }
    EXPECT_TRUE(readout);
    EXPECT_GT(data.camera.flow.receivedPerSecond, 20.0f);

    // The controller overlay, drawn with the measured latency, sits on the
    // controller the camera shows.
    const cv::Mat cameraMatrix = TrueCameraMatrix();
    int compared = 0;
    std::vector<double> errors;
    const auto overlayStart = std::chrono::steady_clock::now();
    while (compared < 40 && std::chrono::steady_clock::now() - overlayStart < std::chrono::seconds(10)) {
        Pass(random);
        if (!capture->NewFrame() || !capture->Frame()) {
            continue;
        }
        cv::Point2f seen;
        if (!Calibration::FindMarker(capture->Frame()->pixels, Calibration::MarkerAppearance(), &seen)) {
            continue;
        }
        const Calibration::ManualView view = tool->ManualOverlay();
        const Vector3f local = Transform(Inverse(view.cameraInTracking), view.right.pose.position);
        std::vector<cv::Point2d> drawn;
        cv::projectPoints(std::vector<cv::Point3d>{{local.x, -local.y, -local.z}}, cv::Vec3d(0, 0, 0),
                          cv::Vec3d(0, 0, 0), cameraMatrix, cv::Mat(), drawn);
        errors.push_back(cv::norm(drawn[0] - cv::Point2d(seen)));
        ++compared;
    }
    ASSERT_GE(compared, 20);
    // The camera stamps its frames when they land, however late its thread
    // hands them over, and the poses follow the hand's curve between the
    // loop's tracking samples. Those come once a pass: a frame that falls
    // into the gap of a pass a loaded machine stalled for half a second is
    // still off, so nine frames in ten are held to the bound.
    std::sort(errors.begin(), errors.end());
    const double median = errors[errors.size() / 2];
#ifndef CT_SANITIZED
    // Under the sanitizers a pass takes up to 300 ms, the controller is sampled a
    // few times a second and the overlay trails it by that much; the run still
    // goes through the whole measurement there, the bound holds for real-time passes.
    EXPECT_LE(median, 0.5);
    EXPECT_LE(errors[errors.size() * 9 / 10], 2.0);
#endif
    RecordProperty("overlay_median_px", std::to_string(median));
    RecordProperty("overlay_worst_px", std::to_string(errors.back()));
    RecordProperty("measured_latency_ms", std::to_string(result.latencyMs));
    RecordProperty("actual_latency_ms", std::to_string(actual.meanMs));
    std::printf("latency %.1f ms (actual %.2f ms) measured in %.1f s; overlay error median %.2f px, worst %.2f px\n",
                result.latencyMs, actual.meanMs, seconds, median, errors.back());
    world->Execute("motion right off");
}

INSTANTIATE_TEST_SUITE_P(TrueLatencies, LatencyClosedLoop, ::testing::Values(40.0, 120.0));

// What the user sees when the measurement cannot work: the reason in red, and
// the latency in use left as it was.
using LatencyRefusal = LatencyClosedLoop;

TEST_P(LatencyRefusal, SaysWhyAndKeepsTheLatency) {
    OpenCalibratedCamera();
    ToolData& data = tool->Data();
    std::mt19937 random(5);
    struct Case {
        const char* name;
        const char* world;  // what the user does meanwhile
        const char* message;
    };
    const Case cases[] = {
        {"held still", "motion right off", "Too little motion ("},
        {"out of the picture", "move right 0 0 0 1 3.0 1.2 -1.0", "The object was lost in 100% of the frames"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(world->Execute(c.world), "ok") << c.name;
        tool->Ui().Press("Measure latency");
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(3500)) {
            Pass(random);
        }
        ASSERT_TRUE(tool->Latency().Recording()) << c.name;
        tool->Ui().Press("Finish measuring");
        Pass(random);
        tool->WaitForBackgroundWork();
        for (int i = 0; i < 3; ++i) {
            Pass(random);
        }
        const std::vector<std::string>& red = tool->Ui().RedTexts();
        const bool said =
            std::any_of(red.begin(), red.end(), [&](const std::string& text) { return text.rfind(c.message, 0) == 0; });
        EXPECT_TRUE(said) << c.name << ": " << (red.empty() ? std::string("no red text") : red.front());
        EXPECT_TRUE(tool->Ui().GreenTexts().empty()) << c.name;
        EXPECT_EQ(tool->History().LatencyMs(), 0) << c.name;
        EXPECT_FALSE(data.camera.flow.latencyMeasured) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(TrueLatency, LatencyRefusal, ::testing::Values(40.0));

}  // namespace
}  // namespace KST
