/*
 * These tests cover camera profiles as the tool saves and loads them: the order of top-level keys
 * in a save, the keys added in tarsa mode or after a calibration, and the values a load restores.
 * Every test uses a ToolHarness started with one camera whose identity matches the name that
 * HandWrittenProfile writes. A message-dialog hook answers OK so no pass blocks. Damaged or
 * out-of-range files are made by editing HandWrittenProfile's text with string replacement. The
 * checks cover the exact error text, a red message in the panel, and the tool's camera, pose,
 * device choice and intrinsic state staying as they were.
 */
#include "profile/camera_profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/message_dialog.h"
#include "temp_folder.h"
#include "tool_fakes.h"

namespace KST {
namespace {

using testing::ToolHarness;

// Walks the root node's children in file order and collects their names, so two lists compare
// equal only if the keys and their order agree.
std::vector<std::string> TopLevelKeys(const std::string& path) {
    cv::FileStorage fs(path, cv::FileStorage::READ);
    std::vector<std::string> keys;
    for (cv::FileNodeIterator it = fs.root().begin(); it != fs.root().end(); ++it) {
        keys.push_back((*it).name());
    }
    return keys;
}

// The temporary stream is closed at the end of the statement, so the file is complete before the
// next read.
void WriteText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// These are the sixteen keys of a PC-mode save, in the order written. Other tests append the keys
// they expect after them.
const std::vector<std::string> kProfileKeys = {"camera_id",
                                               "camera_name",
                                               "image_width",
                                               "image_height",
                                               "camera_matrix",
                                               "distortion_coefficients",
                                               "translation",
                                               "rotation",
                                               "attachedDevice",
                                               "camDelayMs",
                                               "chromaKeyColorRed",
                                               "chromaKeyColorGreen",
                                               "chromaKeyColorBlue",
                                               "chromaKeySimilarity",
                                               "chromaKeySmoothRange",
                                               "chromaKeySpillRange"};

// A profile as a user would write it from the key table.
std::string HandWrittenProfile(int attachedDevice, const std::string& extra = std::string()) {
    // The camera matrix has focal length 1000 and principal point (960, 540) for a 1920 x 1080
    // image. The rotation is stored as x, y, z, w. The text in extra goes just before the closing
    // tag, after all sixteen keys. The &amp; escapes make camera_name read as 046d&pid_085c&mi_00.
    std::ostringstream s;
    s << "<?xml version=\"1.0\"?>\n<opencv_storage>\n"
      << "<camera_id>0</camera_id>\n<camera_name>\"046d&amp;pid_085c&amp;mi_00\"</camera_name>\n"
      << "<image_width>1920</image_width>\n<image_height>1080</image_height>\n"
      << "<camera_matrix type_id=\"opencv-matrix\"><rows>3</rows><cols>3</cols><dt>d</dt>\n"
      << "<data>1000. 0. 960. 0. 1000. 540. 0. 0. 1.</data></camera_matrix>\n"
      << "<distortion_coefficients type_id=\"opencv-matrix\"><rows>8</rows><cols>1</cols><dt>d</dt>\n"
      << "<data>0.1 0.01 0. 0. 0. 0. 0. 0.</data></distortion_coefficients>\n"
      << "<translation type_id=\"opencv-matrix\"><rows>3</rows><cols>1</cols><dt>d</dt>\n"
      << "<data>0.1 0.2 0.3</data></translation>\n"
      << "<rotation type_id=\"opencv-matrix\"><rows>4</rows><cols>1</cols><dt>d</dt>\n"
      << "<data>0. 0.7071068 0. 0.7071068</data></rotation>\n"
      << "<attachedDevice>" << attachedDevice << "</attachedDevice>\n<camDelayMs>45</camDelayMs>\n"
      << "<chromaKeyColorRed>10</chromaKeyColorRed>\n<chromaKeyColorGreen>200</chromaKeyColorGreen>\n"
      << "<chromaKeyColorBlue>30</chromaKeyColorBlue>\n<chromaKeySimilarity>0.5</chromaKeySimilarity>\n"
      << "<chromaKeySmoothRange>0.1</chromaKeySmoothRange>\n<chromaKeySpillRange>0.2</chromaKeySpillRange>\n"
      << extra << "</opencv_storage>\n";
    return s.str();
}

class ProfileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        KstPlatform::SetMessageDialogHook(
            [](const std::string&, const std::string&) { return KstPlatform::MessageDialogResult::kOk; });
    }
    void TearDown() override { KstPlatform::SetMessageDialogHook(nullptr); }

