// The pieces of the headless calibration: its arguments, the board search over
// a recording, and which found boards become views.

#include <gtest/gtest.h>

#include <chrono>
#include <opencv2/imgproc.hpp>
#include <random>
#include <thread>

#include "batch/board_detection_pool.h"
#include "batch/calibrate_options.h"
#include "batch/frame_reader.h"
#include "batch/view_selection.h"
#include "calibration/calibration_settings.h"
#include "recording.h"
#include "sim/imaging/synthetic_imager.h"

namespace KST::Batch {
namespace {

bool Parse(std::vector<std::string> args, CalibrateOptions* out, std::string* error) {
    return ParseCalibrateOptions(args, out, error);
}

TEST(CalibrateOptions, ReadsEveryOptionInBothSpellings) {
    CalibrateOptions o;
    std::string error;
    ASSERT_TRUE(
        Parse({"video:/tmp/a.avi", "--pattern", "acircles", "--board=4x11", "--square", "2.5cm", "--model", "fisheye",
               "--settings", "s.xml", "--out=p.xml", "--export", "ros:r.yaml", "--export", "json:all.json"},
              &o, &error))
        << error;
    EXPECT_EQ(o.inputKind, InputKind::kVideo);
    EXPECT_EQ(o.inputPath, "/tmp/a.avi");
    EXPECT_EQ(o.pattern, Calibration::AsymmetricCirclesGrid);
    EXPECT_EQ(o.boardWidth, 4);
    EXPECT_EQ(o.boardHeight, 11);
    EXPECT_FLOAT_EQ(o.squareMm, 25.0f);
    EXPECT_TRUE(o.hasModel && o.fisheye);
    EXPECT_EQ(o.settingsPath, "s.xml");
    EXPECT_EQ(o.outPath, "p.xml");
    ASSERT_EQ(o.exports.size(), 2u);
    EXPECT_EQ(o.exports[0].format, Export::ExportFormat::kRosCameraInfo);
    EXPECT_EQ(o.exports[1].path, "all.json");
}

TEST(CalibrateOptions, SquareSizesInEveryUnit) {
    const struct {
        const char* text;
        float mm;
    } good[] = {{"25mm", 25.0f}, {"25", 25.0f}, {"0.025m", 25.0f}, {"1in", 25.4f}, {".5cm", 5.0f}};
    for (const auto& c : good) {
        CalibrateOptions o;
        std::string error;
        ASSERT_TRUE(Parse({"images:d", "--out", "p", "--square", c.text}, &o, &error)) << c.text << ": " << error;
        EXPECT_FLOAT_EQ(o.squareMm, c.mm) << c.text;
    }
}

// Every fault names the argument and what was expected.
TEST(CalibrateOptions, BadUsageIsNamed) {
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"--out", "p"}, "no input"},
        {{"images:d"}, "no --out"},
        {{"images:", "--out", "p"}, "'images:' is not an input"},
        {{"camera:0", "--out", "p"}, "'camera:0' is not an input"},
        {{"images:a", "video:b", "--out", "p"}, "more than one input"},
        {{"images:d", "--out"}, "--out needs a value"},
        {{"images:d", "--out", "p", "--board", "1x6"}, "--board '1x6': expected"},
        {{"images:d", "--out", "p", "--board", "9x65"}, "--board '9x65'"},
        {{"images:d", "--out", "p", "--board", "x6"}, "--board 'x6'"},
        {{"images:d", "--out", "p", "--square", "25 mm"}, "--square '25 mm'"},
        {{"images:d", "--out", "p", "--square", "-3mm"}, "--square '-3mm'"},
        {{"images:d", "--out", "p", "--square", "1e999"}, "--square '1e999'"},
        {{"images:d", "--out", "p", "--square", "25furlongs"}, "--square '25furlongs'"},
        {{"images:d", "--out", "p", "--pattern", "Chessboard"}, "--pattern 'Chessboard': expected chessboard"},
        {{"images:d", "--out", "p", "--model", "omni"}, "--model 'omni': expected pinhole or fisheye"},
        {{"images:d", "--out", "p", "--export", "ros"}, "--export 'ros'"},
        {{"images:d", "--out", "p", "--export", "ros:"}, "--export 'ros:'"},
        {{"images:d", "--out", "p", "--verbose"}, "unknown option --verbose"},
    };
    for (const auto& c : cases) {
        CalibrateOptions o;
        std::string error;
        EXPECT_FALSE(Parse(c.args, &o, &error)) << c.says;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
    CalibrateOptions o;
    std::string error;
    EXPECT_FALSE(Parse({"--bogus", "--help"}, &o, &error));  // the unknown option comes first
    EXPECT_TRUE(Parse({"--help", "--bogus"}, &o, &error) && o.help);
}

