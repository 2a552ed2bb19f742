// The headless command as a user runs it: the real camera_tool program, with
// no display, on recordings the simulated world's imager made from scenarios
// no other test uses. The saved profile is judged against the scenario's truth.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>

#include "profile/camera_profile.h"
#include "recording.h"
#include "temp_folder.h"

namespace KST::Batch {
namespace {

namespace fs = std::filesystem;

// status stays -1 when the shell could not be started or the tool did not exit normally.
struct RunResult {
    int status = -1;
    std::string output;  // standard output and error together
};

// camera_tool with the given arguments, without a display.
RunResult RunTool(const std::string& arguments) {
    // Unsetting both display variables and setting SDL_VIDEODRIVER=none runs the tool as it would
    // run on a machine without a display. 2>&1 sends error messages down the same pipe, so they
    // can be searched in output.
    const std::string command = std::string("env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=none ") + CT_BIN_DIR +
                                "/camera_tool " + arguments + " 2>&1";
    RunResult result;
    // popen runs the command through the shell. If it cannot start, the result keeps status -1 and
    // empty output.
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return result;
    }
    char buffer[512];
    // fgets reads at most 511 characters at a time, so a longer line arrives in pieces that are
    // appended unchanged.
    while (std::fgets(buffer, sizeof(buffer), pipe) != nullptr) {
        result.output += buffer;
    }
    // pclose waits for the tool to end and returns a wait status. A tool killed by a signal gives
    // -1, so a crash never passes as an exit code.
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// The focal lengths and principal point within 0.2 % of the truth.
void ExpectNearTruth(const std::string& profilePath, const Testing::Truth& truth) {
    CameraProfile profile;
    std::string error;
    // An assertion failing inside this helper returns from the helper only, so the field checks
    // below are skipped while the calling test goes on.
    ASSERT_TRUE(ReadCameraProfile(profilePath, false, &profile, &error)) << error;
    // OpenCV's 3x3 camera matrix holds fx at (0,0), fy at (1,1), cx at (0,2) and cy at (1,2).
    const cv::Mat& k = profile.camera.cameraMatrix;
    const struct {
        const char* name;
        double measured;
        double truth;
    } checks[] = {{"fx", k.at<double>(0, 0), truth.camera.fx},
                  {"fy", k.at<double>(1, 1), truth.camera.fy},
                  {"cx", k.at<double>(0, 2), truth.camera.cx},
                  {"cy", k.at<double>(1, 2), truth.camera.cy}};
    for (const auto& c : checks) {
        // The tolerance is relative. A true fx of 800 allows ±1.6 pixels. The name is streamed so
        // that a failure says which value was off.
        EXPECT_NEAR(c.measured, c.truth, 0.002 * c.truth) << c.name;
    }
    EXPECT_EQ(profile.camera.imageWidth, truth.size.width);
    EXPECT_EQ(profile.camera.imageHeight, truth.size.height);
    // total() counts the coefficients whatever the matrix's shape: four for the fisheye model,
    // eight for pinhole.
    EXPECT_EQ(profile.camera.distCoeffs.total(), truth.camera.model == SimImaging::LensModel::Fisheye ? 4u : 8u);
}

// Scenario files are looked up under the folder that CT_BATCH_SCENARIOS names.
std::string Scenario(const char* name) { return std::string(CT_BATCH_SCENARIOS) + "/" + name; }

// A folder of pictures, with a blurred copy of one and a second copy of
// another among them: both left out, and the rest calibrate the camera.
TEST(CalibrateCommand, ImageFolderCalibratesTheStronglyDistortedCamera) {
    const Testing::Truth truth = Testing::ScenarioTruth(Scenario("strong_distortion.yml"));
    const KST::testing::TempFolder temp("ct_calibrate_images");
    const fs::path folder = temp.Path();
    const fs::path pictures = folder / "pictures";
    fs::create_directories(pictures);
    const std::vector<SimImaging::BoardPose> poses = Testing::RecordingPoses(truth, 0.5);
    // The copy at the end of the setup expects view_005.png to have been written.
    ASSERT_GE(poses.size(), 16u);
    Testing::WriteImageFolder(truth, poses, pictures.string());
    cv::Mat blurred;
    const size_t largest = poses.size() - 1;  // big squares: still found when blurred
    // cv::Size() lets OpenCV derive the kernel size from the sigma of 2.5.
    cv::GaussianBlur(Testing::RenderPose(truth, poses[largest], 99), blurred, cv::Size(), 2.5);
    ASSERT_TRUE(cv::imwrite((pictures / "view_blurred.png").string(), blurred));
    // A byte-for-byte duplicate, expected to be counted as "too like another" rather than used
    // twice.
    fs::copy_file(pictures / "view_005.png", pictures / "view_005_again.png");

    const std::string profile = (folder / "camera.xml").string();
    const std::string ros = (folder / "camera_info.yaml").string();
    const RunResult run =
        RunTool("calibrate images:" + pictures.string() + " --board 9x6 --square 25mm --model pinhole --out " +
                profile + " --export ros:" + ros);
    EXPECT_EQ(run.status, 0) << run.output;
    // The tool's summary is expected to count each kind of exclusion.
    EXPECT_NE(run.output.find("1 blurred, 1 too like another"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(": good."), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("fx "), std::string::npos) << run.output;
    ExpectNearTruth(profile, truth);
    EXPECT_TRUE(fs::exists(ros));
}

// Videos: the board held still in one pose after another and moved between;
// the moving frames are not views. A pinhole and a fisheye camera.
TEST(CalibrateCommand, VideoCalibratesPinholeAndFisheyeCameras) {
    const struct {
        const char* scenario;
        const char* model;
        double tilt;
    } cases[] = {{"strong_distortion.yml", "pinhole", 0.5}, {"fisheye_wide.yml", "fisheye", 0.4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        const Testing::Truth truth = Testing::ScenarioTruth(Scenario(c.scenario));
        const KST::testing::TempFolder temp(std::string("ct_calibrate_video_") + c.model);
        const fs::path folder = temp.Path();
        const std::string video = (folder / "board.avi").string();
        const std::vector<SimImaging::BoardPose> poses = Testing::RecordingPoses(truth, c.tilt);
        ASSERT_GE(poses.size(), 12u);
        Testing::WriteVideo(truth, poses, video, 16, 3);
        const std::string profile = (folder / "camera.xml").string();
        const RunResult run = RunTool("calibrate video:" + video + " --pattern chessboard --board=9x6 --model " +
                                      c.model + " --out " + profile);
        // Exit status 3 is accepted too. ExpectNearTruth below still requires a readable profile,
        // so a run ending with 3 must also have saved one.
        EXPECT_TRUE(run.status == 0 || run.status == 3) << run.output;
        // One view per pose held still (at most), not one per frame.
        const size_t at = run.output.find(" still views");
        ASSERT_NE(at, std::string::npos) << run.output;
        // For output such as "... 14 still views", at points at the space before "still". The
        // space before that ends just before "14", which substr then takes. If no space precedes
        // the number, rfind gives npos, and npos + 1 wraps to 0, the start of the output.
        const size_t start = run.output.rfind(' ', at - 1) + 1;
        const int stillViews = std::stoi(run.output.substr(start, at - start));
        EXPECT_LE(stillViews, static_cast<int>(poses.size()));
        // The count must lie between two thirds of the poses and all of them. For 18 poses that is
        // 12 to 18; the integer division rounds the lower bound down.
        EXPECT_GE(stillViews, static_cast<int>(poses.size()) * 2 / 3) << run.output;
        ExpectNearTruth(profile, truth);
    }
}

// What cannot be calibrated from says why, with exit status 1 (input) or 2 (usage).
TEST(CalibrateCommand, UnusableInputAndBadUsageSayWhy) {
    const Testing::Truth truth = Testing::ScenarioTruth(Scenario("strong_distortion.yml"));
    const KST::testing::TempFolder temp("ct_calibrate_faults");
    const fs::path folder = temp.Path();
    const fs::path noBoard = folder / "no_board";
    const fs::path damaged = folder / "damaged";
    fs::create_directories(noBoard);
    fs::create_directories(damaged);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(cv::imwrite((noBoard / ("clutter_" + std::to_string(i) + ".png")).string(),
                                SimImaging::MakeClutterImage(cv::Size(640, 480), i + 1)));
        // A file with a .png name whose content is plain text, so it cannot be decoded.
        std::ofstream(damaged / ("view_" + std::to_string(i) + ".png")) << "not a picture";
    }
    const std::string oneFrame = (folder / "one_frame.avi").string();
    // .at(0) throws if RecordingPoses returns no pose, rather than reading past the end.
    Testing::WriteVideo(truth, {Testing::RecordingPoses(truth, 0.3).at(0)}, oneFrame, 1, 0);
    // The leading space lets this be appended directly after any input argument.
    const std::string out = " --out " + (folder / "camera.xml").string();

    const struct {
        const char* what;
        std::string arguments;
        int status;
        const char* says;
    } cases[] = {
        {"no board", "images:" + noBoard.string() + out, 1, "no 9x6 chessboard found in any of the 3 frames"},
        {"damaged files", "images:" + damaged.string() + out, 1, "view_0.png; left out"},
        {"damaged files", "images:" + damaged.string() + out, 1, "no frame could be decoded"},
        {"one frame", "video:" + oneFrame + out, 1, "too few views of the board: 0"},
        {"missing video", "video:" + (folder / "absent.avi").string() + out, 1, "absent.avi is not a file"},
        {"no --out", "images:" + noBoard.string(), 2, "no --out PROFILE.xml"},
        {"unknown option", "images:" + noBoard.string() + out + " --fast", 2, "unknown option --fast"},
        {"bad board", "images:" + noBoard.string() + out + " --board 9by6", 2, "--board '9by6': expected"},
        {"bad export", "images:" + noBoard.string() + out + " --export yaml:x", 2, "--export 'yaml:x': expected"},
        {"carried only", "images:" + noBoard.string() + out + " --export externalcamera:x.cfg", 2,
         "--export externalcamera"},
        {"no input", out, 2, "no input: give images:DIR, video:FILE or session:DIR"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const RunResult run = RunTool("calibrate " + c.arguments);
        EXPECT_EQ(run.status, c.status) << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
        // Every case shares this path, so a profile written by any failing run would also fail
        // every later case.
        EXPECT_FALSE(fs::exists(folder / "camera.xml"));
    }
}

TEST(CalibrateCommand, HelpDescribesTheCommand) {
    const RunResult run = RunTool("calibrate --help");
    EXPECT_EQ(run.status, 0);
    for (const char* text : {"Usage: camera_tool calibrate", "--export FORMAT:FILE", "Exit status: 0"}) {
        EXPECT_NE(run.output.find(text), std::string::npos) << run.output;
    }
    const RunResult general = RunTool("--help");
    // The general help is only checked for naming the subcommand; its exit status is not checked.
    EXPECT_NE(general.output.find("camera_tool calibrate"), std::string::npos) << general.output;
}

}  // namespace
}  // namespace KST::Batch