    // A started tool with one camera whose identity the hand-written profile names.
    void Start(ToolHarness& h, std::vector<const char*> args = {}) {
        // The tests expect this device to load and select under the camera name
        // 046d&pid_085c&mi_00, the value the hand-written profile names.
        h.cameras.devices = {{"Logi Cam", "usb#vid_046d&pid_085c&mi_00"}};
        ASSERT_EQ(h.Start(args), 0);
    }
    testing::TempFolder dir{"ct_profile"};
};

// Without tarsa_ip a save writes exactly the sixteen keys, in their order.
TEST_F(ProfileTest, PcModeSaveHasTheSixteenKeysInOrder) {
    ToolHarness h;
    Start(h);
    h.tool->SetKnownCamera(1920, 1080, (cv::Mat_<double>(3, 3) << 1000, 0, 960, 0, 1000, 540, 0, 0, 1),
                           cv::Mat::zeros(8, 1, CV_64F));
    const std::string path = dir.File("pc.xml");
    ASSERT_TRUE(h.tool->SaveCameraProfile(path));
    EXPECT_EQ(TopLevelKeys(path), kProfileKeys);
}

// The tarsa_ip argument makes a save append raw_translation and raw_rotation after the sixteen
// keys. Reading them back needs the tarsa flag (true) in ReadCameraProfile.
TEST_F(ProfileTest, TarsaModeSaveAddsTheRawPairLast) {
    ToolHarness h;
    Start(h, {"tarsa_ip=127.0.0.1"});
    h.headset->rawPose.position = {1.0f, 2.0f, 3.0f};
    h.tool->SetKnownCamera(1920, 1080, (cv::Mat_<double>(3, 3) << 1000, 0, 960, 0, 1000, 540, 0, 0, 1), cv::Mat());
    const std::string path = dir.File("tarsa.xml");
    ASSERT_TRUE(h.tool->SaveCameraProfile(path));
    std::vector<std::string> expected = kProfileKeys;
    expected.push_back("raw_translation");
    expected.push_back("raw_rotation");
    EXPECT_EQ(TopLevelKeys(path), expected);
    CameraProfile p;
    std::string error;
    ASSERT_TRUE(ReadCameraProfile(path, true, &p, &error)) << error;
    EXPECT_FLOAT_EQ(p.rawPose.position.z, 3.0f);
}