const cv::Size kBoard(9, 6);

Testing::Truth SmallTruth() {
    Testing::Truth truth;
    truth.size = cv::Size(960, 540);
    truth.camera.fx = 800;
    truth.camera.fy = 800;
    truth.camera.cx = 480;
    truth.camera.cy = 270;
    truth.board = {SimImaging::BoardType::Chessboard, 9, 6, 0.025f};
    return truth;
}

// Edges blurred by a few pixels score well below sharp ones, and a board near
// the camera scores as one far away.
TEST(ViewSelection, SharpnessTellsBlurFromDistance) {
    const Testing::Truth truth = SmallTruth();
    const std::vector<SimImaging::BoardPose> poses = Testing::RecordingPoses(truth, 0.3);
    ASSERT_GE(poses.size(), 20u);
    auto score = [&](const SimImaging::BoardPose& pose, double blur) {
        cv::Mat image = Testing::RenderPose(truth, pose, 1);
        if (blur > 0) {
            cv::GaussianBlur(image, image, cv::Size(), blur);
        }
        const std::vector<cv::Point2f> points =
            SimImaging::ProjectPoints(truth.camera, pose, SimImaging::BoardPoints(truth.board));
        return BoardSharpness(image, points, kBoard);
    };
    const double small = score(poses[0], 0.0);   // the smallest guide
    const double large = score(poses[19], 0.0);  // the largest
    EXPECT_GT(small, 0.25);
    EXPECT_LT(std::max(small, large) / std::min(small, large), 1.5);
    EXPECT_LT(score(poses[19], 3.0), kBlurredShare * large);
    EXPECT_LT(score(poses[0], 2.0), kBlurredShare * small);
}

FrameDetection Found(int32_t index, double time, const std::vector<cv::Point2f>& points) {
    FrameDetection d;
    d.index = index;
    d.time = time;
    d.found = true;
    d.points = points;
    d.sharpness = 0.4;
    return d;
}

std::vector<cv::Point2f> Grid(cv::Point2f origin, float spacing) {
    std::vector<cv::Point2f> points;
    for (int r = 0; r < kBoard.height; ++r) {
        for (int c = 0; c < kBoard.width; ++c) {
            points.emplace_back(origin.x + c * spacing, origin.y + r * spacing);
        }
    }
    return points;
}

// In a video only a board held still for half a second is a view (the mean of
// its still frames); a moving board, or one lost for a frame, is not.
TEST(ViewSelection, VideoViewsAreStillBoards) {
    std::vector<FrameDetection> detections;
    int32_t frame = 0;
    auto add = [&](cv::Point2f origin, bool found) {
        FrameDetection d = Found(frame, frame / 30.0, Grid(origin, 40));
        d.found = found;
        detections.push_back(d);
        ++frame;
    };
    for (int i = 0; i < 30; ++i) add({100.0f + 10.0f * i, 100}, true);            // sweeping: never still
    for (int i = 0; i < 10; ++i) add({500, 100}, true);                           // a third of a second
    add({500, 100}, false);                                                       // lost
    for (int i = 0; i < 10; ++i) add({500, 100}, true);                           // a third again
    for (int i = 0; i < 16; ++i) add({200, 300 + (i % 2 ? 0.4f : -0.4f)}, true);  // held still, jittering
    const std::vector<CandidateView> video = StillViews(detections, true);
    ASSERT_EQ(video.size(), 1u);
    EXPECT_NEAR(video[0].points[0].y, 300.0f, 0.1f);
    EXPECT_NEAR(video[0].points[0].x, 200.0f, 1e-3f);
    // The same found boards as separate pictures: each is a view.
    EXPECT_EQ(StillViews(detections, false).size(), detections.size() - 1);
}

