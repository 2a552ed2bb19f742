#include "calibration/board_search.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <set>
#include <stdexcept>

#include "calibration/board_stillness.h"
#include "calibration/intrinsic_calibration.h"
#include "calibration/intrinsic_painter.h"
#include "sim/imaging/board_placement.h"
#include "sim/imaging/synthetic_imager.h"
#include "test_support.h"

namespace KST::Calibration {
namespace {

// A small board tilted steeply shows squares of a few pixels: the corners'
// refinement must stay within them, or it pulls every corner towards the
// neighbouring edges (a fixed 11-pixel window moved them by pixels).
TEST(DetectBoard, SmallTiltedBoardCornersStayOnTheTruth) {
    SimImaging::CameraModel camera;
    camera.fx = 900;
    camera.fy = 897;
    camera.cx = 668;
    camera.cy = 338;
    camera.distortion = {-0.32, 0.14, 0.0008, -0.0006, 0.0};
    const SimImaging::BoardSpec board{SimImaging::BoardType::Chessboard, 9, 6, 0.025f};
    const SimImaging::SyntheticImager imager(camera, cv::Size(1280, 720));
    for (const cv::Rect2f target : {cv::Rect2f(200, 120, 220, 150), cv::Rect2f(860, 460, 220, 150)}) {
        SimImaging::BoardPose pose;
        ASSERT_TRUE(SimImaging::PlaceBoardInRect(camera, board, {target, 0.7, 0.5, 0.5}, &pose));
        cv::Mat image;
        imager.Render(board, pose, SimImaging::ImagingOptions(), &image);
        std::vector<cv::Point2f> found;
        ASSERT_TRUE(DetectBoard(image, Chessboard, cv::Size(9, 6), &found));
        const std::vector<cv::Point2f> truth = SimImaging::ProjectPoints(camera, pose, SimImaging::BoardPoints(board));
        EXPECT_LT(SubPixelHalfWindow(found, cv::Size(9, 6)), 11) << "the squares are small";
        EXPECT_LT(LargestPointMove(found, truth), 0.3f);
    }
}

// A search that is slow on purpose: a view submitted while it is busy
// replaces the waiting one, and the newest view's result is what comes back.
TEST(ThreadedBoardSearch, KeepsOnlyTheNewestView) {
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    std::atomic<int> searches{0};
    ThreadedBoardSearch search([gate, &searches](const cv::Mat&, int32_t, cv::Size, std::vector<cv::Point2f>* out) {
        gate.wait();
        ++searches;
        out->assign(1, cv::Point2f(0, 0));
        return true;
    });
    for (uint64_t key = 1; key <= 5; ++key) {
        search.Submit({cv::Mat(2, 2, CV_8UC3), Chessboard, cv::Size(9, 6), key});
    }
    BoardSearchResult result;
    EXPECT_FALSE(search.TakeResult(&result));
    release.set_value();
    search.WaitUntilIdle();
    ASSERT_TRUE(search.TakeResult(&result));
    EXPECT_EQ(result.key, 5u);
    EXPECT_TRUE(result.found);
    EXPECT_LE(searches.load(), 2);             // the first view (maybe) and the newest; none in between
    EXPECT_FALSE(search.TakeResult(&result));  // taken once
}

// Boards OpenCV refuses (2 or fewer corners a side: its chessboard search
// throws) fail the search with the reason; the searching thread lives on and
// the next view is searched as before.
TEST(ThreadedBoardSearch, ADetectorThatThrowsFailsTheSearchOnly) {
    ThreadedBoardSearch search;
    const cv::Mat view(120, 160, CV_8UC3, cv::Scalar(128, 128, 128));
    for (const cv::Size board : {cv::Size(2, 6), cv::Size(1, 1)}) {
        search.Submit({view, Chessboard, board, 1});
        search.WaitUntilIdle();
        BoardSearchResult result;
        ASSERT_TRUE(search.TakeResult(&result));
        EXPECT_FALSE(result.found);
        EXPECT_TRUE(result.corners.empty());
        EXPECT_FALSE(result.failure.empty()) << board;
    }
    search.Submit({view, Chessboard, cv::Size(9, 6), 2});
    search.WaitUntilIdle();
    BoardSearchResult result;
    ASSERT_TRUE(search.TakeResult(&result));
    EXPECT_EQ(result.key, 2u);
    EXPECT_FALSE(result.found);
    EXPECT_TRUE(result.failure.empty());

    InlineBoardSearch inline_([](const cv::Mat&, int32_t, cv::Size, std::vector<cv::Point2f>*) -> bool {
        throw std::runtime_error("refused");
    });
    inline_.Submit({view, Chessboard, cv::Size(9, 6), 3});
    ASSERT_TRUE(inline_.TakeResult(&result));
    EXPECT_EQ(result.failure, "refused");
}

// Views are copied into two buffers sized by Warm: every search sees one of
// them, whatever the size of the view, and the caller's pixels are copied.
TEST(ThreadedBoardSearch, ReusesTwoWarmedBuffers) {
    std::mutex seenMutex;
    std::set<const uint8_t*> seen;
    std::vector<uint8_t> firstPixels;
    ThreadedBoardSearch search([&](const cv::Mat& image, int32_t, cv::Size, std::vector<cv::Point2f>*) {
        std::lock_guard<std::mutex> lock(seenMutex);
        seen.insert(image.datastart);
        if (firstPixels.empty() && image.at<cv::Vec3b>(0, 0)[0] == 7) {
            firstPixels.assign(image.ptr(0), image.ptr(0) + 3);
        }
        return false;
    });
    search.Warm(cv::Size(400, 300), Chessboard, cv::Size(9, 6));
    search.WaitUntilIdle();
    for (int i = 0; i < 40; ++i) {
        cv::Mat frame(480, 640, CV_8UC3, cv::Scalar(7, 8, 9));
        const cv::Rect view(i, i, 200 + 5 * i, 100 + 4 * i);  // up to 395 x 256
        search.Submit({frame(view), Chessboard, cv::Size(9, 6), static_cast<uint64_t>(i)});
        frame.setTo(cv::Scalar::all(0));  // the search kept its own copy
        if (i % 3 == 0) {
            search.WaitUntilIdle();
        }
    }
    search.WaitUntilIdle();
    EXPECT_LE(seen.size(), 2u);
    EXPECT_EQ(firstPixels, (std::vector<uint8_t>{7, 8, 9}));
}

// The intrinsic step never waits for the search: with a search that takes
// forever, frames keep flowing, the guide is drawn and nothing is counted.
TEST(ThreadedBoardSearch, IntrinsicStepDoesNotWaitForTheSearch) {
    const testing::TempFolder temp("calib_search_nonblocking");
    const std::filesystem::path folder = temp.Path();
    Testing::WriteFile(folder / "in_VID5.xml",
                       Testing::SettingsDocument(Testing::BoardKeys("CHESSBOARD", 9, 6, "25") +
                                                 "<Calibrate_NrOfFrameToUse>20</Calibrate_NrOfFrameToUse>"
                                                 "<Input>\"0\"</Input>"));
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    {
        IntrinsicCalibration calibration(
            std::make_unique<ThreadedBoardSearch>([gate](const cv::Mat&, int32_t, cv::Size, std::vector<cv::Point2f>*) {
                gate.wait();
                return false;
            }));
        CameraIntrinsics camera;
        camera.imageWidth = 640;
        camera.imageHeight = 480;
        ASSERT_TRUE(calibration.EnterIntrinsics((folder / "Scene.xml").string(), 0, camera));
        calibration.StartSampling(true);
        for (int i = 0; i < 50; ++i) {
            const cv::Mat frame(480, 640, CV_8UC3, cv::Scalar::all(0));
            calibration.IntrinsicsStep(frame, {true, {}}, &camera);
            // The guide rectangle's inner colour is on its edge.
            cv::Mat display;
            ASSERT_TRUE(IntrinsicPainter().Paint(calibration, frame, &display));
            const cv::Point corner(cvRound(calibration.GuideRectangle(0).x), cvRound(calibration.GuideRectangle(0).y));
            EXPECT_EQ(display.at<cv::Vec3b>(corner), cv::Vec3b(255, 255, 0));
        }
        EXPECT_EQ(calibration.StillFor(), 0.0);
        EXPECT_EQ(calibration.SampleIndex(), 0);
        release.set_value();
    }
}

}  // namespace
}  // namespace KST::Calibration