// The quality figures follow every other key, and a profile with them loads:
// the figures of a calibration the engines ran, one view off the rest.
TEST_F(ProfileTest, QualityFiguresFollowTheKeys) {
    ToolHarness h;
    Start(h);
    // The board settings are written beside Scene.xml, because EnterIntrinsics refuses without
    // them.
    std::ofstream(dir.File("in_VID5.xml")) << testing::kBoardSettings;
    ToolData& d = h.Data();
    d.sceneFilePath = dir.File("Scene.xml");
    ASSERT_TRUE(h.OpenCameraAt(1920, 1080));
    h.cameras.liveFrame = cv::Mat(1080, 1920, CV_8UC3, cv::Scalar(40, 40, 40));
    h.tool->SetKnownCamera(1920, 1080, (cv::Mat_<double>(3, 3) << 1000, 0, 960, 0, 1000, 540, 0, 0, 1),
                           cv::Mat::zeros(5, 1, CV_64F));
    ASSERT_TRUE(h.tool->EnterIntrinsics());
    h.Engines().intrinsic.StartSampling(true);
    d.panel.panelPage = kPageIntrinsicSampling;
    // One view is taken per pass pair, up to kIntrinsicSampleCount. The fake board search reports
    // view 4 as displaced, which is what gives the quality figures their per-view spread.
    for (int view = 0; view < kIntrinsicSampleCount; ++view) {
        h.boardSearch->displaced = view == 4;
        h.Frame("Next Point");
        h.Frame();  // the step runs before the panel: the press is taken in the next pass
    }
    h.Frame();  // the solve starts on the worker
    h.Frame();  // and its result is taken
    // The result must carry deviations, or the interval key checked below would have no figures.
    ASSERT_TRUE(h.tool->Intrinsic().Quality().hasDeviations);

    Calibration::RuntimeTracking& t = h.runtime->tracking;
    // The runtime reports a present, mounted and tracked headset, so each extrinsic point can be
    // taken.
    t.hmdPresent = t.hmdMounted = t.head.tracked = true;
    d.panel.deviceChoice = 3;
    h.Engines().extrinsic.SetAttachedDevice(kAttachedNone);
    ASSERT_TRUE(h.tool->EnterExtrinsics());
    d.panel.panelPage = kPageExtrinsicSampling;
    // Before each point the headset is aimed at the target, so every one of the
    // kExtrinsicSampleCount points is accepted and the pose quality becomes valid.
    for (int point = 0; point < kExtrinsicSampleCount; ++point) {
        testing::AimHeadsetAtTarget(h);
        h.Frame("Next Point");
        h.Frame();
    }
    const Calibration::PoseQuality& pose = h.tool->Extrinsic().Quality();
    ASSERT_TRUE(pose.valid);

    const std::string path = dir.File("quality.xml");
    ASSERT_TRUE(h.tool->SaveCameraProfile(path));
    std::vector<std::string> expected = kProfileKeys;
    // The five quality keys follow the sixteen base keys, in this order.
    for (const char* key : {"quality_reprojection_error_px", "quality_intervals95", "quality_view_errors_px",
                            "quality_pose_position_mm95", "quality_pose_orientation_deg95"}) {
        expected.push_back(key);
    }
    EXPECT_EQ(TopLevelKeys(path), expected);
    cv::FileStorage fs(path, cv::FileStorage::READ);
    cv::Mat intervals;
    fs["quality_intervals95"] >> intervals;
    // The intervals hold one row per intrinsic parameter. Row 0 must equal the engine's 95%
    // interval for fx and be above zero.
    ASSERT_EQ(intervals.rows, Calibration::kIntrinsicParameterCount);
    EXPECT_DOUBLE_EQ(intervals.at<double>(0), h.tool->Intrinsic().Quality().Interval95(Calibration::kFx));
    EXPECT_GT(intervals.at<double>(0), 0.0);
    EXPECT_DOUBLE_EQ(static_cast<double>(fs["quality_pose_position_mm95"]), pose.positionMm);
    CameraProfile p;
    std::string error;
    // A profile with the extra quality keys must still pass the reader.
    EXPECT_TRUE(ReadCameraProfile(path, false, &p, &error)) << error;
}

