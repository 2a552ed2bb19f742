/*
 * Tests reading calibration settings from XML text and from the settings file beside a scene file.
 * The cases cover key validation with its standard-error messages and panel problem text, the
 * calibration flag word built from the Fix and model keys, and how the Input key is classified.
 * They also cover missing, damaged and non-regular files, and the shipped settings file. Most
 * cases build a document with SettingsDocument from BoardKeys and the shared frame and camera
 * keys.
 */
#include "calibration/calibration_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <opencv2/calib3d.hpp>

#include "test_support.h"

namespace KST::Calibration {
namespace {

using Testing::BoardKeys;
using Testing::SettingsDocument;

// One validation case: the keys put inside the Settings node, whether the result must be valid,
// and what must be reported.
struct ValidationCase {
    const char* name;
    std::string keys;
    bool valid;
    const char* message;  // expected on standard error ("" for none)
    const char* problem;  // the key and reason kept for the panel ("" when valid)
};

class SettingsValidationTest : public ::testing::TestWithParam<ValidationCase> {};

// Loading the text succeeds even for invalid settings; validity is reported separately through
// settings.valid and settings.problem.
TEST_P(SettingsValidationTest, ValidatesAndReports) {
    const ValidationCase& c = GetParam();
    CalibrationSettings settings;
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(LoadCalibrationSettingsFromText(SettingsDocument(c.keys), &settings));
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(settings.valid, c.valid);
    // An empty expected message means nothing may be written to standard error; otherwise the
    // message only has to appear somewhere in it.
    if (*c.message == '\0') {
        EXPECT_EQ(errors, "");
    } else {
        EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
    }
    EXPECT_EQ(settings.problem, c.problem);
}

// A valid document needs a frame count and an Input, so most cases append both; NoFrames and
// EmptyInput each leave one out.
const std::string kFrames = "<Calibrate_NrOfFrameToUse>20</Calibrate_NrOfFrameToUse>\n";
const std::string kCamera = "<Input>\"0\"</Input>\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsValidationTest,
    ::testing::Values(
        ValidationCase{"Chessboard", BoardKeys("CHESSBOARD", 9, 6, "25") + kFrames + kCamera, true, "", ""},
        ValidationCase{"AsymmetricGrid", BoardKeys("ASYMMETRIC_CIRCLES_GRID", 4, 11, "1") + kFrames + kCamera, true, "",
                       ""},
        ValidationCase{"SmallestBoard", BoardKeys("CHESSBOARD", 3, 3, "25") + kFrames + kCamera, true, "", ""},
        ValidationCase{"LowerCasePattern", BoardKeys("chessboard", 9, 6, "25") + kFrames + kCamera, false,
                       " Camera calibration mode does not exist: chessboard\n",
                       "Calibrate_Pattern is \"chessboard\": it must be CHESSBOARD, CIRCLES_GRID or "
                       "ASYMMETRIC_CIRCLES_GRID"},
        ValidationCase{"SquareSizeTooSmall", BoardKeys("CHESSBOARD", 9, 6, "0.00001") + kFrames + kCamera, false,
                       "Invalid square size 1e-05\n", "Square_Size is 0.000010: it must be a positive finite length"},
        ValidationCase{"SquareSizeNaN", BoardKeys("CHESSBOARD", 9, 6, ".Nan") + kFrames + kCamera, false,
                       "Invalid square size ", "Square_Size is NaN: it must be a positive finite length"},
        ValidationCase{"SquareSizeInfinite", BoardKeys("CHESSBOARD", 9, 6, "1e309") + kFrames + kCamera, false,
                       "Invalid square size inf\n", "Square_Size is inf: it must be a positive finite length"},
        ValidationCase{"AspectRatioNaN",
                       BoardKeys("CHESSBOARD", 9, 6, "25") + kFrames + kCamera +
                           "<Calibrate_FixAspectRatio>.Nan</Calibrate_FixAspectRatio>",
                       false, "Invalid aspect ratio ", "Calibrate_FixAspectRatio is NaN: it must be a finite number"},
        ValidationCase{
            "SquareUnit",
            BoardKeys("CHESSBOARD", 9, 6, "2.5") + "<Square_Size_Unit>\"cm\"</Square_Size_Unit>" + kFrames + kCamera,
            true, "", ""},
        ValidationCase{
            "SquareUnitUnknown",
            BoardKeys("CHESSBOARD", 9, 6, "1") + "<Square_Size_Unit>\"ft\"</Square_Size_Unit>" + kFrames + kCamera,
            false, "Square_Size_Unit is \"ft\"", "Square_Size_Unit is \"ft\": it must be mm, cm, m or in"},
        ValidationCase{"SquareSizeSmallest", BoardKeys("CHESSBOARD", 9, 6, "0.0001") + kFrames + kCamera, true, "", ""},
        ValidationCase{"BoardSize", BoardKeys("CHESSBOARD", 0, 6, "25") + kFrames + kCamera, false,
                       "Invalid Board size: 0 6\n", "BoardSize_Width is 0: a board has 3 to 200 inner corners a side"},
        // Boards the detectors refuse (OpenCV's chessboard search throws on them).
        ValidationCase{"TwoWide", BoardKeys("CHESSBOARD", 2, 6, "25") + kFrames + kCamera, false, "",
                       "BoardSize_Width is 2: a board has 3 to 200 inner corners a side"},
        ValidationCase{"OneByOne", BoardKeys("CHESSBOARD", 1, 1, "25") + kFrames + kCamera, false, "",
                       "BoardSize_Width is 1: a board has 3 to 200 inner corners a side"},
        ValidationCase{"TwoHigh", BoardKeys("CIRCLES_GRID", 9, 2, "25") + kFrames + kCamera, false, "",
                       "BoardSize_Height is 2: a board has 3 to 200 inner corners a side"},
        ValidationCase{"Huge", BoardKeys("CHESSBOARD", 9, 100000, "25") + kFrames + kCamera, false, "",
                       "BoardSize_Height is 100000: a board has 3 to 200 inner corners a side"},
        ValidationCase{"NoFrames", BoardKeys("CHESSBOARD", 9, 6, "25") + kCamera, false, "Invalid number of frames 0\n",
                       "Calibrate_NrOfFrameToUse is 0: at least one frame is needed"},
        ValidationCase{"EmptyInput", BoardKeys("CHESSBOARD", 9, 6, "25") + kFrames, false,
                       " Input does not exist: ", "Input is empty: it names the camera, a video or an image list"},
        // A key of the wrong type reads as missing.
        ValidationCase{"WidthAsText", "<BoardSize_Width>\"nine\"</BoardSize_Width>" + kFrames + kCamera, false,
                       "Invalid Board size: 0 0\n", "BoardSize_Width is 0: a board has 3 to 200 inner corners a side"}),
    [](const ::testing::TestParamInfo<ValidationCase>& info) { return info.param.name; });

// One flag case: extra keys added to a valid chessboard document, and the calibrationFlags word
// expected from them.
struct FlagCase {
    const char* name;
    std::string keys;
    int32_t flags;
};

class SettingsFlagTest : public ::testing::TestWithParam<FlagCase> {};

TEST_P(SettingsFlagTest, BuildsTheFlagWord) {
    CalibrationSettings settings;
    ASSERT_TRUE(LoadCalibrationSettingsFromText(
        SettingsDocument(BoardKeys("CHESSBOARD", 9, 6, "25") + kFrames + kCamera + GetParam().keys), &settings));
    EXPECT_EQ(settings.calibrationFlags, GetParam().flags);
}

INSTANTIATE_TEST_SUITE_P(
    Words, SettingsFlagTest,
    ::testing::Values(
        FlagCase{"PinholeNone", "", 0},
        FlagCase{"PinholeAll",
                 "<Calibrate_FixPrincipalPointAtTheCenter>1</Calibrate_FixPrincipalPointAtTheCenter>"
                 "<Calibrate_AssumeZeroTangentialDistortion>1</Calibrate_AssumeZeroTangentialDistortion>"
                 "<Calibrate_FixAspectRatio>1.5</Calibrate_FixAspectRatio><Fix_K1>1</Fix_K1><Fix_K2>1</Fix_K2>"
                 "<Fix_K3>1</Fix_K3><Fix_K4>1</Fix_K4><Fix_K5>1</Fix_K5>",
                 4 + 8 + 2 + 32 + 64 + 128 + 2048 + 4096},
        FlagCase{"FisheyeIgnoresK5", "<Calibrate_UseFisheyeModel>1</Calibrate_UseFisheyeModel><Fix_K5>1</Fix_K5>", 10},
        FlagCase{"FisheyeK1toK4",
                 "<Calibrate_UseFisheyeModel>1</Calibrate_UseFisheyeModel><Fix_K1>1</Fix_K1><Fix_K2>1</Fix_K2>"
                 "<Fix_K3>1</Fix_K3><Fix_K4>1</Fix_K4><Calibrate_FixAspectRatio>2</Calibrate_FixAspectRatio>",
                 10 + 16 + 32 + 64 + 128}),
    [](const ::testing::TestParamInfo<FlagCase>& info) { return info.param.name; });

TEST(CalibrationSettings, ClassifiesTheInput) {
    const testing::TempFolder temp("calib_input");
    const std::filesystem::path folder = temp.Path();
    const std::filesystem::path list = folder / "list.xml";
    Testing::WriteFile(list,
                       "<?xml version=\"1.0\"?><opencv_storage><images>a.png b.png c.png</images></opencv_storage>");
    CalibrationSettings settings;
    const std::string board = BoardKeys("CHESSBOARD", 9, 6, "25");

    ASSERT_TRUE(
        LoadCalibrationSettingsFromText(SettingsDocument(board + kFrames + "<Input>\"7abc\"</Input>"), &settings));
    EXPECT_EQ(settings.inputKind, Camera);
    EXPECT_EQ(settings.cameraId, 7);

    const std::string listInput = "<Input>\"" + list.string() + "\"</Input>";
    // The list names 3 images, so the 25 frames asked for are capped at 3.
    ASSERT_TRUE(LoadCalibrationSettingsFromText(
        SettingsDocument(board + "<Calibrate_NrOfFrameToUse>25</Calibrate_NrOfFrameToUse>" + listInput), &settings));
    EXPECT_EQ(settings.inputKind, ImageList);
    EXPECT_EQ(settings.imageList, (std::vector<std::string>{"a.png", "b.png", "c.png"}));
    EXPECT_EQ(settings.frameCount, 3);  // capped by the list
    EXPECT_TRUE(settings.valid);

    ASSERT_TRUE(LoadCalibrationSettingsFromText(
        SettingsDocument(board + kFrames + "<Input>\"" + (folder / "movie.avi").string() + "\"</Input>"), &settings));
    EXPECT_EQ(settings.inputKind, VideoFile);
}

TEST(CalibrationSettings, LoadsTheFileBesideTheSceneFile) {
    const testing::TempFolder temp("calib_load");
    const std::filesystem::path folder = temp.Path();
    const std::string scene = (folder / "Scene.xml").string();
    CalibrationSettings settings;
    // The width 42 marks the record, so the checks below can see whether a failed load changed it.
    settings.boardWidth = 42;

    // Missing file: reported on standard output, record unchanged.
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(LoadCalibrationSettings(scene, &settings));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Could not open the configuration file: \"" + (folder / "in_VID5.xml").string() + "\"\n");
    EXPECT_EQ(settings.boardWidth, 42);

