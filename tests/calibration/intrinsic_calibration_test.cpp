#include "calibration/intrinsic_calibration.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <opencv2/imgproc.hpp>

#include "sim/imaging/board_placement.h"
#include "sim/imaging/synthetic_imager.h"
#include "test_support.h"

namespace KST::Calibration {
namespace {

namespace Sim = KST::SimImaging;

TEST(GuideRectangles, LayoutFor1080pAnd9x6) {
    std::vector<cv::Point2f> tl, br;
    BuildGuideRectangles(1920, 1080, 9, 6, &tl, &br);
    ASSERT_EQ(tl.size(), 20u);
    ASSERT_EQ(br.size(), 20u);
    EXPECT_EQ(tl[0], cv::Point2f(318, 162));
    EXPECT_EQ(br[0], cv::Point2f(642, 378));
    EXPECT_NEAR(tl[19].x, 506.4f, 1e-3f);
    EXPECT_NEAR(tl[19].y, 237.6f, 1e-3f);
    EXPECT_NEAR(br[19].x, 1413.6f, 1e-3f);
    EXPECT_NEAR(br[19].y, 842.4f, 1e-3f);
    // Index 3(j-1) + (k-1): rectangle 1 is below rectangle 0, rectangle 3 to its right.
    EXPECT_EQ((tl[1] + br[1]) / 2, cv::Point2f(480, 540));
    EXPECT_EQ((tl[3] + br[3]) / 2, cv::Point2f(960, 270));
}

// Detections scripted frame by frame, in the searched region's pixels.
struct Script {
    std::deque<std::pair<bool, std::vector<cv::Point2f>>> outcomes;
};

// A 9 x 6 grid of points spanning (0, 0)-(spanX, spanY) in the region.
std::vector<cv::Point2f> Grid(float spanX, float spanY) {
    std::vector<cv::Point2f> points;
    for (int i = 0; i < 6; ++i) {
        for (int j = 0; j < 9; ++j) {
            points.emplace_back(spanX * j / 8.0f, spanY * i / 5.0f);
        }
    }
    return points;
}

class IntrinsicStepTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::filesystem::path folder = Testing::MakeTempFolder("intrinsic_step");
        Testing::WriteFile(folder / "in_VID5.xml",
                           Testing::SettingsDocument(Testing::BoardKeys("CHESSBOARD", 9, 6, "25") +
                                                     "<Calibrate_NrOfFrameToUse>20</Calibrate_NrOfFrameToUse>"
                                                     "<Input>\"0\"</Input>"));
        auto script = script_;
        calibration_ = std::make_unique<IntrinsicCalibration>(std::make_unique<InlineBoardSearch>(
            [script](const cv::Mat&, int32_t, cv::Size, std::vector<cv::Point2f>* out_corners) {
                if (script->outcomes.empty()) {
                    out_corners->clear();
                    return false;
                }
                auto outcome = script->outcomes.front();
                script->outcomes.pop_front();
                *out_corners = outcome.second;
                return outcome.first;
            }));
        camera_.imageWidth = 1920;
        camera_.imageHeight = 1080;
        ASSERT_TRUE(calibration_->EnterIntrinsics((folder / "Scene.xml").string(), 3, camera_));
        EXPECT_EQ(calibration_->settings.cameraId, 3);
        calibration_->StartSampling(true);
    }

    // Runs one frame with the given detection outcome.
    IntrinsicsStepReport Step(bool found, std::vector<cv::Point2f> corners, ControllerButtons buttons = {}) {
        script_->outcomes.emplace_back(found, std::move(corners));
        frame_.create(1080, 1920, CV_8UC3);
        frame_.setTo(cv::Scalar(10, 20, 30));
        return calibration_->IntrinsicsStep(&frame_, {true, buttons}, &camera_);
    }

    std::shared_ptr<Script> script_ = std::make_shared<Script>();
    std::unique_ptr<IntrinsicCalibration> calibration_;
    CameraIntrinsics camera_;
    cv::Mat frame_;
};

// Rectangle 0 is 324 x 216: a 9 x 6 board is accepted above 5/9 of both, 180 x 120.
TEST_F(IntrinsicStepTest, AcceptanceRatioIsFiveNinths) {
    struct Case {
        float spanX, spanY;
        bool accepted;
    };
    for (const Case& c : {Case{180, 120, true}, Case{179, 120, false}, Case{180, 119, false}}) {
        calibration_->stillFrames = 0;
        Step(true, Grid(c.spanX, c.spanY));
        EXPECT_EQ(calibration_->stillFrames, c.accepted ? 1 : 0) << c.spanX << " x " << c.spanY;
    }
}