TEST_F(ProfileTest, SaveThenLoadRestoresTheCalibration) {
    ToolHarness h;
    Start(h);
    ToolData& d = h.Data();
    h.Capture().SelectCamera(0);
    h.Capture().SetWantedSize(1280, 720);
    // Four distortion coefficients are given, and the reload below expects that to load as a
    // fisheye model.
    h.tool->SetKnownCamera(1280, 720, (cv::Mat_<double>(3, 3) << 900, 0, 640, 0, 910, 360, 0, 0, 1),
                           (cv::Mat_<double>(4, 1) << 0.1, 0.2, 0.3, 0.4));
    // The orientation (0, 0, 0.38268343, 0.92387953) is x, y, z, w, a 45° turn about z because sin
    // 22.5° is 0.3827 and cos 22.5° is 0.9239. It comes back as roll π/4.
    h.Engines().extrinsic.SetCameraPose({{0.0f, 0.0f, 0.38268343f, 0.92387953f}, {0.25f, -0.5f, 0.75f}});
    // Device choice 1 is saved, and after the reload it is expected as kAttachedLeftController.
    d.panel.deviceChoice = 1;
    h.Engines().history.SetLatency(45);
    Calibration::ChromaKeySettings key;
    key.chromaKeySpillRange = 0.25f;
    h.Engines().chroma.SetSettings(key);
    const std::string path = dir.File("round.xml");
    ASSERT_TRUE(h.tool->SaveCameraProfile(path));

    // A second harness starts from nothing, so every value checked below can only have come from
    // the file.
    ToolHarness fresh;
    Start(fresh);
    ASSERT_TRUE(fresh.tool->LoadCameraProfile(path));
    EXPECT_EQ(fresh.Capture().ImageWidth(), 1280);
    EXPECT_EQ(fresh.Capture().CameraName(), "046d&pid_085c&mi_00");
    const CameraModel& camera = fresh.tool->Camera();
    EXPECT_EQ(camera.distCoeffs.total(), 4u);
    EXPECT_TRUE(camera.fisheye);
    EXPECT_DOUBLE_EQ(camera.cameraMatrix.at<double>(1, 1), 910.0);
    // The up tangent is cy / fy, here 360 / 910 ≈ 0.3956.
    EXPECT_FLOAT_EQ(camera.upTan, 360.0f / 910.0f);
    const Calibration::CameraPlacement& placement = fresh.tool->Extrinsic().Placement();
    EXPECT_FLOAT_EQ(placement.cameraPose.position.y, -0.5f);
    EXPECT_FLOAT_EQ(placement.cameraPose.orientation.z, 0.38268343f);
    EXPECT_NEAR(placement.roll, M_PI / 4, 1e-5);
    EXPECT_EQ(placement.attachedDeviceType, kAttachedLeftController);
    EXPECT_EQ(fresh.tool->History().LatencyMs(), 45);
    EXPECT_FLOAT_EQ(fresh.tool->Chroma().Settings().chromaKeySpillRange, 0.25f);
    // Loading a profile leaves the intrinsics in the calibrated state without any sampling.
    EXPECT_EQ(fresh.tool->Progress().intrinsicState, IntrinsicState::kCalibrated);
}

TEST_F(ProfileTest, HandWrittenProfileLoadsWithTangentsAndDeviceCode) {
    struct Case {
        int attachedDevice;
        int32_t expectedType;
    };
    // Each attachedDevice code in the file is checked against the attachedDeviceType given beside
    // it.
    for (const Case& c : {Case{0, 16}, Case{1, 2}, Case{2, 4}, Case{3, 0}}) {
        ToolHarness h;
        Start(h);
        const std::string path = dir.File("hand.xml");
        WriteText(path, HandWrittenProfile(c.attachedDevice));
        ASSERT_TRUE(h.tool->LoadCameraProfile(path));
        const ToolData& d = h.Data();
        EXPECT_EQ(h.tool->Extrinsic().Placement().attachedDeviceType, c.expectedType) << c.attachedDevice;
        const CameraModel& camera = h.tool->Camera();
        // The tangents follow from the matrix: 540 / 1000 = 0.54 up and down, and 960 / 1000 =
        // 0.96 left and right, since the principal point is the image centre.
        EXPECT_FLOAT_EQ(camera.upTan, 0.54f);
        EXPECT_FLOAT_EQ(camera.downTan, 0.54f);
        EXPECT_FLOAT_EQ(camera.leftTan, 0.96f);
        EXPECT_FLOAT_EQ(camera.rightTan, 0.96f);
        EXPECT_EQ(h.Capture().CameraName(), "046d&pid_085c&mi_00");
        // The rotation (0, 0.7071068, 0, 0.7071068) is a 90° turn about y, which gives yaw π/2.
        // The tolerance absorbs the rounded components.
        EXPECT_NEAR(h.tool->Extrinsic().Placement().yaw, M_PI / 2, 1e-4);
        // The projection follows the loaded tangents.
        EXPECT_FLOAT_EQ(d.view.projection.M[0][0], 2.0f / (0.96f + 0.96f));
    }
}