    // Damaged files: the same failure, no crash, record unchanged. A
    // declaration cut short after "version=" would crash the library's reader.
    for (const std::string& damaged :
         {std::string("<?xml version=\"1.0\"?><opencv_storage><Settings><Board"), std::string("<?xml version="),
          std::string("<?xml version=\0\"1\"?>", 18), std::string("")}) {
        Testing::WriteFile(folder / "in_VID5.xml", damaged);
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(LoadCalibrationSettings(scene, &settings));
        const std::string reason = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(::testing::internal::GetCapturedStdout().find("Could not open the configuration file"),
                  std::string::npos);
        EXPECT_NE(reason.find("The configuration file is damaged: "), std::string::npos);
        EXPECT_EQ(settings.boardWidth, 42);
    }

    Testing::WriteFile(folder / "in_VID5.xml",
                       SettingsDocument(BoardKeys("CHESSBOARD", 9, 6, "25") + kFrames + kCamera +
                                        "<Show_UndistortedImage>1</Show_UndistortedImage>"));
    EXPECT_TRUE(LoadCalibrationSettings(scene, &settings));
    EXPECT_TRUE(settings.valid);
    EXPECT_EQ(settings.boardWidth, 9);
    EXPECT_TRUE(settings.showUndistorted);

    // No "Settings" node: loads, but leaves a fresh, invalid record.
    Testing::WriteFile(folder / "in_VID5.xml",
                       "<?xml version=\"1.0\"?><opencv_storage><Other>1</Other></opencv_storage>");
    // Clearing the stale flag first shows that a load sets it again even when the record it leaves
    // is invalid.
    settings.undistortMapsStale = false;
    EXPECT_TRUE(LoadCalibrationSettings(scene, &settings));
    EXPECT_FALSE(settings.valid);
    // With no Settings node the record is reset to a fresh one, so the width becomes 0.
    EXPECT_EQ(settings.boardWidth, 0);
    EXPECT_TRUE(settings.undistortMapsStale);
}