TEST_F(IntrinsicStepTest, StillFramesRestartOnAMissButNotOnASmallBoard) {
    const std::vector<cv::Point2f> fills = Grid(250, 160);
    for (int i = 0; i < 19; ++i) {
        Step(true, fills);
    }
    EXPECT_EQ(calibration_->stillFrames, 19);
    Step(false, {});
    EXPECT_EQ(calibration_->stillFrames, 0);
    for (int i = 0; i < 5; ++i) {
        Step(true, fills);
    }
    Step(true, Grid(100, 60));  // found, too small
    EXPECT_EQ(calibration_->stillFrames, 5);
    EXPECT_EQ(calibration_->sampleIndex, 0);
    for (int i = 0; i < 14; ++i) {
        Step(true, fills);
    }
    EXPECT_EQ(calibration_->sampleIndex, 0);
    const IntrinsicsStepReport report = Step(true, fills);  // the 20th accepted frame in a row
    EXPECT_TRUE(report.sampleTaken);
    EXPECT_EQ(calibration_->sampleIndex, 1);
    EXPECT_EQ(calibration_->stillFrames, 0);
    ASSERT_EQ(calibration_->imagePoints.size(), 1u);
    // Points are stored in frame pixels: shifted by rectangle 0's corner.
    EXPECT_EQ(calibration_->imagePoints[0][0], cv::Point2f(318, 162));
    // The sample's frame flashes negative.
    EXPECT_EQ(frame_.at<cv::Vec3b>(5, 5), cv::Vec3b(245, 235, 225));
}

TEST_F(IntrinsicStepTest, ButtonTakesASampleFromAFoundButUnacceptedBoard) {
    ControllerButtons buttons;
    buttons.readOk = true;
    buttons.rightConnected = true;
    buttons.previousButtons = ButtonA;  // released in this read
    Step(true, Grid(100, 60), buttons);
    EXPECT_EQ(calibration_->sampleIndex, 1);
    EXPECT_EQ(calibration_->imagePoints.size(), 1u);

    // Next Point with no board: nothing until a board is found; the wish stays.
    calibration_->NextPoint(true);
    Step(false, {});
    EXPECT_EQ(calibration_->sampleIndex, 1);
    EXPECT_TRUE(calibration_->capturePending);
    Step(true, Grid(100, 60));
    EXPECT_EQ(calibration_->sampleIndex, 2);

    // B steps back; at 0 Previous Point does nothing.
    buttons.previousButtons = ButtonB;
    Step(false, {}, buttons);
    EXPECT_EQ(calibration_->sampleIndex, 1);
    calibration_->PreviousPoint(true);
    calibration_->PreviousPoint(true);
    EXPECT_EQ(calibration_->sampleIndex, 0);
    EXPECT_EQ(calibration_->imagePoints.size(), 2u);  // samples taken stay
}

// A full guided run on rendered frames: boards placed in each guide rectangle
// by the synthetic imager, detected by the real search, corners jittered by
// 0.2 px. The calibration must recover the known camera.
struct ClosedLoopCase {
    const char* name;
    bool fisheye;
    Sim::CameraModel truth;
    double focalTolerance;  // relative
};

class ClosedLoopIntrinsics : public ::testing::TestWithParam<ClosedLoopCase> {};

// Tilted as far as the board still fits the rectangle the way a user would
// hold it: its points' box between 0.58 and 0.70 of the rectangle both ways,
// so that it is accepted and its outer squares stay inside the searched region.
bool PlaceTiltedBoard(const Sim::CameraModel& camera, const Sim::BoardSpec& board, const cv::Rect2f& target,
                      const double* tilt, Sim::BoardPose* out_pose) {
    for (double scale : {1.0, 0.75, 0.5, 0.25, 0.0}) {
        if (!Sim::PlaceBoardInRect(camera, board, {target, 0.66, tilt[0] * scale, tilt[1] * scale}, out_pose)) {
            continue;
        }
        const cv::Rect2f box = cv::boundingRect(Sim::ProjectPoints(camera, *out_pose, Sim::BoardPoints(board)));
        const double w = box.width / target.width;
        const double h = box.height / target.height;
        if (std::min(w, h) > 0.58 && std::max(w, h) < 0.70) {
            return true;
        }
    }
    return false;
}