TEST_F(ProfileTest, MalformedFilesAreRefusedAndChangeNothing) {
    const std::string full = HandWrittenProfile(2);
    const std::string threeByTwo =
        "<camera_matrix type_id=\"opencv-matrix\"><rows>3</rows><cols>2</cols><dt>d</dt>"
        "<data>1. 0. 0. 1. 0. 0.</data></camera_matrix>";
    std::string wrongShape = full;
    const size_t from = wrongShape.find("<camera_matrix");
    const size_t to = wrongShape.find("</camera_matrix>") + std::strlen("</camera_matrix>");
    wrongShape.replace(from, to - from, threeByTwo);
    std::string noRotation = full;
    const size_t r0 = noRotation.find("<rotation");
    const size_t r1 = noRotation.find("</rotation>") + std::strlen("</rotation>");
    noRotation.erase(r0, r1 - r0);
    std::string shortTranslation = full;
    // The search includes the data, so only the translation is cut to 2 x 1 and the rotation, also
    // a column matrix, is left alone.
    shortTranslation.replace(shortTranslation.find("<rows>3</rows><cols>1</cols><dt>d</dt>\n<data>0.1 0.2 0.3"),
                             std::strlen("<rows>3</rows><cols>1</cols><dt>d</dt>\n<data>0.1 0.2 0.3"),
                             "<rows>2</rows><cols>1</cols><dt>d</dt>\n<data>0.1 0.2");

    std::string forgedSize = full;
    // The header claims 65536 x 65536 values while the data holds nine.
    forgedSize.replace(forgedSize.find("<rows>3</rows><cols>3</cols>"), std::strlen("<rows>3</rows><cols>3</cols>"),
                       "<rows>65536</rows><cols>65536</cols>");

    const std::vector<std::pair<const char*, std::string>> cases = {
        {"truncated", full.substr(0, full.size() / 2)},
        {"not xml", "this is not a profile"},
        {"empty", ""},
        {"camera matrix 3x2", wrongShape},
        {"no rotation", noRotation},
        {"translation of 2", shortTranslation},
        {"forged matrix size", forgedSize},
    };
    // Each case gets a fresh harness with a selected camera, a manual pose at x = 7 and device
    // choice 1, so any partial load would show as a changed value.
    for (const auto& [name, text] : cases) {
        ToolHarness h;
        Start(h);
        ToolData& d = h.Data();
        h.Capture().SelectCamera(0);
        const std::string before = h.Capture().CameraName();
        ASSERT_FALSE(before.empty());
        h.Engines().extrinsic.SetManualPose({7.0f, 0.0f, 0.0f}, 0.0f, 0.0f, 0.0f);
        d.panel.deviceChoice = 1;
        const std::string path = dir.File("bad.xml");
        WriteText(path, text);
        // The load is run inside a UI frame because it reports its failure as red text. Exactly
        // one such line is expected.
        h.tool->Ui().BeginFrame();
        ImGui::NewFrame();
        EXPECT_FALSE(h.tool->LoadCameraProfile(path)) << name;
        ImGui::EndFrame();
        EXPECT_EQ(h.Ui().RedTexts(), std::vector<std::string>{"Could not open the camera file."}) << name;
        EXPECT_EQ(h.Capture().CameraName(), before) << name;
        EXPECT_EQ(h.Capture().ImageWidth(), 1920) << name;
        EXPECT_EQ(h.tool->Extrinsic().Placement().cameraPose.position.x, 7.0f) << name;
        EXPECT_EQ(d.panel.deviceChoice, 1) << name;
        EXPECT_EQ(h.tool->Progress().intrinsicState, IntrinsicState::kIdle) << name;
    }
}