// Copies of a pose count once, blurred candidates are left out, and the views
// kept spread over the poses shown.
TEST(ViewSelection, KeepsSharpDistinctViews) {
    const cv::Size image(1000, 800);
    std::vector<CandidateView> candidates;
    for (int copy = 0; copy < 5; ++copy) {
        candidates.push_back({Grid({100, 100}, 40), 0.45, copy});
    }
    candidates.push_back({Grid({600, 100}, 40), 0.40, 10});
    candidates.push_back({Grid({100, 500}, 40), 0.42, 11});
    candidates.push_back({Grid({600, 500}, 40), 0.10, 12});  // blurred
    candidates.push_back({Grid({300, 300}, 60), 0.41, 13});
    candidates.push_back({Grid({301, 301}, 60), 0.40, 14});  // all but the one before
    const ViewSelection selection = SelectViews(candidates, image, kBoard);
    EXPECT_EQ(selection.blurred, 1);
    EXPECT_EQ(selection.similar, 5);
    ASSERT_EQ(selection.views.size(), 4u);
    std::vector<int32_t> frames;
    for (const CandidateView& v : selection.views) {
        frames.push_back(v.frame);
    }
    std::sort(frames.begin(), frames.end());
    EXPECT_EQ(frames[0], 0);  // the sharpest copy of the first pose
    EXPECT_EQ(frames[1], 10);
    EXPECT_EQ(frames[2], 11);
    EXPECT_TRUE(frames[3] == 13 || frames[3] == 14);
}

// However many workers search and however long each search takes, every
// frame is searched once and the results come in frame order.
TEST(BoardDetectionPool, EveryFrameOnceInOrder) {
    std::vector<cv::Mat> frames;
    for (int i = 0; i < 7; ++i) {
        frames.push_back(cv::Mat(8, 8, CV_8UC3, cv::Scalar(i, 0, 0)));
    }
    for (int32_t workers : {1, 2, 4}) {
        std::unique_ptr<FrameReader> reader = MemoryFrames(frames, 5, 30.0);
        std::mt19937 random(static_cast<uint32_t>(workers));
        std::mutex randomMutex;
        std::vector<DetectionProgress> reports;
        const std::vector<FrameDetection> results = DetectInAllFrames(
            *reader, Calibration::Chessboard, kBoard, workers,
            [&](const DetectionProgress& p) { reports.push_back(p); },
            [&](const cv::Mat& image, int32_t, cv::Size, std::vector<cv::Point2f>* out) {
                int delay;
                {
                    std::lock_guard<std::mutex> lock(randomMutex);
                    delay = static_cast<int>(random() % 3);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(delay));
                // "Found" on odd frames, with the frame's colour as its one point.
                out->assign(1, cv::Point2f(image.at<cv::Vec3b>(0, 0)[0], 0));
                return image.at<cv::Vec3b>(0, 0)[0] % 2 == 1;
            });
        ASSERT_EQ(results.size(), 35u) << workers;
        for (size_t i = 0; i < results.size(); ++i) {
            EXPECT_EQ(results[i].index, static_cast<int32_t>(i));
            EXPECT_EQ(results[i].found, (i % 7) % 2 == 1);
            EXPECT_EQ(results[i].points.empty(), !results[i].found);
        }
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.back().searched, 35);
        EXPECT_EQ(reports.back().found, 15);
        EXPECT_EQ(reports.back().expected, 35);
    }
}

}  // namespace
}  // namespace KST::Batch
