#include <gtest/gtest.h>
#include <imgui_internal.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <future>
#include <opencv2/calib3d.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "config_home.h"
#include "export/number_text.h"
#include "platform/message_dialog.h"
#include "profile/camera_profile.h"
#include "temp_folder.h"
#include "tool_fakes.h"

namespace KST {
namespace {

using testing::AimHeadsetAtTarget;
using testing::ToolHarness;

// What the last frame drew under this label and kind, or null.
const PanelUi::DrawnItem* FindDrawn(const PanelUi& ui, const std::string& label, const std::string& kind) {
    for (const PanelUi::DrawnItem& item : ui.Drawn()) {
        if (item.label == label && item.kind == kind) {
            return &item;
        }
    }
    return nullptr;
}

// Back-to-front position of an ImGui window among the windows drawn.
int DrawOrder(const char* title) {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    for (int i = 0; i < g.Windows.Size; ++i) {
        if (std::string(g.Windows[i]->Name) == title) {
            return i;
        }
    }
    return -1;
}

// The first text the last frame drew that starts with `prefix`; empty when none.
std::string TextStartingWith(const PanelUi& ui, const std::string& prefix) {
    for (const std::string& text : ui.Texts()) {
        if (text.rfind(prefix, 0) == 0) {
            return text;
        }
    }
    return std::string();
}

class PanelFlow : public ::testing::Test {
  protected:
    void SetUp() override {
        KstPlatform::SetMessageDialogHook(
            [](const std::string&, const std::string&) { return KstPlatform::MessageDialogResult::kOk; });
        std::ofstream(folder_.File("in_VID5.xml")) << testing::kBoardSettings;
    }
    void TearDown() override { KstPlatform::SetMessageDialogHook(nullptr); }

    // A camera to choose, and a runtime whose headset is there and tracked.
    static void AddCamera(ToolHarness& h) {
        h.cameras.devices = {{"Logi Cam", "usb#vid_046d&pid_085c&mi_00"}};
        Calibration::RuntimeTracking& t = h.runtime->tracking;
        t.hmdPresent = true;
        t.hmdMounted = true;
        t.connectedControllers = Calibration::LeftHandController | Calibration::RightHandController;
        t.head.tracked = true;
        t.leftHand.tracked = true;
        t.rightHand.tracked = true;
    }

    // The stereo camera, listed alone.
    static void AddStereoCamera(ToolHarness& h) { h.cameras.devices = {{"ZED", "usb#vid_2b03&pid_f582&mi_00"}}; }

    // The calibration settings beside the scene file the tool uses.
    void UseSettings(ToolHarness& h) const { h.Data().sceneFilePath = folder_.File("Scene.xml"); }

    // The camera delivers a frame on every pass (the board search sees the board in it).
    static void LiveCamera(ToolHarness& h) {
        h.cameras.liveFrame = cv::Mat(1080, 1920, CV_8UC3, cv::Scalar(40, 40, 40));
    }

    // Start → choose camera → identity → image size, then "Next" there.
    void WalkToImageSizeNext(ToolHarness& h) const {
        UseSettings(h);
        h.Frame("Calibrate Camera");
        ASSERT_EQ(h.Data().panel.panelPage, kPageChooseCamera);
        h.Frame("Next");
        ASSERT_EQ(h.Data().panel.panelPage, kPageCameraIdentity);
        h.Frame("Next");
        ASSERT_EQ(h.Data().panel.panelPage, kPageImageSize);
        h.Frame("Next");
    }

    // The sample of the mode's own sampling: guide rectangles, then alignment points.
    static int32_t Sample(ToolHarness& h) {
        const SamplingProgress progress = h.tool->Progress();
        return h.tool->Mode() == kModeIntrinsics ? progress.intrinsicSample : progress.alignmentPoint;
    }

    // Presses "Next Point" until the progress reaches `count`.
    static void TakeSamples(ToolHarness& h, int count) {
        for (int i = Sample(h); i < count; ++i) {
            if (h.tool->Mode() == kModeExtrinsics) {
                AimHeadsetAtTarget(h);
            }
            h.Frame("Next Point");
            // The step runs before the panel: the press is taken in the next pass.
            h.Frame();
        }
        // After the last alignment point the pose is solved and the count moves past it.
        if (h.tool->Mode() == kModeExtrinsics && count == kExtrinsicSampleCount) {
            ASSERT_GE(Sample(h), count);
        } else {
            ASSERT_EQ(Sample(h), count);
        }
    }

    // Samples the guide rectangles and calibrates (on the frame after the last sample).
    static void CalibrateIntrinsics(ToolHarness& h) {
        LiveCamera(h);
        h.Frame("Start Intrinsic Calibration");
        TakeSamples(h, kIntrinsicSampleCount);
        h.Frame();
    }

    void WalkToManualAdjust(ToolHarness& h) const {
        WalkToImageSizeNext(h);
        h.Frame("Next");  // camera settings
        h.Frame("Next");  // board set-up
        CalibrateIntrinsics(h);
        h.Frame("Next");  // results
        h.Frame("Static Camera");
        h.Frame("Next");  // device choice
        TakeSamples(h, kExtrinsicSampleCount);
        h.Frame("Next");
        ASSERT_EQ(h.Data().panel.panelPage, kPageManualAdjust);
        h.cameras.liveFrame.release();
    }