// Values out of range are refused where they are read, naming the key and
// the reason: a camera that cannot be drawn or handed on never loads.
TEST_F(ProfileTest, ValuesOutOfRangeAreRefusedWithTheKeyAndWhy) {
    const std::string full = HandWrittenProfile(2);
    const std::string matrix = "1000. 0. 960. 0. 1000. 540. 0. 0. 1.";
    // The lambda replaces the first occurrence of from in the full profile, and fails the test if
    // from is not found.
    auto with = [&](const std::string& from, const std::string& to) {
        std::string text = full;
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return text.replace(at, from.size(), to);
    };
    struct Case {
        std::string text;
        std::string error;
    };
    // Here .Nan and .Inf are the storage's spellings of NaN and infinity. 1e309 is beyond a
    // double's range and so reads as infinity. 1e-300 is positive, yet it is refused as a focal
    // length too small.
    const Case cases[] = {
        {with(matrix, "0. 0. 0. 0. 0. 0. 0. 0. 0."), "camera_matrix has focal lengths 0 and 0: both must be positive"},
        {with(matrix, "-1000. 0. 960. 0. 1000. 540. 0. 0. 1."),
         "camera_matrix has focal lengths -1000 and 1000: both must be positive"},
        {with(matrix, ".Nan 0. 960. 0. 1000. 540. 0. 0. 1."),
         "camera_matrix holds a value that is not a finite number"},
        {with(matrix, "1000. 0. 960. 0. -.Inf 540. 0. 0. 1."),
         "camera_matrix holds a value that is not a finite number"},
        {with(matrix, "1e309 0. 960. 0. 1000. 540. 0. 0. 1."),
         "camera_matrix holds a value that is not a finite number"},
        {with(matrix, "1e-300 0. 960. 0. 1e-300 540. 0. 0. 1."),
         "camera_matrix has focal lengths too small for a field of view"},
        {with(matrix, "1000. 0. 2000. 0. 1000. 540. 0. 0. 1."),
         "camera_matrix has its principal point at (2000, 540): it must lie inside the 1920 x 1080 image"},
        {with("<image_width>1920</image_width>", "<image_width>16384</image_width>"),
         "image_width is 16384: it must be 1 to 8192"},
        {with("<image_height>1080</image_height>", "<image_height>0</image_height>"),
         "image_height is 0: it must be 1 to 8192"},
        {with("<camDelayMs>45</camDelayMs>", "<camDelayMs>2147483647</camDelayMs>"),
         "camDelayMs is 2147483647: it must be 0 to 500"},
        {with("<camDelayMs>45</camDelayMs>", "<camDelayMs>-1</camDelayMs>"), "camDelayMs is -1: it must be 0 to 500"},
        {with("<chromaKeyColorGreen>200</chromaKeyColorGreen>", "<chromaKeyColorGreen>256</chromaKeyColorGreen>"),
         "chromaKeyColorGreen is 256: it must be 0 to 255"},
        {with("<chromaKeySimilarity>0.5</chromaKeySimilarity>", "<chromaKeySimilarity>.Nan</chromaKeySimilarity>"),
         "chromaKeySimilarity is NaN: it must be 0 to 1"},
        {with("<chromaKeySimilarity>0.5</chromaKeySimilarity>", "<chromaKeySimilarity>-0.5</chromaKeySimilarity>"),
         "chromaKeySimilarity is -0.5: it must be 0 to 1"},
        {with("0.1 0.01 0. 0.", "0.1 .Nan 0. 0."), "distortion_coefficients holds a value that is not a finite number"},
        {with("0.1 0.2 0.3", "0.1 .Inf 0.3"), "translation or rotation holds a value that is not a finite number"},
        {with("0. 0.7071068 0. 0.7071068", "0. 1e309 0. 0.7071068"),
         "translation or rotation holds a value that is not a finite number"},
    };
    for (const Case& c : cases) {
        CameraProfile profile;
        std::string error;
        EXPECT_FALSE(ReadCameraProfileFromText(c.text, false, &profile, &error)) << c.error;
        // The whole message is compared, so any change to a key name or reason wording breaks
        // these cases.
        EXPECT_EQ(error, c.error);
    }
    // Absent, the latency reads as 0; 0 and 500 are in range.
    for (const auto& [text, latency] :
         {std::pair<std::string, int32_t>{with("<camDelayMs>45</camDelayMs>", ""), 0},
          std::pair<std::string, int32_t>{with("<camDelayMs>45</camDelayMs>", "<camDelayMs>500</camDelayMs>"), 500}}) {
        CameraProfile profile;
        std::string error;
        EXPECT_TRUE(ReadCameraProfileFromText(text, false, &profile, &error)) << error;
        EXPECT_EQ(profile.camDelayMs, latency);
    }

    // Through the panel: the error page names the file and says why, pass
    // after pass, and nothing is handed on.
    ToolHarness h;
    Start(h);
    const std::string path = dir.File("nan.xml");
    // This uses case 2, the NaN in the camera matrix, so the reason shown must be that case's
    // exact error.
    WriteText(path, cases[2].text);
    h.chooser->openPath = path;
    h.Frame("Load Camera file");
    h.Frame();  // the chooser answers beside the passes; this pass takes the answer
    // Three passes show that the error page and its reason persist rather than being drawn once.
    for (int pass = 0; pass < 3; ++pass) {
        h.Frame();
        EXPECT_EQ(h.Data().panel.panelPage, kPageCameraError);
        EXPECT_TRUE(h.Ui().Shows(path + " is not a camera profile, or it is damaged."));
        EXPECT_TRUE(h.Ui().Shows("Reason: " + cases[2].error)) << "pass " << pass;
    }
}