TEST_P(ClosedLoopIntrinsics, RecoversTheCamera) {
    const ClosedLoopCase& c = GetParam();
    const cv::Size size(1920, 1080);
    const std::filesystem::path folder = Testing::MakeTempFolder(std::string("closed_loop_") + c.name);
    Testing::WriteFile(folder / "in_VID5.xml",
                       Testing::SettingsDocument(
                           Testing::BoardKeys("CHESSBOARD", 9, 6, "0.025") +
                           "<Calibrate_NrOfFrameToUse>20</Calibrate_NrOfFrameToUse><Input>\"0\"</Input>"
                           "<Calibrate_AssumeZeroTangentialDistortion>1</Calibrate_AssumeZeroTangentialDistortion>" +
                           (c.fisheye ? "<Calibrate_UseFisheyeModel>1</Calibrate_UseFisheyeModel>" : "")));
    // The board is held still for the 20 frames of a rectangle, so every
    // frame shows the same picture: the real search runs once per picture and
    // each frame gets fresh 0.2 px jitter on its corners.
    struct Memo {
        cv::RNG rng{11};
        cv::Mat image;
        bool found = false;
        std::vector<cv::Point2f> corners;
    };
    auto memo = std::make_shared<Memo>();
    IntrinsicCalibration calibration(std::make_unique<InlineBoardSearch>(
        [memo](const cv::Mat& image, int32_t pattern, cv::Size board, std::vector<cv::Point2f>* out_corners) {
            if (memo->image.size() != image.size() || cv::norm(memo->image, image, cv::NORM_INF) != 0.0) {
                memo->image = image.clone();
                memo->found = DetectBoard(image, pattern, board, &memo->corners);
            }
            *out_corners = memo->corners;
            for (cv::Point2f& p : *out_corners) {
                p += cv::Point2f(static_cast<float>(memo->rng.gaussian(0.2)),
                                 static_cast<float>(memo->rng.gaussian(0.2)));
            }
            return memo->found;
        }));
    CameraIntrinsics camera;
    camera.imageWidth = size.width;
    camera.imageHeight = size.height;
    ASSERT_TRUE(calibration.EnterIntrinsics((folder / "Scene.xml").string(), 0, camera));
    calibration.StartSampling(true);

    const Sim::SyntheticImager imager(c.truth, size);
    const Sim::BoardSpec board{Sim::BoardType::Chessboard, 9, 6, 0.025f};
    const double tilts[4][2] = {{0.35, 0.3}, {-0.35, 0.3}, {0.35, -0.3}, {-0.35, -0.3}};
    IntrinsicsStepReport last;
    cv::Mat frame;
    for (int rect = 0; rect < kIntrinsicSampleCount; ++rect) {
        const cv::Rect2f target(calibration.targetPoints[rect], calibration.targetBottomRight[rect]);
        Sim::BoardPose pose;
        ASSERT_TRUE(PlaceTiltedBoard(c.truth, board, target, tilts[rect % 4], &pose)) << rect;
        cv::Mat rendered;
        imager.Render(board, pose, {}, &rendered);
        int frames = 0;
        while (calibration.sampleIndex == rect && frames < 25) {
            rendered.copyTo(frame);  // the step draws into its frame
            last = calibration.IntrinsicsStep(&frame, {true, {}}, &camera);
            ++frames;
        }
        ASSERT_EQ(calibration.sampleIndex, rect + 1) << "no sample in rectangle " << rect;
        EXPECT_EQ(frames, kStillFramesForSample);
    }
    // The 20th sample and the calibration happen in the same frame.
    EXPECT_TRUE(last.sampleTaken);
    ASSERT_TRUE(last.calibrationRan);
    ASSERT_TRUE(last.calibrationSucceeded);
    EXPECT_EQ(calibration.settings.state, Calibrated);
    EXPECT_LT(calibration.settings.averageError, 0.5);
    EXPECT_EQ(calibration.settings.perViewErrors.size(), 20u);

    const cv::Mat& k = camera.cameraMatrix;
    EXPECT_NEAR(k.at<double>(0, 0) / c.truth.fx, 1.0, c.focalTolerance);
    EXPECT_NEAR(k.at<double>(1, 1) / c.truth.fy, 1.0, c.focalTolerance);
    EXPECT_NEAR(k.at<double>(0, 2) / c.truth.cx, 1.0, c.focalTolerance);
    EXPECT_NEAR(k.at<double>(1, 2) / c.truth.cy, 1.0, c.focalTolerance);
    EXPECT_NEAR(camera.distCoeffs.at<double>(0), c.truth.distortion[0], 0.02);
    EXPECT_EQ(camera.distCoeffs.rows, c.fisheye ? 4 : 8);
    EXPECT_NEAR(camera.upTan, k.at<double>(1, 2) / k.at<double>(1, 1), 1e-6);
    EXPECT_NEAR(camera.rightTan, (size.width - k.at<double>(0, 2)) / k.at<double>(0, 0), 1e-6);
}

Sim::CameraModel Pinhole() {
    Sim::CameraModel m;
    m.fx = 750;
    m.fy = 742;
    m.cx = 978;
    m.cy = 532;
    m.distortion = {-0.12, 0.06, 0.0, 0.0, 0.0};
    return m;
}

Sim::CameraModel Fisheye() {
    Sim::CameraModel m;
    m.model = Sim::LensModel::Fisheye;
    m.fx = 1080;
    m.fy = 1072;
    m.cx = 954;
    m.cy = 543;
    m.distortion = {0.08, -0.03, 0.01, -0.002};
    return m;
}

INSTANTIATE_TEST_SUITE_P(Models, ClosedLoopIntrinsics,
                         ::testing::Values(ClosedLoopCase{"Pinhole", false, Pinhole(), 0.005},
                                           ClosedLoopCase{"Fisheye", true, Fisheye(), 0.01}),
                         [](const ::testing::TestParamInfo<ClosedLoopCase>& info) { return info.param.name; });

}  // namespace
}  // namespace KST::Calibration
