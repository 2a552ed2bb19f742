#include "sim/imaging/synthetic_imager.h"

#include <gtest/gtest.h>

#include <opencv2/calib3d.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include "sim/imaging/board_placement.h"

namespace KST::SimImaging {
namespace {

// Largest distance from each detected point to its nearest true point.
double WorstMatch(const std::vector<cv::Point2f>& detected, const std::vector<cv::Point2f>& truth) {
    double worst = 0.0;
    for (const cv::Point2f& d : detected) {
        double best = 1e9;
        for (const cv::Point2f& t : truth) {
            best = std::min(best, cv::norm(d - t));
        }
        worst = std::max(worst, best);
    }
    return worst;
}

struct ImagingCase {
    const char* name;
    LensModel lens;
    std::vector<double> distortion;
    BoardType board;
    int pointsPerRow;
    int rows;
    double tolerance;
};

class SyntheticImagerTest : public ::testing::TestWithParam<ImagingCase> {};

// The detectors must find the board where the imager says it is.
TEST_P(SyntheticImagerTest, DetectedPointsMatchTheProjection) {
    const ImagingCase& c = GetParam();
    CameraModel camera;
    camera.model = c.lens;
    camera.fx = 700;
    camera.fy = 690;
    camera.cx = 405;
    camera.cy = 296;
    camera.distortion = c.distortion;
    const cv::Size size(800, 600);
    const SyntheticImager imager(camera, size);
    const BoardSpec board{c.board, c.pointsPerRow, c.rows, 0.03f};

    BoardPose pose;
    ASSERT_TRUE(PlaceBoardInRect(camera, board, {cv::Rect2f(150, 120, 500, 360), 0.8, 0.3, -0.25}, &pose));
    cv::Mat image;
    ImagingOptions options;
    options.noiseSigma = 2.0;
    imager.Render(board, pose, options, &image);
    ASSERT_EQ(image.size(), size);
    ASSERT_EQ(image.type(), CV_8UC3);

    const std::vector<cv::Point2f> truth = ProjectPoints(camera, pose, BoardPoints(board));
    std::vector<cv::Point2f> found;
    const cv::Size pattern(c.pointsPerRow, c.rows);
    bool ok = false;
    if (c.board == BoardType::Chessboard) {
        ok = cv::findChessboardCorners(image, pattern, found, cv::CALIB_CB_ADAPTIVE_THRESH | cv::CALIB_CB_FAST_CHECK);
        if (ok) {
            cv::Mat grey;
            cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
            cv::cornerSubPix(grey, found, cv::Size(11, 11), cv::Size(-1, -1),
                             cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 30, 0.1));
        }
    } else {
        const int flags =
            c.board == BoardType::CirclesGrid ? cv::CALIB_CB_SYMMETRIC_GRID : cv::CALIB_CB_ASYMMETRIC_GRID;
        ok = cv::findCirclesGrid(image, pattern, found, flags, cv::SimpleBlobDetector::create());
    }
    ASSERT_TRUE(ok);
    ASSERT_EQ(found.size(), truth.size());
    EXPECT_LT(WorstMatch(found, truth), c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(
    Boards, SyntheticImagerTest,
    ::testing::Values(
        ImagingCase{"PinholeChessboard",
                    LensModel::Pinhole,
                    {-0.2, 0.08, 0.001, -0.001, 0.0},
                    BoardType::Chessboard,
                    9,
                    6,
                    0.15},
        ImagingCase{
            "FisheyeChessboard", LensModel::Fisheye, {0.05, -0.02, 0.01, -0.003}, BoardType::Chessboard, 9, 6, 0.15},
        // Circle centres are imaged slightly off the projected centre under perspective.
        ImagingCase{"PinholeCircles", LensModel::Pinhole, {-0.1, 0.02, 0, 0, 0}, BoardType::CirclesGrid, 7, 5, 0.5},
        ImagingCase{"PinholeAsymmetricCircles", LensModel::Pinhole, {}, BoardType::AsymmetricCirclesGrid, 4, 11, 0.5}),
    [](const ::testing::TestParamInfo<ImagingCase>& info) { return info.param.name; });

// The per-pixel ray table must invert the lens model: re-projecting a pixel's
// ray lands on that pixel, also near the corners of a strongly distorted view.
TEST(SyntheticImager, BoardOutsideTheViewLeavesTheBackground) {
    CameraModel camera;
    camera.cx = 320;
    camera.cy = 240;
    const SyntheticImager imager(camera, cv::Size(640, 480));
    const BoardSpec board{BoardType::Chessboard, 9, 6, 0.03f};
    ImagingOptions options;
    options.backgroundColor = cv::Scalar(10, 20, 30);
    cv::Mat image;
    imager.Render(board, {{0, 0, 0}, {0, 0, -1.0}}, options, &image);  // behind the camera
    cv::Mat expected(image.size(), CV_8UC3, options.backgroundColor);
    EXPECT_EQ(cv::norm(image, expected, cv::NORM_INF), 0.0);
}

TEST(SyntheticImager, PlacementFillsTheRectangle) {
    CameraModel camera;
    camera.distortion = {-0.25, 0.1, 0, 0, 0};
    const BoardSpec board{BoardType::Chessboard, 9, 6, 0.025f};
    const cv::Rect2f rect(318, 162, 324, 216);
    BoardPose pose;
    ASSERT_TRUE(PlaceBoardInRect(camera, board, {rect, 0.65, 0.2, 0.2}, &pose));
    const cv::Rect2f box = cv::boundingRect(ProjectPoints(camera, pose, BoardPoints(board)));
    EXPECT_NEAR(std::max(box.width / rect.width, box.height / rect.height), 0.65, 0.02);
    EXPECT_NEAR(box.x + box.width / 2, rect.x + rect.width / 2, 2.0);
    EXPECT_NEAR(box.y + box.height / 2, rect.y + rect.height / 2, 2.0);
}

// A board moved nearer, further and back is drawn exactly as an imager that
// saw it only there draws it: each size's texture is whole, whatever sizes
// came before it, and the circles' too.
TEST(SyntheticImager, BoardAtEachSizeAsIfDrawnFirst) {
    CameraModel camera;
    camera.cx = 320;
    camera.cy = 240;
    camera.distortion = {-0.1, 0.02, 0, 0, 0};
    const cv::Size size(640, 480);
    for (const BoardSpec& board :
         {BoardSpec{BoardType::Chessboard, 9, 6, 0.03f}, BoardSpec{BoardType::CirclesGrid, 7, 5, 0.03f}}) {
        const SyntheticImager moving(camera, size);
        for (const cv::Rect2f& rect : {cv::Rect2f(100, 80, 440, 320), cv::Rect2f(250, 200, 140, 90),
                                       cv::Rect2f(40, 30, 560, 420), cv::Rect2f(200, 150, 200, 150)}) {
            BoardPose pose;
            ASSERT_TRUE(PlaceBoardInRect(camera, board, {rect, 0.8, 0.3, -0.2}, &pose));
            cv::Mat seen;
            cv::Mat expected;
            moving.Render(board, pose, {}, &seen);
            SyntheticImager(camera, size).Render(board, pose, {}, &expected);
            EXPECT_EQ(cv::norm(seen, expected, cv::NORM_INF), 0.0) << rect;
        }
    }
}

// The largest board a scenario may describe (64 x 64 points of 10 m) is
// drawn from a texture of bounded size, not one of the finest texels per
// square; it is still drawn, with both colours.
TEST(SyntheticImager, TheLargestBoardKeepsItsTextureBounded) {
    CameraModel camera;
    camera.cx = 320;
    camera.cy = 240;
    const SyntheticImager imager(camera, cv::Size(640, 480));
    const BoardSpec board{BoardType::Chessboard, 64, 64, 10.0f};
    BoardPose pose;
    ASSERT_TRUE(PlaceBoardInRect(camera, board, {cv::Rect2f(40, 30, 560, 420), 0.9, 0.0, 0.0}, &pose));
    cv::Mat image;
    imager.Render(board, pose, {}, &image);
    EXPECT_LE(imager.TextureBytes(), size_t{4096} * 4096 * 4);
    cv::Mat grey;
    cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
    double darkest = 0.0;
    double brightest = 0.0;
    cv::minMaxLoc(grey(cv::Rect(200, 150, 240, 180)), &darkest, &brightest);
    EXPECT_LT(darkest, 60.0);
    EXPECT_GT(brightest, 190.0);
}

}  // namespace
}  // namespace KST::SimImaging