// A FIFO, a folder or a device chosen as a profile is refused at once.
TEST_F(ProfileTest, OnlyRegularFilesAreRead) {
    const std::string fifo = dir.File("profile.fifo");
    // Opening a FIFO that has no writer blocks, so the read must refuse on the file's kind or this
    // test would hang.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const auto& [path, kind] : {std::pair<std::string, std::string>{fifo, "a FIFO"},
                                     std::pair<std::string, std::string>{dir.Path(), "a folder"},
                                     std::pair<std::string, std::string>{"/dev/zero", "a device"}}) {
        CameraProfile profile;
        std::string error;
        EXPECT_FALSE(ReadCameraProfile(path, false, &profile, &error)) << path;
        // The message names the kind: a FIFO, a folder (the temp folder) or a device (/dev/zero).
        EXPECT_EQ(error, "it is " + kind + ", not a regular file");
    }
}

TEST_F(ProfileTest, TarsaLoadNeedsTheRawPair) {
    ToolHarness h;
    // Without the raw pair, the sixteen-key profile is refused in tarsa mode. With the raw pair
    // added after those keys, it loads and its raw position sets rawPoseAtStart.
    Start(h, {"tarsa_ip=127.0.0.1"});
    const std::string path = dir.File("noraw.xml");
    WriteText(path, HandWrittenProfile(3));
    // The failed load reports into the UI, so it runs inside a frame.
    ImGui::NewFrame();
    EXPECT_FALSE(h.tool->LoadCameraProfile(path));
    ImGui::EndFrame();

    const std::string raw =
        "<raw_translation type_id=\"opencv-matrix\"><rows>3</rows><cols>1</cols><dt>d</dt><data>1. 2. 3.</data>"
        "</raw_translation><raw_rotation type_id=\"opencv-matrix\"><rows>4</rows><cols>1</cols><dt>d</dt>"
        "<data>0. 0. 0. 1.</data></raw_rotation>\n";
    WriteText(path, HandWrittenProfile(3, raw));
    ASSERT_TRUE(h.tool->LoadCameraProfile(path));
    EXPECT_FLOAT_EQ(h.tool->Extrinsic().Placement().rawPoseAtStart.position.y, 2.0f);
}

TEST_F(ProfileTest, UnknownCameraFailsTheLoad) {
    ToolHarness h;
    // The only device has a different identity, and the profile's camera_id is 5, which does not
    // refer to it.
    h.cameras.devices = {{"Other Cam", "usb#vid_1111&pid_2222"}};
    ASSERT_EQ(h.Start(), 0);
    const std::string path = dir.File("other.xml");
    std::string text = HandWrittenProfile(2);
    text.replace(text.find("<camera_id>0"), std::strlen("<camera_id>0"), "<camera_id>5");
    WriteText(path, text);
    EXPECT_FALSE(h.tool->LoadCameraProfile(path));
    // A failed load leaves the intrinsic state idle.
    EXPECT_EQ(h.tool->Progress().intrinsicState, IntrinsicState::kIdle);
}

TEST_F(ProfileTest, SavingToAnUnwritablePathFails) {
    ToolHarness h;
    Start(h);
    ImGui::NewFrame();
    EXPECT_FALSE(h.tool->SaveCameraProfile(""));
    // A save into folders that do not exist fails, as does a save to an empty path.
    EXPECT_FALSE(h.tool->SaveCameraProfile(dir.File("missing/dir/x.xml")));
    ImGui::EndFrame();
}

}  // namespace
}  // namespace KST