    testing::TempFolder folder_{"ct_panel_flow"};  // the settings, and what a test saves
};

TEST_F(PanelFlow, NoCameraShowsOnlyTheMissingCameraText) {
    ToolHarness h;
    ASSERT_EQ(h.Start(), 0);
    h.Frame();
    EXPECT_TRUE(h.Ui().Shows("Please choose to calibrate a camera or load a camera file"));
    h.Frame("Calibrate Camera");
    h.Frame();
    ASSERT_FALSE(h.Ui().Texts().empty());
    EXPECT_EQ(h.Ui().Texts().front(), "Can not find a camera. Please connect your camera to your computer.");
    // Only the ways back and out.
    EXPECT_EQ(h.Ui().Widgets(), (std::vector<std::string>{"Back", "Quit"}));
    h.Frame("Back");
    EXPECT_EQ(h.Data().panel.panelPage, kPageStart);
}

TEST_F(PanelFlow, EmptyIdentityStaysOnTheIdentityPage) {
    ToolHarness h;
    h.cameras.devices = {{"Odd Cam", "no-ids"}};
    ASSERT_EQ(h.Start(), 0);
    h.Frame("Calibrate Camera");
    h.Frame("Next");
    h.Frame("Next");
    EXPECT_EQ(h.Data().panel.panelPage, kPageCameraIdentity);
    EXPECT_EQ(h.Ui().RedTexts(), (std::vector<std::string>{"Error: can not find camera vid pid.",
                                                           "Please close this tool and trouble-shoot your camera."}));
    EXPECT_FALSE(h.Ui().HasWidget("Next"));
}

TEST_F(PanelFlow, OpenFailureLeadsToTheCameraErrorPage) {
    for (const bool stereo : {false, true}) {
        // The stereo camera's SDK is not installed.
        ToolHarness h(stereo ? std::make_shared<StereoSdk>("libct_no_such_stereo_sdk.so") : nullptr);
        AddCamera(h);
        if (stereo) {
            AddStereoCamera(h);
        }
        h.cameras.openSucceeds = false;
        ASSERT_EQ(h.Start(), 0);
        WalkToImageSizeNext(h);
        ASSERT_EQ(h.Data().panel.panelPage, kPageCameraError);
        h.Frame();
        if (stereo) {
            EXPECT_TRUE(h.Ui().Shows("ZED SDK Error: Please install ZED SDK version 2.3"));
        } else {
            EXPECT_TRUE(h.Ui().Shows("Can not open the camera specified in the camera configuration file."));
            EXPECT_TRUE(h.Ui().Shows("Please connect your camera to your computer."));
        }
        EXPECT_EQ(h.Ui().Widgets(),
                  (std::vector<std::string>{"Retry", "Choose another file", "Back to the start", "Quit"}));
        if (!stereo) {
            // Retry opens the same camera again; once it opens, the pages go on.
            h.cameras.openSucceeds = true;
            h.Frame("Retry");
            h.Frame();
            EXPECT_EQ(h.Data().panel.panelPage, kPageCameraSettings);
        }
    }
}

// A device that takes long to open: the open is held on a latch while the tool
// runs its passes. Every pass must complete and present (none waits on the
// open), the panel says the camera is opening, and the capture is left alone
// until the open reports; then the page follows the outcome, failure included.
TEST_F(PanelFlow, SlowCameraOpenKeepsTheWindowDrawing) {
    for (const bool succeeds : {true, false}) {
        ToolHarness h;
        AddCamera(h);
        h.cameras.openSucceeds = succeeds;
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::atomic<bool> entered{false};
        std::atomic<bool> returned{false};
        h.cameras.whileOpening = [&] {
            entered = true;
            // Bounded, so that a tool that waits on the open fails the checks
            // below instead of hanging the run.
            released.wait_for(std::chrono::seconds(20));
            returned = true;
        };
        ASSERT_EQ(h.Start(), 0);
        h.Frame("Calibrate Camera");
        h.Frame("Next");
        h.Frame("Next");
        ASSERT_EQ(h.Data().panel.panelPage, kPageImageSize);
        h.Ui().Press("Next");
        h.tool->OnIdle();  // starts the open

        const int presented = h.renderer->framesPresented;
        constexpr int kPasses = 30;
        for (int pass = 0; pass < kPasses; ++pass) {
            h.tool->OnIdle();
            EXPECT_TRUE(h.Ui().Shows("Opening the camera...")) << "pass " << pass;
        }
        EXPECT_FALSE(returned) << "the passes waited for the open";
        EXPECT_EQ(h.renderer->framesPresented, presented + kPasses);
        EXPECT_EQ(h.Data().panel.panelPage, kPageImageSize);

        release.set_value();
        // The outcome arrives within a bounded number of passes.
        for (int pass = 0; pass < 2000 && h.Ui().Shows("Opening the camera..."); ++pass) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            h.tool->OnIdle();
        }
        EXPECT_TRUE(entered);
        EXPECT_EQ(h.cameras.opens, 1);
        EXPECT_EQ(h.Data().panel.panelPage, succeeds ? kPageCameraSettings : kPageCameraError);
        h.cameras.nextFrame = cv::Mat(1080, 1920, CV_8UC3, cv::Scalar(40, 40, 40));
        h.Frame();
        EXPECT_FALSE(h.Ui().Shows("Opening the camera..."));
        EXPECT_EQ(h.renderer->textureCreates, succeeds ? 1 : 0) << "frames are shown once the camera is open";
    }
}

TEST_F(PanelFlow, ImageSizePageBranchesBySource) {
    struct Case {
        bool stereo;
        std::vector<const char*> args;
        int32_t page;
    };
    for (const Case& c : {Case{false, {}, kPageCameraSettings}, Case{true, {}, kPageIntrinsicSampling},
                          Case{false, {"tarsa_ip=1.2.3.4"}, kPageDeviceChoice}}) {
        ToolHarness h;
        AddCamera(h);
        if (c.stereo) {
            AddStereoCamera(h);
        }
        ASSERT_EQ(h.Start(c.args), 0);
        WalkToImageSizeNext(h);
        EXPECT_EQ(h.Data().panel.panelPage, c.page);
        EXPECT_EQ(h.cameras.opens, c.stereo ? 0 : 1);
        // The stereo camera's factory lens and, in Tarsa mode, an ideal lens
        // for a camera opened afresh (not from a profile) count as calibrated.
        EXPECT_EQ(h.tool->Progress().intrinsicState,
                  c.stereo || c.args.size() > 0 ? IntrinsicState::kCalibrated : IntrinsicState::kIdle);
    }
}

// A settings file the tool refuses: "Next" stays on the board page, and the
// reason (the file, the key, why) stays in red on every later pass until the
// user tries again with a file that is right.
TEST_F(PanelFlow, RefusedSettingsSayWhyUntilTheUserTriesAgain) {
    ToolHarness h;
    AddCamera(h);
    ASSERT_EQ(h.Start(), 0);
    WalkToImageSizeNext(h);
    const std::string path = folder_.File("in_VID5.xml");
    const std::string frames = "<Calibrate_NrOfFrameToUse>20</Calibrate_NrOfFrameToUse>";
    std::string text = testing::kBoardSettings;
    ASSERT_NE(text.find(frames), std::string::npos);
    std::ofstream(path) << std::string(text).replace(text.find(frames), frames.size(),
                                                     "<Calibrate_NrOfFrameToUse>0</Calibrate_NrOfFrameToUse>");
    h.Frame("Next");
    ASSERT_EQ(h.Data().panel.panelPage, kPageBoardSetup);
    h.Frame("Next");
    const std::vector<std::string> reason = {"Error: Can not initialize the camera intrinsic calibration mode.",
                                             path + ": Calibrate_NrOfFrameToUse is 0: at least one frame is needed"};
    EXPECT_EQ(h.Ui().RedTexts(), reason);
    for (int pass = 0; pass < 3; ++pass) {
        h.Frame();
        EXPECT_EQ(h.Ui().RedTexts(), reason) << "pass " << pass;
        EXPECT_EQ(h.Data().panel.panelPage, kPageBoardSetup);
    }
    std::ofstream(path) << testing::kBoardSettings;
    h.Frame("Next");
    EXPECT_EQ(h.Data().panel.panelPage, kPageIntrinsicIntro);
    EXPECT_TRUE(h.Ui().RedTexts().empty());
}

TEST_F(PanelFlow, IntrinsicSamplingToResults) {
    ToolHarness h;
    AddCamera(h);
    ASSERT_EQ(h.Start(), 0);
    WalkToImageSizeNext(h);
    const int listings = h.cameras.controlListings;
    h.Frame("Camera Settings");
    EXPECT_GT(h.cameras.controlListings, listings) << "the settings window reads the device's controls";
    EXPECT_TRUE(h.Ui().Shows("Camera Image Width: 1920"));

    h.Data().sceneFilePath = folder_.File("elsewhere/Scene.xml");  // no settings there
    h.Frame("Next");
    ASSERT_EQ(h.Data().panel.panelPage, kPageBoardSetup);
    h.Frame("Next");
    EXPECT_TRUE(h.Ui().Shows("Error: Can not initialize the camera intrinsic calibration mode."));
    EXPECT_EQ(h.Data().panel.panelPage, kPageBoardSetup);
    UseSettings(h);
    h.Frame("Next");
    ASSERT_EQ(h.Data().panel.panelPage, kPageIntrinsicIntro);
    EXPECT_EQ(h.tool->Mode(), kModeIntrinsics);

    LiveCamera(h);
    h.Frame("Start Intrinsic Calibration");
    ASSERT_EQ(h.Data().panel.panelPage, kPageIntrinsicSampling);
    h.Frame();
    EXPECT_TRUE(h.Ui().Shows("We will sample 20 points."));
    EXPECT_TRUE(h.Ui().Shows("0/20"));
    TakeSamples(h, 7);
    h.Frame();
    EXPECT_TRUE(h.Ui().Shows("7/20"));
    h.Frame("Previous Point");
    EXPECT_EQ(Sample(h), 6);
    TakeSamples(h, 20);
    h.Frame("Next Point");  // at 20 nothing more is taken; the calibration runs
    EXPECT_FALSE(h.tool->Intrinsic().CapturePending());
    h.Frame();
    // The lens the board was seen through, recovered.
    EXPECT_TRUE(h.Ui().Shows("Camera FOV UpTan: 0.540"));
    EXPECT_TRUE(h.Ui().Shows("Camera FOV RightTan: 0.960"));
    EXPECT_TRUE(h.Ui().Shows("Camera Distortion D0: -0.100"));
    EXPECT_EQ(TextStartingWith(h.Ui(), "D1: 0.05").size(), 9u);
    EXPECT_EQ(TextStartingWith(h.Ui(), ": 0.00").size(), 7u) << "the reprojection error, below 0.01 px";
    EXPECT_TRUE(h.Ui().Shows("Calibration with 95 % intervals"));
    EXPECT_TRUE(h.Ui().HasWidget("Run the calibration again"));

    h.Frame("Run the calibration again");
    EXPECT_EQ(h.tool->Progress().intrinsicState, IntrinsicState::kCapturing);
    EXPECT_EQ(Sample(h), 0);
}

// The page is built after the pass's step: the sample count it shows is the
// one the engine holds (and the picture's guide and the widget map show) in
// that same pass, also in the pass that takes a sample.
TEST_F(PanelFlow, PageShowsTheStateOfItsOwnPass) {
    ToolHarness h;
    AddCamera(h);
    ASSERT_EQ(h.Start(), 0);
    WalkToImageSizeNext(h);
    h.Frame("Next");
    h.Frame("Next");  // board set-up
    LiveCamera(h);
    h.Frame("Start Intrinsic Calibration");
    h.Frame();
    for (int i = 0; i < 3; ++i) {
        h.Frame("Next Point");
        const int32_t pressed = Sample(h);
        h.Frame();
        ASSERT_EQ(Sample(h), pressed + 1) << "the press is taken in the next pass";
        EXPECT_TRUE(h.Ui().Shows(std::to_string(Sample(h)) + "/20")) << "in the pass that took sample " << Sample(h);
    }
}

// With uncertainties from the engine, the results page shows each value with
// its interval and a verdict from them, and offers a re-take and a drop for
// the view that stands out.
TEST_F(PanelFlow, IntrinsicResultsShowIntervalsAndFlaggedViews) {
    for (const bool drop : {false, true}) {
        SCOPED_TRACE(drop ? "drop" : "re-take");
        ToolHarness h;
        AddCamera(h);
        ASSERT_EQ(h.Start(), 0);
        WalkToImageSizeNext(h);
        h.Frame("Next");
        h.Frame("Next");  // board set-up
        LiveCamera(h);
        h.Frame("Start Intrinsic Calibration");
        TakeSamples(h, 4);
        h.boardSearch->displaced = true;  // the board moved while view 5 was taken
        TakeSamples(h, 5);
        h.boardSearch->displaced = false;
        TakeSamples(h, kIntrinsicSampleCount);
        h.Frame();
        h.Frame();
        EXPECT_NE(TextStartingWith(h.Ui(), "fx = ").find(" \xC2\xB1 "), std::string::npos) << "fx with its interval";
        EXPECT_NE(TextStartingWith(h.Ui(), "Focal length known to \xC2\xB1")
                      .find("1 view far above the rest: re-take or drop it."),
                  std::string::npos);
        EXPECT_FALSE(h.Ui().Shows("Usually an error smaller than 1.0 is good enough."));
        EXPECT_TRUE(h.Ui().HasWidget("Re-take view 5"));
        EXPECT_FALSE(h.Ui().HasWidget("Re-take view 4"));

        if (drop) {
            h.Frame("Drop view 5");
            h.Frame();
            EXPECT_EQ(h.tool->Intrinsic().Views().size(), 19u);
            EXPECT_FALSE(h.Ui().HasWidget("Re-take view 5")) << "no view stands out without it";
            EXPECT_TRUE(h.Ui().Shows("Camera FOV UpTan: 0.540"));
            continue;
        }
        h.Frame("Re-take view 5");
        h.Frame();
        EXPECT_EQ(h.Data().panel.panelPage, kPageIntrinsicSampling);
        EXPECT_TRUE(h.Ui().Shows("4/20"));  // back at the view's guide rectangle
        h.Frame("Next Point");              // taken again where it belongs; the calibration re-runs
        h.Frame();
        h.Frame();
        EXPECT_EQ(h.tool->Intrinsic().Views().size(), 20u);
        EXPECT_FALSE(h.Ui().HasWidget("Re-take view 5"));
    }
}

// Any view, flagged or not, can be dropped or re-taken from its bar; the bars
// and their buttons number the views from 1.
TEST_F(PanelFlow, AnyViewIsDroppedOrRetakenFromItsBar) {
    ToolHarness h;
    AddCamera(h);
    ASSERT_EQ(h.Start(), 0);
    WalkToImageSizeNext(h);
    h.Frame("Next");
    h.Frame("Next");  // board set-up
    CalibrateIntrinsics(h);
    h.Frame();
    ASSERT_TRUE(h.Ui().HasWidget("View 1"));
    ASSERT_TRUE(h.Ui().HasWidget("View 20"));
    EXPECT_FALSE(h.Ui().HasWidget("View 0"));
    EXPECT_FALSE(h.Ui().HasWidget("Drop view 3")) << "no view chosen, none stands out";
    h.Frame("View 3");
    h.Frame();
    EXPECT_EQ(h.Data().panel.chosenView, 2);
    ASSERT_TRUE(h.Ui().HasWidget("Re-take view 3"));
    h.Frame("Drop view 3");
    h.Frame();
    EXPECT_EQ(h.tool->Intrinsic().Views().size(), 19u);
    EXPECT_EQ(h.Data().panel.chosenView, -1);
    EXPECT_FALSE(h.Ui().HasWidget("View 20"));
    h.Frame("View 7");
    h.Frame("Re-take view 7");
    h.Frame();
    EXPECT_EQ(h.tool->Progress().intrinsicState, IntrinsicState::kCapturing);
}

TEST_F(PanelFlow, FailedIntrinsicCalibrationSaysSo) {
    ToolHarness h;
    AddCamera(h);
    h.boardSearch->cameraMatrix = (cv::Mat_<double>(3, 3) << 1e-9, 0, 960, 0, 1e-9, 540, 0, 0, 1);
    ASSERT_EQ(h.Start(), 0);
    WalkToImageSizeNext(h);
    h.Frame("Next");
    h.Frame("Next");  // board set-up
    CalibrateIntrinsics(h);
    h.Frame();
    EXPECT_TRUE(h.Ui().Shows("Reprojection error reported (in pixels) "));
    EXPECT_TRUE(h.Ui().Shows("The intrinsic calibration failed."));
    EXPECT_TRUE(h.Ui().Shows("Please close this program and run calibration again."));
}

TEST_F(PanelFlow, DeviceChoiceMapsToTheTrackedDevice) {
    ToolHarness h;
    AddCamera(h);
    ASSERT_EQ(h.Start(), 0);
    WalkToImageSizeNext(h);
    h.Frame("Next");
    h.Frame("Next");  // board set-up
    CalibrateIntrinsics(h);
    h.Frame("Next");
    ASSERT_EQ(h.Data().panel.panelPage, kPageDeviceChoice);
    const std::vector<std::pair<const char*, int32_t>> choices = {
        {"Left Pallo", 2}, {"Right Pallo", 4}, {"Static Camera", 0}, {"VR object", 16}};
    for (const auto& [label, code] : choices) {
        h.Frame(label);
        h.Frame();
        EXPECT_EQ(h.tool->Extrinsic().Placement().attachedDeviceType, code) << label;
    }
    h.Frame("Next");
    EXPECT_EQ(h.Data().panel.panelPage, kPageExtrinsicSampling);
    EXPECT_EQ(h.tool->Mode(), kModeExtrinsics);
}

TEST_F(PanelFlow, TarsaDeviceChoiceIsAlwaysStatic) {
    ToolHarness h;
    AddCamera(h);
    ASSERT_EQ(h.Start({"tarsa_ip=1.2.3.4"}), 0);
    WalkToImageSizeNext(h);
    h.Data().panel.deviceChoice = 1;
    h.Frame();
    EXPECT_EQ(h.Data().panel.deviceChoice, 3);
    EXPECT_EQ(h.tool->Extrinsic().Placement().attachedDeviceType, 0);
    EXPECT_FALSE(h.Ui().HasWidget("Left Pallo"));
    h.Frame("Next");
    h.Frame();
    EXPECT_TRUE(h.Ui().Shows("Please align the RIGHT pallo controller to the visual image."));
    EXPECT_EQ(
        h.Ui().RedTexts(),
        std::vector<std::string>{"Controller not tracked. Move your headset to include it in the tracking volume."});
    h.headset->rightTracked = true;
    h.Frame();
    EXPECT_EQ(h.Ui().GreenTexts(), std::vector<std::string>{"Press A or Trigger to confirm the position."});
}

TEST_F(PanelFlow, ExtrinsicSamplingToManualAdjustment) {
    ToolHarness h;
    AddCamera(h);
    ASSERT_EQ(h.Start(), 0);
    WalkToImageSizeNext(h);
    h.Frame("Next");
    h.Frame("Next");  // board set-up
    CalibrateIntrinsics(h);
    h.Frame("Next");
    h.Frame("Static Camera");
    h.Frame("Next");
    h.Frame();
    EXPECT_TRUE(h.Ui().Shows("Please align the HMD to the rectangles drawn on the image."));
    EXPECT_TRUE(h.Ui().Shows("We will sample 10 points."));
    TakeSamples(h, kExtrinsicSampleCount);
    h.Frame();
    EXPECT_TRUE(h.Ui().Shows("Project back the 3D HMD points to the camera image to see the calibration result."));
    h.Frame("Next");
    EXPECT_EQ(h.tool->Mode(), kModeManualExtrinsics);
    EXPECT_EQ(h.Data().panel.panelPage, kPageManualAdjust);
    const CameraModel& camera = h.tool->Camera();
    EXPECT_NEAR(camera.leftTan, 0.96f, 1e-3f);
    EXPECT_FLOAT_EQ(h.Data().view.projection.M[0][0], 2.0f / (camera.leftTan + camera.rightTan));
    // The solved pose puts the camera where the points were seen from.
    EXPECT_NEAR(h.tool->Extrinsic().Placement().cameraPose.position.x, 0.0f, 1e-3f);
    EXPECT_NEAR(h.tool->Extrinsic().Placement().cameraPose.position.z, 0.0f, 1e-3f);
    const size_t samples = h.tool->History().poseHistory.size();
    h.Frame();
    EXPECT_GT(h.tool->History().poseHistory.size(), samples) << "the manual step records tracking every pass";
}

TEST_F(PanelFlow, PoseResultsShowEachPointAndRetakeAnOutlier) {
    ToolHarness h;
    AddCamera(h);
    ASSERT_EQ(h.Start(), 0);
    WalkToImageSizeNext(h);
    h.Frame("Next");
    h.Frame("Next");  // board set-up
    CalibrateIntrinsics(h);
    h.Frame("Next");
    h.Frame("Static Camera");
    h.Frame("Next");
    TakeSamples(h, 3);
    AimHeadsetAtTarget(h, {0.08f, 0.0f, 0.0f});  // point 4 taken 8 cm off
    h.Frame("Next Point");
    h.Frame();  // taken in the pass after the press
    TakeSamples(h, kExtrinsicSampleCount);
    h.Frame();
    EXPECT_EQ(TextStartingWith(h.Ui(), "Camera position known to \xC2\xB1").empty(), false);
    EXPECT_NE(TextStartingWith(h.Ui(), "Point 1: ").find(" px, "), std::string::npos) << "each point's error";
    ASSERT_EQ(h.Ui().RedTexts().size(), 1u);
    EXPECT_EQ(h.Ui().RedTexts()[0].rfind("Point 4: ", 0), 0u);
    EXPECT_NE(h.Ui().RedTexts()[0].find(" - left out"), std::string::npos);
    EXPECT_FALSE(h.Ui().HasWidget("Re-take point 1"));
    h.Frame("Re-take point 4");
    EXPECT_EQ(h.tool->Extrinsic().SampleIndex(), 3);
    h.Frame();
    EXPECT_TRUE(h.Ui().Shows("3/10"));
}

TEST_F(PanelFlow, ManualSlidersEditThePose) {
    ToolHarness h;
    AddCamera(h);
    ASSERT_EQ(h.Start(), 0);
    WalkToManualAdjust(h);
    h.Data().camera.flipImage = true;
    h.Ui().SetValue("Translation.x", 0.5);
    h.Ui().SetValue("Yaw", 0.0);
    h.Ui().SetValue("Pitch", 1.0);
    h.Ui().SetValue("Roll", 0.0);
    h.Ui().SetValue("Camera Latency ms", 45);
    h.Frame();
    const Pose& pose = h.tool->Extrinsic().Placement().cameraPose;
    EXPECT_FLOAT_EQ(pose.position.x, 0.5f);
    EXPECT_NEAR(pose.orientation.x, std::sin(0.5), 1e-6);
    EXPECT_NEAR(pose.orientation.w, std::cos(0.5), 1e-6);
    EXPECT_EQ(h.tool->History().LatencyMs(), 45);
    EXPECT_TRUE(h.Data().camera.flipImage) << "the page keeps the user's mirror setting";
    EXPECT_FALSE(h.Ui().HasWidget("Horizontal FOV"));
}

TEST_F(PanelFlow, SaveResultWindows) {
    ToolHarness h;
    AddCamera(h);
    ASSERT_EQ(h.Start(), 0);
    WalkToManualAdjust(h);

    h.Frame("Save Camera to KSTServer");
    EXPECT_TRUE(h.Ui().Shows("Succeeded to save camera parameters to KSTServer."));
    h.runtime->alterStoredLatency = true;
    h.runtime->stored.clear();
    h.Frame("Save Camera to KSTServer");
    EXPECT_TRUE(h.Ui().Shows("Failed to save camera parameters to KSTServer."));
    EXPECT_EQ(h.Ui().RedTexts(), std::vector<std::string>{"The camera parameters are incorrect."});
    h.Frame();
    EXPECT_TRUE(h.Ui().Shows("Failed to save camera parameters to KSTServer.")) << "kept until closed";
    EXPECT_TRUE(h.Ui().RedTexts().empty()) << "status lines last one frame";

    h.chooser->savePath = folder_.File("camera.xml");
    h.Frame("Save Camera to a File");
    h.Frame();  // the chooser answers beside the passes; the next pass takes the answer
    EXPECT_TRUE(h.Ui().Shows("Succeeded to save camera parameters to a file."));
    EXPECT_TRUE(std::ifstream(h.chooser->savePath).good());
    h.Data().panel.fileSaveWindowOpen = false;
    h.chooser->savePath.clear();  // cancelled: nothing written, nothing reported
    h.Frame("Save Camera to a File");
    h.Frame();
    EXPECT_EQ(h.Data().panel.panelPage, kPageManualAdjust);
    EXPECT_FALSE(h.Data().panel.fileSaveWindowOpen);
    EXPECT_FALSE(h.Ui().Shows("Failed to save camera parameters to a file."));
    EXPECT_TRUE(h.Ui().RedTexts().empty());
}

// "Export..." opens one window with the format list; its button asks for a
// file beside the passes (the panel shows the question meanwhile) and, on a
// later pass, writes the calibration in the chosen format. A format that
// cannot say this calibration (externalcamera.cfg for a static camera) is
// refused with its reason before any file is asked for.
TEST_F(PanelFlow, ExportWindowWritesTheChosenFormat) {
    ToolHarness h;
    AddCamera(h);
    ASSERT_EQ(h.Start(), 0);
    WalkToManualAdjust(h);
    h.Frame("Export...");
    h.Frame("ROS camera_info (YAML)");
    h.chooser->exportPath = folder_.File("camera_info.yaml");
    h.Frame("Export to a File");
    EXPECT_FALSE(std::ifstream(h.chooser->exportPath).good()) << "the answer is taken on a later pass";
    h.Frame();
    EXPECT_EQ(h.chooser->exportSuggestions, std::vector<std::string>{"camera.yaml"});
    std::ifstream written(h.chooser->exportPath);
    std::stringstream text;
    text << written.rdbuf();
    const cv::Mat& k = h.tool->Camera().cameraMatrix;
    EXPECT_NE(text.str().find("distortion_model: plumb_bob"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("image_width: " + std::to_string(h.tool->Capture().ImageWidth())), std::string::npos);
    EXPECT_NE(text.str().find("data: [" + Export::NumberText(k.at<double>(0, 0)) + ", "), std::string::npos)
        << text.str();
    EXPECT_TRUE(h.Ui().Shows("Exported ROS camera_info (YAML) to " + h.chooser->exportPath + "."));

    h.Frame("externalcamera.cfg (carried camera)");
    h.Frame("Export to a File");
    h.Frame();
    EXPECT_EQ(h.chooser->exportSuggestions.size(), 1u) << "no file asked for";
    ASSERT_EQ(h.Ui().RedTexts().size(), 1u);
    EXPECT_NE(h.Ui().RedTexts()[0].find("a static camera has none"), std::string::npos);

    h.Frame("Whole result (JSON)");
    h.chooser->exportPath.clear();  // cancelled: the window is as before the press, with nothing reported
    h.Frame("Export to a File");
    h.Frame();
    EXPECT_TRUE(h.Ui().RedTexts().empty());
    EXPECT_TRUE(h.Ui().HasWidget("Export to a File"));
}

// Without a chooser program the export asks on the built-in browser's page:
// titled for the export, and a name typed without extension is kept as typed.
TEST_F(PanelFlow, ExportAsksOnTheBuiltInBrowserPage) {
    ToolHarness h;
    AddCamera(h);
    h.chooser->drawnByCaller = true;
    ASSERT_EQ(h.Start(), 0);
    WalkToManualAdjust(h);
    h.Frame("Export...");
    h.Frame("OpenCV intrinsics (YAML)");
    h.Frame("Export to a File");
    h.Frame();
    EXPECT_TRUE(h.Ui().Shows("Export calibration"));
    ASSERT_TRUE(h.Ui().HasWidget("File name"));
    const std::string path = folder_.File("intrinsics");
    h.Ui().SetText("File name", path);
    h.Frame();
    h.Frame();
    EXPECT_TRUE(h.Ui().Shows("Exported OpenCV intrinsics (YAML) to " + path + "."));
    std::ifstream written(path);
    std::string first;
    std::getline(written, first);
    EXPECT_EQ(first, "%YAML:1.0");
    EXPECT_TRUE(h.chooser->exportSuggestions.empty()) << "no chooser program asked";
}

// Result windows open beside the panel, never over its sliders, and stay in
// front of the panel after the panel has been clicked.
TEST_F(PanelFlow, SaveResultWindowsOpenBesideThePanelAndInFront) {
    for (float dpi : {96.0f, 144.0f}) {
        ToolHarness h;
        h.platform->dpiX = h.platform->dpiY = dpi;
        AddCamera(h);
        ASSERT_EQ(h.Start(), 0);
        WalkToManualAdjust(h);
        const float panelWidth = static_cast<float>(h.Data().view.panelWidth);

        h.Frame("Save Camera to KSTServer");
        h.Frame();
        const PanelUi::DrawnItem* runtimeResult = FindDrawn(h.Ui(), "Another Window", "window");
        ASSERT_NE(runtimeResult, nullptr);
        EXPECT_GE(runtimeResult->x, panelWidth) << dpi << " DPI: over the panel";
        const PanelUi::DrawnItem runtimeWindow = *runtimeResult;

        // A click on the panel focuses it; a later result still opens in front.
        ImGui::FocusWindow(ImGui::FindWindowByName("Settings Window"));
        h.chooser->savePath = folder_.File("camera.xml");
        h.Frame("Save Camera to a File");
        h.Frame();
        const PanelUi::DrawnItem* fileResult = FindDrawn(h.Ui(), "Save Result", "window");
        ASSERT_NE(fileResult, nullptr);
        EXPECT_GE(fileResult->x, panelWidth) << dpi << " DPI: over the panel";
        EXPECT_LE(fileResult->x + fileResult->width, static_cast<float>(h.Data().view.windowWidth))
            << dpi << " DPI: past the window's edge";
        EXPECT_GE(fileResult->y, runtimeWindow.y + runtimeWindow.height) << "the two results overlap";
        EXPECT_GT(DrawOrder("Save Result"), DrawOrder("Settings Window"));
        EXPECT_GT(DrawOrder("Another Window"), DrawOrder("Settings Window"));
        ImGui::FocusWindow(ImGui::FindWindowByName("Settings Window"));
        h.Frame();
        EXPECT_GT(DrawOrder("Save Result"), DrawOrder("Settings Window")) << "the panel came to the front";
    }
}

TEST_F(PanelFlow, ChromaKeyPageUploadsThePreview) {
    ToolHarness h;
    AddCamera(h);
    ASSERT_EQ(h.Start(), 0);
    WalkToManualAdjust(h);
    h.Frame("Chroma Key");
    EXPECT_EQ(h.Data().panel.panelPage, kPageChromaKey);
    EXPECT_EQ(h.tool->Mode(), kModeChromaKey);
    h.Ui().SetValue("chromaKeyColorRed", 12);
    h.Ui().SetValue("chromaKeySimilarity", 0.4);
    ASSERT_TRUE(h.OpenCameraAt(8, 2));
    h.cameras.nextFrame = cv::Mat(2, 8, CV_8UC3, cv::Scalar(9, 9, 9));
    h.Frame();
    EXPECT_EQ(h.tool->Chroma().Settings().chromaKeyColorRed, 12);
    EXPECT_FLOAT_EQ(h.tool->Chroma().Settings().chromaKeySimilarity, 0.4f);
    EXPECT_TRUE(h.Ui().HasWidget("Save Camera to KSTServer"));
    // The keyed preview, as the key engine makes it from the frame, is what is uploaded.
    Calibration::ChromaKey key;
    key.SetSettings(h.tool->Chroma().Settings());
    cv::Mat expected;
    key.ChromaKeyPreview(cv::Mat(2, 8, CV_8UC3, cv::Scalar(9, 9, 9)), &expected);
    ASSERT_EQ(h.renderer->lastPixels.size(), 8u * 2u * 4u);
    EXPECT_EQ(h.renderer->lastPixels, std::vector<uint8_t>(expected.data, expected.data + expected.total() * 4));
}

TEST_F(PanelFlow, LoadProfileLeadsToTheLoadedProfilePage) {
    const std::string path = folder_.File("saved.xml");
    {
        ToolHarness writer;
        AddCamera(writer);
        ASSERT_EQ(writer.Start(), 0);
        ToolData& d = writer.Data();
        writer.Capture().SelectCamera(0);
        ASSERT_EQ(writer.Capture().CameraName(), "046d&pid_085c&mi_00");
        writer.tool->SetKnownCamera(1920, 1080, (cv::Mat_<double>(3, 3) << 1000, 0, 960, 0, 1000, 540, 0, 0, 1),
                                    cv::Mat::zeros(8, 1, CV_64F));
        d.panel.deviceChoice = 2;
        writer.Engines().history.SetLatency(30);
        ASSERT_TRUE(writer.tool->SaveCameraProfile(path));
    }
    ToolHarness h;
    AddCamera(h);
    ASSERT_EQ(h.Start(), 0);
    h.chooser->openPath = "";
    h.Frame("Load Camera file");
    h.Frame();
    EXPECT_EQ(h.Data().panel.panelPage, kPageStart) << "a cancelled chooser leaves the start page as it was";
    EXPECT_TRUE(h.Ui().HasWidget("Load Camera file"));
    EXPECT_EQ(h.cameras.opens, 0);

    ToolHarness g;
    AddCamera(g);
    ASSERT_EQ(g.Start(), 0);
    g.chooser->openPath = path;
    g.Frame("Load Camera file");
    g.Frame();
    ASSERT_EQ(g.Data().panel.panelPage, kPageLoadedProfile);
    EXPECT_EQ(g.tool->Mode(), kModeManualExtrinsics);
    EXPECT_EQ(g.cameras.opens, 1);
    g.Frame();
    EXPECT_TRUE(g.Ui().Shows("Camera Friendly Name: Logi Cam"));
    EXPECT_TRUE(g.Ui().Shows("Camera Name: 046d&pid_085c&mi_00"));
    EXPECT_TRUE(g.Ui().Shows("  D4: 0.000"));
    EXPECT_TRUE(g.Ui().Shows("Camera Latency ms: 30"));
    EXPECT_TRUE(g.Ui().Shows("Camera FOV LeftTan: 0.960"));
    EXPECT_TRUE(g.Ui().Shows("The file holds no record of the calibration's quality."));
    // The whole page fits the panel, down to its last button.
    const PanelUi::DrawnItem* chromaKey = FindDrawn(g.Ui(), "Chroma Key", "button");
    ASSERT_NE(chromaKey, nullptr);
    EXPECT_LE(chromaKey->y + chromaKey->height, static_cast<float>(g.Data().view.panelHeight))
        << "\"Chroma Key\" is below the panel's fold";
    g.Frame("Run the extrinsic calibration again");
    EXPECT_EQ(g.Data().panel.panelPage, kPageExtrinsicSampling);
}

// The loaded profile's page shows the quality the file recorded, or says it has none.
TEST_F(PanelFlow, LoadedProfileShowsItsStoredQuality) {
    const std::string path = folder_.File("rated.xml");
    CameraProfile profile;
    profile.cameraName = "046d&pid_085c&mi_00";
    profile.camera.imageWidth = 1920;
    profile.camera.imageHeight = 1080;
    profile.camera.cameraMatrix = (cv::Mat_<double>(3, 3) << 1000, 0, 960, 0, 1000, 540, 0, 0, 1);
    profile.camera.distCoeffs = cv::Mat::zeros(8, 1, CV_64F);
    profile.hasIntrinsicQuality = true;
    profile.reprojectionErrorPx = 0.25;
    profile.intervals95 = (cv::Mat_<double>(9, 1) << 1.5, 1.25, 2, 3, 0.01, 0.02, 0.001, 0.001, 0.03);
    profile.viewErrorsPx = cv::Mat(22, 1, CV_64F, cv::Scalar(0.2));
    profile.hasPoseQuality = true;
    profile.positionMm95 = 4.5;
    profile.orientationDeg95 = 0.25;
    std::string error;
    ASSERT_TRUE(WriteCameraProfile(path, profile, false, &error)) << error;
    ToolHarness h;
    AddCamera(h);
    ASSERT_EQ(h.Start(), 0);
    h.chooser->openPath = path;
    h.Frame("Load Camera file");
    h.Frame();
    ASSERT_EQ(h.Data().panel.panelPage, kPageLoadedProfile);
    h.Frame();
    EXPECT_TRUE(h.Ui().Shows("Stored quality: reprojection error 0.250 px over 22 views"));
    EXPECT_TRUE(
        h.Ui().Shows("95 % intervals: fx \xC2\xB1"
                     "1.50, fy \xC2\xB1"
                     "1.25, cx \xC2\xB1"
                     "2.00, cy \xC2\xB1"
                     "3.00 px"));
    EXPECT_TRUE(
        h.Ui().Shows("Camera position known to \xC2\xB1"
                     "4.5 mm, orientation to \xC2\xB1"
                     "0.25 deg (95 %)"));
}

// A file that is no profile says so on the page, and keeps saying it; it is
// not mistaken for a camera that cannot be opened.
TEST_F(PanelFlow, UnreadableProfileIsNamedOnTheErrorPage) {
    const std::string path = folder_.File("broken.xml");
    std::ofstream(path) << "<?xml version=\"1.0\"?><opencv_storage><camera_matrix>1 2";
    ToolHarness h;
    AddCamera(h);
    ASSERT_EQ(h.Start(), 0);
    h.chooser->openPath = path;
    h.Frame("Load Camera file");
    h.Frame();
    h.Frame();
    EXPECT_EQ(h.Data().panel.panelPage, kPageCameraError);
    EXPECT_EQ(h.Ui().RedTexts(), std::vector<std::string>{"Could not open the camera file."});
    EXPECT_TRUE(h.Ui().Shows(path + " is not a camera profile, or it is damaged."));
    // The reader's own reason, on the page rather than only in the log.
    const std::string reason = TextStartingWith(h.Ui(), "Reason: ");
    EXPECT_GT(reason.size(), std::string("Reason: ").size()) << reason;
    EXPECT_EQ(h.cameras.opens, 0) << "no camera is opened for a file that is no profile";
}

TEST_F(PanelFlow, FramesAreMirroredExpandedAndUploaded) {
    ToolHarness h;
    AddCamera(h);
    ASSERT_EQ(h.Start(), 0);
    WalkToImageSizeNext(h);
    ASSERT_TRUE(h.OpenCameraAt(2, 1));
    cv::Mat frame(1, 2, CV_8UC3);
    frame.at<cv::Vec3b>(0, 0) = {1, 2, 3};
    frame.at<cv::Vec3b>(0, 1) = {4, 5, 6};
    h.cameras.nextFrame = frame;
    h.Frame();
    EXPECT_EQ(h.renderer->textureCreates, 1);
    EXPECT_EQ(h.renderer->lastPixels, (std::vector<uint8_t>{4, 5, 6, 255, 1, 2, 3, 255}));
    EXPECT_EQ(h.Data().camera.frameArrival, h.Data().camera.frameTime) << "matched to no pose history";

    h.Data().camera.flipImage = false;
    h.cameras.nextFrame = frame;
    h.Frame();
    EXPECT_EQ(h.renderer->textureCreates, 1);
    EXPECT_EQ(h.renderer->textureUpdates, 1);
    EXPECT_EQ(h.renderer->lastPixels, (std::vector<uint8_t>{1, 2, 3, 255, 4, 5, 6, 255}));

    const int draws = h.renderer->imageDraws;
    h.Frame();  // no new frame: the last image stays on screen
    EXPECT_EQ(h.renderer->textureUpdates, 1);
    EXPECT_EQ(h.renderer->imageDraws, draws + 1);
}

TEST_F(PanelFlow, FitWindowToImageUsesTheScreen) {
    ToolHarness h;
    ASSERT_EQ(h.Start(), 0);
    h.platform->screenWidth = 1920;
    h.platform->screenHeight = 1080;
    h.tool->View().FitWindowToImage();
    const ViewState& v = h.Data().view;
    EXPECT_EQ(h.platform->clientWidth, 1920);
    EXPECT_EQ(h.platform->clientHeight, 1080);
    EXPECT_EQ(v.imageArea.x, 640);
    EXPECT_EQ(v.imageArea.width, 1280);
    EXPECT_EQ(v.imageArea.height, 720);
    h.tool->OnResize(1000, 500);
    // Beside the picture the panel keeps at most 3/5 of the window.
    EXPECT_EQ(h.Data().view.panelWidth, 600);
    EXPECT_EQ(h.Data().view.panelHeight, 500) << "the panel takes the window's height";
    EXPECT_EQ(h.Data().view.imageArea.width, 400);
    EXPECT_EQ(h.Data().view.imageArea.height, 225);
    h.tool->OnResize(1920, 1080);
    EXPECT_EQ(h.Data().view.panelWidth, 640) << "the wanted width comes back with the room";
}

// The board set up on its own page before the intrinsic calibration: a value
// out of range is refused with the settings reader's reason beside it; a
// changed board is kept as the user's settings file (the shipped file's
// format), which the calibration then uses and the page shows on the way back.
TEST_F(PanelFlow, TheBoardSetUpOnItsPageIsKeptAsTheUsersSettings) {
    testing::ConfigHome home;
    ToolHarness h;
    AddCamera(h);
    ASSERT_EQ(h.Start(), 0);
    WalkToImageSizeNext(h);
    h.Frame("Next");
    ASSERT_EQ(h.Data().panel.panelPage, kPageBoardSetup);
    h.Frame();
    EXPECT_TRUE(h.Ui().Shows("Board: chessboard, 9 x 6 inner corners, 25 mm squares, pinhole lens"));
    EXPECT_TRUE(h.Ui().Shows("The shipped settings, from " + folder_.File("in_VID5.xml")));
    // The drawing is as wide and high as the board: 10 x 7 squares and a margin.
    const PanelUi::DrawnItem* drawing = FindDrawn(h.Ui(), "Board drawing", "picture");
    ASSERT_NE(drawing, nullptr);
    EXPECT_NEAR(drawing->width / drawing->height, 11.0 / 8.0, 0.02);

    h.Ui().SetValue("Inner corners per row", 2);
    h.Frame();
    h.Frame("Next");
    EXPECT_EQ(h.Data().panel.panelPage, kPageBoardSetup);
    EXPECT_EQ(h.Ui().RedTexts(),
              std::vector<std::string>{"BoardSize_Width is 2: a board has 3 to 200 inner corners a side"});
    EXPECT_EQ(FindDrawn(h.Ui(), "Board drawing", "picture"), nullptr);
    h.Ui().SetValue("Square size", 0.0);
    h.Frame();
    EXPECT_EQ(h.Ui().RedTexts().size(), 2u);

    h.Ui().SetValue("Inner corners per row", 7);
    h.Ui().SetValue("Inner corners per column", 5);
    h.Ui().SetValue("Square size", 3.0);
    h.Ui().Press("cm");
    h.Ui().Press("Fisheye lens");
    h.Frame();
    EXPECT_TRUE(h.Ui().RedTexts().empty());
    EXPECT_TRUE(h.Ui().Shows("Board: chessboard, 7 x 5 inner corners, 3 cm squares, fisheye lens"));
    EXPECT_TRUE(h.Ui().Shows("Printed board: 24 x 18 cm"));
    drawing = FindDrawn(h.Ui(), "Board drawing", "picture");
    ASSERT_NE(drawing, nullptr);
    EXPECT_NEAR(drawing->width / drawing->height, 9.0 / 7.0, 0.02);
    const std::string user = home.Settings() + "/in_VID5.xml";
    struct stat info {};
    EXPECT_NE(stat(user.c_str(), &info), 0) << "nothing is kept before Next";

    h.Frame("Next");
    ASSERT_EQ(h.Data().panel.panelPage, kPageIntrinsicIntro);
    const Calibration::CalibrationSettings& used = h.tool->Intrinsic().Settings();
    EXPECT_EQ(used.boardWidth, 7);
    EXPECT_EQ(used.boardHeight, 5);
    EXPECT_EQ(used.squareSize, 3.0f);
    EXPECT_EQ(used.squareUnit, "cm");
    EXPECT_TRUE(used.useFisheye);
    Calibration::CalibrationSettings kept;
    ASSERT_TRUE(Calibration::LoadCalibrationSettingsFile(user, &kept));
    EXPECT_TRUE(kept.valid) << kept.problem;
    EXPECT_EQ(kept.frameCount, 20) << "the keys the page does not set are the shipped file's";

    h.Frame("Back");
    ASSERT_EQ(h.Data().panel.panelPage, kPageBoardSetup);
    h.Frame();
    EXPECT_TRUE(h.Ui().Shows("Your settings, from " + user));
    EXPECT_TRUE(h.Ui().Shows("Board: chessboard, 7 x 5 inner corners, 3 cm squares, fisheye lens"));
    h.Frame("Back");
    EXPECT_EQ(h.Data().panel.panelPage, kPageCameraSettings);
}

// A user file that cannot be used: the page says which and why, shows the
// shipped board, and the calibration runs on the shipped settings; Next
// replaces the broken file by what the page shows.
TEST_F(PanelFlow, ABrokenUserFileFallsBackToTheShippedSettingsWithTheReason) {
    testing::ConfigHome home;
    ASSERT_EQ(mkdir(home.Settings().c_str(), 0700), 0);
    const std::string user = home.Settings() + "/in_VID5.xml";
    std::ofstream(user) << "<?xml version=\"1.0\"?><opencv_storage><Settings><BoardSize_Width>9";
    ToolHarness h;
    AddCamera(h);
    ASSERT_EQ(h.Start(), 0);
    WalkToImageSizeNext(h);
    h.Frame("Next");
    ASSERT_EQ(h.Data().panel.panelPage, kPageBoardSetup);
    h.Frame();
    const std::string said = TextStartingWith(
        h.Ui(), "Your settings file is not used, the shipped settings are shown instead: " + user + ": ");
    EXPECT_FALSE(said.empty());
    EXPECT_EQ(h.Ui().RedTexts(), std::vector<std::string>{said});
    EXPECT_TRUE(h.Ui().Shows("Board: chessboard, 9 x 6 inner corners, 25 mm squares, pinhole lens"));
    ASSERT_TRUE(h.tool->EnterIntrinsics());
    EXPECT_EQ(h.tool->Intrinsic().Settings().boardWidth, 9);

    h.Frame("Back");
    ASSERT_EQ(h.Data().panel.panelPage, kPageBoardSetup);
    h.Frame("Next");
    ASSERT_EQ(h.Data().panel.panelPage, kPageIntrinsicIntro);
    Calibration::CalibrationSettings kept;
    ASSERT_TRUE(Calibration::LoadCalibrationSettingsFile(user, &kept));
    EXPECT_TRUE(kept.valid) << kept.problem;
    EXPECT_EQ(kept.boardWidth, 9);
}

}  // namespace
}  // namespace KST