// What the panel shows names the file, the key and the reason; a FIFO, a
// folder or a device is refused at once rather than waited on, as the
// settings file and as the image list its Input names.
TEST(CalibrationSettings, ProblemsNameTheFileAndOnlyRegularFilesAreRead) {
    const KST::testing::TempFolder temp("settings_problem");
    const std::filesystem::path folder = temp.Path();
    const std::string scene = (folder / "Scene.xml").string();
    const std::string path = (folder / "in_VID5.xml").string();
    CalibrationSettings settings;
    std::string problem;
    // A two-wide board still loads (true) but is invalid, and the problem text is prefixed with
    // the settings file's path.
    Testing::WriteFile(path, SettingsDocument(BoardKeys("CHESSBOARD", 2, 6, "25") + kFrames + kCamera));
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(LoadCalibrationSettings(scene, &settings, &problem));
    ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(settings.valid);
    EXPECT_EQ(problem, path + ": BoardSize_Width is 2: a board has 3 to 200 inner corners a side");

    Testing::WriteFile(path, "not xml");
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // Text that is not XML makes the load itself fail, with a problem that names the file.
    EXPECT_FALSE(LoadCalibrationSettings(scene, &settings, &problem));
    ::testing::internal::GetCapturedStderr();
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(problem, path + ": the file is not an XML document");

    const std::filesystem::path fifo = folder / "list.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::remove(path);
    // The settings path becomes a symbolic link to the FIFO, so the check follows the link, yet
    // the problem text names the link's path.
    std::filesystem::create_symlink(fifo, path);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(LoadCalibrationSettings(scene, &settings, &problem));
    ::testing::internal::GetCapturedStderr();
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(problem, path + ": it is a FIFO, not a regular file");

    // An Input naming a FIFO is no image list; it is not opened as one.
    ASSERT_TRUE(LoadCalibrationSettingsFromText(
        SettingsDocument(BoardKeys("CHESSBOARD", 9, 6, "25") + kFrames + "<Input>\"" + fifo.string() + "\"</Input>"),
        &settings));
    // An Input that names a FIFO is classified as a video file, not an image list.
    EXPECT_EQ(settings.inputKind, VideoFile);
    std::vector<std::string> list;
    // A FIFO, a folder and a character device are each refused as an image list.
    for (const std::string& notAFile : {fifo.string(), folder.string(), std::string("/dev/zero")}) {
        EXPECT_FALSE(ReadImageList(notAFile, &list)) << notAFile;
    }
}

TEST(CalibrationSettings, ShippedSettingsFileIsValid) {
    CalibrationSettings settings;
    // CT_ASSET_DIR is the folder of the shipped assets, set at build time.
    ASSERT_TRUE(LoadCalibrationSettings(std::string(CT_ASSET_DIR) + "/Scene.xml", &settings));
    EXPECT_TRUE(settings.valid);
    EXPECT_EQ(settings.boardWidth, 9);
    EXPECT_EQ(settings.boardHeight, 6);
    EXPECT_EQ(settings.pattern, Chessboard);
    // Right by default: the principal point, both focal lengths and the
    // tangential distortion are estimated, not fixed.
    EXPECT_EQ(settings.calibrationFlags &
                  (cv::CALIB_FIX_PRINCIPAL_POINT | cv::CALIB_ZERO_TANGENT_DIST | cv::CALIB_FIX_ASPECT_RATIO),
              0);
    // The pinhole k3 and the fisheye k4 are left to the views: the
    // calibration drops them when the views cannot tell them from 0.
    EXPECT_FALSE(settings.fixK3);
    EXPECT_FALSE(settings.fixK4);
}

}  // namespace
}  // namespace KST::Calibration
