#include "calibration/intrinsic_calibration.h"
#include "calibration/intrinsic_painter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include "sim/imaging/board_placement.h"
#include "sim/imaging/camera_comparison.h"
#include "sim/imaging/synthetic_imager.h"
#include "test_cameras.h"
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
std::vector<cv::Point2f> Grid(float spanX, float spanY, cv::Point2f shift = {0, 0}) {
    std::vector<cv::Point2f> points;
    for (int i = 0; i < 6; ++i) {
        for (int j = 0; j < 9; ++j) {
            points.push_back(shift + cv::Point2f(spanX * j / 8.0f, spanY * i / 5.0f));
        }
    }
    return points;
}

std::string StepSettings() {
    return Testing::SettingsDocument(Testing::BoardKeys("CHESSBOARD", 9, 6, "25") +
                                     "<Calibrate_NrOfFrameToUse>20</Calibrate_NrOfFrameToUse>"
                                     "<Input>\"0\"</Input>");
}

class IntrinsicStepTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::filesystem::path folder = folder_.Path();
        Testing::WriteFile(folder / "in_VID5.xml", StepSettings());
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
        EXPECT_EQ(calibration_->Settings().cameraId, 3);
        calibration_->StartSampling(true);
    }

    // Runs one frame, 1/30 s after the last, with the given detection outcome.
    IntrinsicsStepReport Step(bool found, std::vector<cv::Point2f> corners, ControllerButtons buttons = {}) {
        script_->outcomes.emplace_back(found, std::move(corners));
        frame_.create(1080, 1920, CV_8UC3);
        frame_.setTo(cv::Scalar(10, 20, 30));
        now_ += 1.0 / 30.0;
        return calibration_->IntrinsicsStep(frame_, {true, buttons, now_}, &camera_);
    }

    testing::TempFolder folder_{"calib_intrinsic_step"};  // the settings file beside the scene
    std::shared_ptr<Script> script_ = std::make_shared<Script>();
    std::unique_ptr<IntrinsicCalibration> calibration_;
    CameraIntrinsics camera_;
    cv::Mat frame_;
    double now_ = 100.0;
};

// Rectangle 0 is 324 x 216: a 9 x 6 board is accepted above 5/9 of both, 180 x 120.
TEST_F(IntrinsicStepTest, AcceptanceRatioIsFiveNinths) {
    struct Case {
        float spanX, spanY;
        bool accepted;
    };
    for (const Case& c : {Case{180, 120, true}, Case{179, 120, false}, Case{180, 119, false}}) {
        Step(true, Grid(c.spanX, c.spanY));
        EXPECT_EQ(calibration_->LatestAccepted(), c.accepted) << c.spanX << " x " << c.spanY;
    }
}

// Still means half a second of frames whose board points agree within 2 px;
// a miss, a board too small for the guide or a move starts the wait again.
TEST_F(IntrinsicStepTest, SampleAfterHalfASecondStill) {
    const std::vector<cv::Point2f> fills = Grid(250, 160);
    for (int i = 0; i < 10; ++i) {
        Step(true, fills);
    }
    Step(false, {});
    EXPECT_EQ(calibration_->StillFor(), 0.0);
    Step(true, fills);
    Step(true, Grid(100, 60));  // found, too small
    EXPECT_EQ(calibration_->StillFor(), 0.0);
    Step(true, fills);
    Step(true, Grid(250, 160, {3, 0}));  // moved by 3 px
    EXPECT_EQ(calibration_->StillFor(), 0.0);
    // Moving by less than 2 px is holding still.
    int frames = 1;
    while (calibration_->SampleIndex() == 0 && frames < 40) {
        Step(true, Grid(250, 160, {3.0f + 0.5f * static_cast<float>(frames % 2), 0}));
        ++frames;
    }
    EXPECT_EQ(calibration_->SampleIndex(), 1);
    EXPECT_EQ(frames, 16);  // frames 0 and 15 are 0.5 s apart
    ASSERT_EQ(calibration_->Views().size(), 1u);
    // Points are stored in frame pixels, shifted by rectangle 0's corner; the
    // sample is the mean of the still run (8 frames at +3 px, 8 at +3.5 px).
    EXPECT_EQ(calibration_->Views()[0][0], cv::Point2f(318 + 3.25f, 162));
    // The sample's frame is shown negative; the frame itself stays as it came.
    cv::Mat display;
    ASSERT_TRUE(IntrinsicPainter().Paint(*calibration_, frame_, &display));
    EXPECT_EQ(display.at<cv::Vec3b>(5, 5), cv::Vec3b(245, 235, 225));
    EXPECT_EQ(frame_.at<cv::Vec3b>(5, 5), cv::Vec3b(10, 20, 30));
    EXPECT_EQ(calibration_->StillFor(), 0.0);
}

TEST_F(IntrinsicStepTest, ButtonTakesASampleFromAFoundButUnacceptedBoard) {
    ControllerButtons buttons;
    buttons.readOk = true;
    buttons.rightConnected = true;
    buttons.previousButtons = ButtonA;  // released in this read
    Step(true, Grid(100, 60), buttons);
    EXPECT_EQ(calibration_->SampleIndex(), 1);
    EXPECT_EQ(calibration_->Views().size(), 1u);

    // Next Point with no board: nothing until a board is found; the wish stays.
    calibration_->NextPoint(true);
    Step(false, {});
    EXPECT_EQ(calibration_->SampleIndex(), 1);
    EXPECT_TRUE(calibration_->CapturePending());
    Step(true, Grid(100, 60));
    EXPECT_EQ(calibration_->SampleIndex(), 2);

    // B steps back; at 0 Previous Point does nothing.
    buttons.previousButtons = ButtonB;
    Step(false, {}, buttons);
    EXPECT_EQ(calibration_->SampleIndex(), 1);
    calibration_->PreviousPoint(true);
    calibration_->PreviousPoint(true);
    EXPECT_EQ(calibration_->SampleIndex(), 0);
    EXPECT_EQ(calibration_->Views().size(), 2u);  // samples taken stay
}

// The time the board has gone unfound in the guide rectangle: counted from
// the rectangle's start or the last find, on the frames' clock.
TEST_F(IntrinsicStepTest, BoardMissingCountsFromTheLastFindInThisRectangle) {
    Step(false, {});
    for (int i = 0; i < 89; ++i) {
        Step(false, {});
    }
    EXPECT_NEAR(calibration_->BoardMissingFor(), 89.0 / 30.0, 1e-9);
    Step(false, {});
    EXPECT_GE(calibration_->BoardMissingFor(), 3.0 - 1e-9);
    Step(true, Grid(100, 60));  // found, too small for the rectangle: the board is in view
    EXPECT_EQ(calibration_->BoardMissingFor(), 0.0);
    Step(false, {});
    calibration_->PreviousPoint(true);
    calibration_->NextPoint(true);
    ControllerButtons buttons;
    buttons.readOk = true;
    buttons.rightConnected = true;
    buttons.previousButtons = ButtonA;
    Step(true, Grid(250, 160), buttons);  // taken: the next rectangle starts afresh
    ASSERT_EQ(calibration_->SampleIndex(), 1);
    Step(false, {});
    EXPECT_EQ(calibration_->BoardMissingFor(), 0.0);
    Step(false, {});
    EXPECT_NEAR(calibration_->BoardMissingFor(), 1.0 / 30.0, 1e-9);
}

// Ten seconds without the board in a rectangle: the step offers to skip it,
// says why (a plain picture: nothing seen), and the skip moves on to the next
// rectangle, which gets its own ten seconds.
TEST_F(IntrinsicStepTest, RectangleWithoutTheBoardForTenSecondsCanBeSkipped) {
    for (int i = 0; i < 300; ++i) {
        Step(false, {});
    }
    ASSERT_LT(calibration_->BoardMissingFor(), kSkipRectangleSeconds);
    EXPECT_FALSE(calibration_->SkipOffered());
    EXPECT_FALSE(calibration_->SkipRectangle());
    EXPECT_EQ(calibration_->SampleIndex(), 0);
    Step(false, {});
    Step(false, {});
    ASSERT_TRUE(calibration_->SkipOffered());
    EXPECT_EQ(calibration_->MissReason(), BoardMiss::kNotSeen);
    ASSERT_TRUE(calibration_->SkipRectangle());
    EXPECT_EQ(calibration_->SampleIndex(), 1);
    EXPECT_EQ(calibration_->SkippedRectangles(), std::vector<int32_t>{0});
    Step(false, {});
    EXPECT_FALSE(calibration_->SkipOffered());
    EXPECT_FALSE(calibration_->SkipRectangle());
}

// A search that lags the camera the way the worker does on a busy machine:
// each search takes `framesPerSearch` camera frames, and when it finishes it
// starts on the newest frame submitted.
class LaggingSearch : public BoardSearch {
  public:
    // framesFor, when given, says how many frames the search of a picture of
    // that size takes, in place of framesPerSearch.
    LaggingSearch(int framesPerSearch, BoardDetector detector, std::function<int(cv::Size)> framesFor = nullptr)
        : framesPerSearch_(framesPerSearch), detector_(std::move(detector)), framesFor_(std::move(framesFor)) {}
    void Submit(const BoardSearchRequest& request) override {
        ++tick_;
        waiting_ = Copy(request);
        hasWaiting_ = true;
        if (busy_ && tick_ >= finishTick_) {
            result_.key = searching_.key;
            result_.frameTime = searching_.frameTime;
            result_.found = detector_(searching_.image, searching_.pattern, searching_.boardSize, &result_.corners);
            hasResult_ = true;
            busy_ = false;
        }
        if (!busy_) {
            searching_ = waiting_;
            hasWaiting_ = false;
            finishTick_ = tick_ + (framesFor_ ? framesFor_(searching_.image.size()) : framesPerSearch_);
            busy_ = true;
        }
    }
    bool TakeResult(BoardSearchResult* out_result) override {
        if (!hasResult_) {
            return false;
        }
        *out_result = result_;
        hasResult_ = false;
        return true;
    }

  private:
    static BoardSearchRequest Copy(const BoardSearchRequest& r) {
        return {r.image.clone(), r.pattern, r.boardSize, r.key, r.frameTime};
    }
    int framesPerSearch_;
    BoardDetector detector_;
    std::function<int(cv::Size)> framesFor_;
    int tick_ = 0;
    int finishTick_ = 0;
    bool busy_ = false;
    bool hasWaiting_ = false;
    BoardSearchRequest waiting_, searching_;
    BoardSearchResult result_;
    bool hasResult_ = false;
};

// How long after the board comes to rest the sample is taken, for sources of
// 30 and 5 frames a second and a search that keeps up or lags by up to 0.4 s.
TEST(QuickSampling, WithinOneAndAHalfSecondsOfHoldingStill) {
    struct Case {
        double fps;
        int framesPerSearch;
    };
    const testing::TempFolder temp("calib_quick_sampling");
    const std::filesystem::path folder = temp.Path();
    Testing::WriteFile(folder / "in_VID5.xml", StepSettings());
    for (const Case& c : {Case{30, 1}, Case{30, 4}, Case{30, 12}, Case{5, 1}, Case{5, 2}}) {
        SCOPED_TRACE(::testing::Message() << c.fps << " fps, " << c.framesPerSearch << " frames per search");
        // The board is carried into place for the first second (5 px a frame),
        // then held still with 0.3 px of detection noise; it is found in
        // every frame. The frame's time is written into its first pixel row.
        const double restAt = 1.0;
        auto detector = [restAt, rng = std::make_shared<cv::RNG>(3)](const cv::Mat& image, int32_t, cv::Size,
                                                                     std::vector<cv::Point2f>* out) {
            const double t = image.at<double>(0, 0);
            const float drift = t < restAt ? static_cast<float>((restAt - t) * 150.0) : 0.0f;
            *out = Grid(250, 160, {10 + drift, 10});
            for (cv::Point2f& p : *out) {
                p += cv::Point2f(static_cast<float>(rng->gaussian(0.3)), static_cast<float>(rng->gaussian(0.3)));
            }
            return true;
        };
        IntrinsicCalibration calibration(std::make_unique<LaggingSearch>(c.framesPerSearch, detector));
        CameraIntrinsics camera;
        camera.imageWidth = 1920;
        camera.imageHeight = 1080;
        ASSERT_TRUE(calibration.EnterIntrinsics((folder / "Scene.xml").string(), 0, camera));
        calibration.StartSampling(true);
        double sampledAt = -1.0;
        for (int n = 0; n < static_cast<int>(c.fps * 5) && sampledAt < 0; ++n) {
            const double t = n / c.fps;
            cv::Mat frame(1080, 1920, CV_8UC3, cv::Scalar::all(0));
            // Rectangle 0's top-left pixel, read back by the detector.
            frame(cv::Rect(318, 162, 8, 1)).setTo(cv::Scalar::all(0));
            std::memcpy(frame.ptr(162) + 318 * 3, &t, sizeof(t));
            if (calibration.IntrinsicsStep(frame, {true, {}, t}, &camera).sampleTaken) {
                sampledAt = t;
            }
        }
        ASSERT_GE(sampledAt, 0.0) << "never sampled";
        EXPECT_GE(sampledAt, restAt + kStillSeconds);  // not while it moved
        EXPECT_LE(sampledAt, restAt + 1.5);
    }
}

// A full guided run on rendered frames: boards placed in each guide rectangle
// by the synthetic imager, detected by the real search, corners jittered by
// 0.2 px, 30 frames a second. The calibration must recover the known camera.
// Tilted as far as the board still fits the rectangle the way a user would
// hold it: its points' box between 0.58 and 0.70 of the rectangle both ways,
// so that it is accepted and its outer squares stay inside the searched region.
// The board at the pose, seen through the imager, is found by the search in
// the rectangle where it is: what a user sees as the corners drawn on it.
bool BoardFoundIn(const Sim::SyntheticImager& imager, const Sim::BoardSpec& board, const Sim::BoardPose& pose,
                  const cv::Rect2f& target) {
    cv::Mat picture;
    imager.Render(board, pose, {}, &picture);
    const cv::Rect region = cv::Rect(cv::Point(cvRound(target.x), cvRound(target.y)),
                                     cv::Point(cvRound(target.x + target.width), cvRound(target.y + target.height))) &
                            cv::Rect(0, 0, picture.cols, picture.rows);
    std::vector<cv::Point2f> corners;
    if (!DetectBoard(picture(region), Chessboard, cv::Size(board.pointsPerRow, board.rows), &corners)) {
        return false;
    }
    // Found where the board is, not a grid the detector pieced together
    // wrongly (from either end of the board).
    const std::vector<cv::Point2f> truth = Sim::ProjectPoints(imager.Camera(), pose, Sim::BoardPoints(board));
    if (truth.size() != corners.size()) {
        return false;
    }
    double forward = 0.0;
    double backward = 0.0;
    const cv::Point2f offset(static_cast<float>(region.x), static_cast<float>(region.y));
    for (size_t i = 0; i < corners.size(); ++i) {
        const cv::Point2f f = corners[i] + offset - truth[i];
        const cv::Point2f b = corners[i] + offset - truth[truth.size() - 1 - i];
        forward += f.dot(f);
        backward += b.dot(b);
    }
    return std::min(forward, backward) / static_cast<double>(corners.size()) < 0.5 * 0.5;
}

bool PlaceTiltedBoard(const Sim::CameraModel& camera, const Sim::BoardSpec& board, const cv::Rect2f& target,
                      const double* tilt, const Sim::SyntheticImager* imager, Sim::BoardPose* out_pose) {
    // How a user holds it, less and less tilted; then, for a wide lens that
    // squeezes the board in the image's corners, tipped further about the
    // horizontal axis, as a user does to make it fill the rectangle.
    std::vector<std::pair<double, double>> holds;
    for (double scale : {1.0, 0.75, 0.5, 0.25, 0.0}) {
        holds.emplace_back(tilt[0] * scale, tilt[1] * scale);
    }
    for (double tiltX : {-0.5, 0.5, -0.45, 0.45}) {
        for (double tiltY : {0.0, 0.15, -0.15}) {
            holds.emplace_back(tiltX, tiltY);
        }
    }
    for (double fill : {0.66, 0.69, 0.63}) {
        for (const std::pair<double, double>& hold : holds) {
            if (!Sim::PlaceBoardInRect(camera, board, {target, fill, hold.first, hold.second}, out_pose)) {
                continue;
            }
            const cv::Rect2f box = cv::boundingRect(Sim::ProjectPoints(camera, *out_pose, Sim::BoardPoints(board)));
            const double w = box.width / target.width;
            const double h = box.height / target.height;
            if (std::min(w, h) > 0.58 && std::max(w, h) < 0.70 &&
                (imager == nullptr || BoardFoundIn(*imager, board, *out_pose, target))) {
                return true;
            }
        }
    }
    return false;
}

// Drives the guided sampling on frames rendered for `truth`. Corners found in
// the rectangles listed in `displaced` get one row moved by 3 px, as a
// detector fooled by a reflection would leave them.
class GuidedRun {
  public:
    // A camera of `fps` frames a second; a search that lags by framesPerSearch
    // frames, or none (0: every frame searched at once), whose points jitter
    // from frame to frame by `jitter` px (standard deviation per axis).
    GuidedRun(const Sim::CameraModel& truth, const std::string& settingsText, const std::string& name,
              double fps = 30.0, int framesPerSearch = 0, double jitter = 0.2)
        : folder_("calib_" + name), truth_(truth), imager_(truth, cv::Size(1920, 1080)), fps_(fps) {
        memo_->jitter = jitter;
        const std::filesystem::path folder = folder_.Path();
        Testing::WriteFile(folder / "in_VID5.xml", settingsText);
        auto memo = memo_;
        BoardDetector detector = [memo](const cv::Mat& image, int32_t pattern, cv::Size board,
                                        std::vector<cv::Point2f>* out_corners) {
            // The board is held still, so the picture repeats: the real
            // search runs once per picture, each frame gets fresh jitter.
            if (memo->image.size() != image.size() || cv::norm(memo->image, image, cv::NORM_INF) != 0.0) {
                memo->image = image.clone();
                memo->found = DetectBoard(image, pattern, board, &memo->corners);
            }
            *out_corners = memo->corners;
            for (cv::Point2f& p : *out_corners) {
                p += cv::Point2f(static_cast<float>(memo->rng.gaussian(memo->jitter)),
                                 static_cast<float>(memo->rng.gaussian(memo->jitter)));
            }
            for (size_t i = 0; memo->displace && i < 9 && i < out_corners->size(); ++i) {
                (*out_corners)[i] += cv::Point2f(3.0f, 0.0f);
            }
            return memo->found;
        };
        std::unique_ptr<BoardSearch> search;
        if (framesPerSearch > 0) {
            // A search of a whole grainy frame keeps the search busy: about
            // 10 s for 32 grey levels of grain (every dark grain is a
            // candidate square), against a hundredth of that for a rectangle.
            auto framesFor = [memo, framesPerSearch, fps](cv::Size size) {
                return memo->grain && size == cv::Size(1920, 1080) ? static_cast<int>(10 * fps) : framesPerSearch;
            };
            search = std::make_unique<LaggingSearch>(framesPerSearch, detector, framesFor);
        } else {
            search = std::make_unique<InlineBoardSearch>(detector);
        }
        calibration = std::make_unique<IntrinsicCalibration>(std::move(search));
        camera.imageWidth = 1920;
        camera.imageHeight = 1080;
        entered = calibration->EnterIntrinsics((folder / "Scene.xml").string(), 0, camera);
        calibration->StartSampling(true);
    }

    // Holds a board in the guide rectangle until it is sampled; the frames it took.
    int HoldBoardInGuide(bool displaced) {
        const int rect = calibration->SampleIndex();
        const cv::Rect2f target = calibration->GuideRectangle(rect);
        const Sim::BoardSpec board = Testing::GuideBoard();
        Sim::BoardPose pose;
        if (!PlaceTiltedBoard(truth_, board, target, Testing::kGuideTilts[rect % 4], &imager_, &pose)) {
            return -1;
        }
        cv::Mat rendered;
        imager_.Render(board, pose, {}, &rendered);
        memo_->displace = displaced;
        int frames = 0;
        const size_t samples = calibration->Views().size();
        while (frames < fps_ * 3) {
            now_ += 1.0 / fps_;
            RenderGrain(board, pose, &rendered);
            last = calibration->IntrinsicsStep(rendered, {true, {}, now_}, &camera);
            painter_.Paint(*calibration, rendered, &display_);
            ++frames;
            if (last.sampleTaken || calibration->Views().size() != samples) {
                break;
            }
        }
        if (last.sampleTaken && calibration->Settings().state == Capturing &&
            calibration->SampleIndex() >= kIntrinsicSampleCount) {
            // The last sample's frame only flashes: the calibration runs on the next.
            EXPECT_FALSE(last.calibrationRan);
            now_ += 1.0 / fps_;
            const IntrinsicsStepReport next = calibration->IntrinsicsStep(rendered, {true, {}, now_}, &camera);
            last.calibrationRan = next.calibrationRan;
            last.calibrationSucceeded = next.calibrationSucceeded;
        }
        return last.sampleTaken ? frames : -1;
    }

    // Frames without the board (the camera sees only its grey backdrop) for
    // `seconds`; what the step reported at the end.
    void ShowNoBoard(double seconds) {
        const cv::Mat empty(1080, 1920, CV_8UC3, cv::Scalar(96, 96, 96));
        for (double shown = 0.0; shown < seconds; shown += 1.0 / fps_) {
            now_ += 1.0 / fps_;
            last = calibration->IntrinsicsStep(empty, {true, {}, now_}, &camera);
        }
    }

    // Holds the board where the wanted extra view's outline is, as a user
    // would, until it is sampled; the frames it took, or -1.
    int HoldBoardAtExtraView(bool displaced = false) {
        const ExtraViewRequest* wanted = calibration->WantedExtraView();
        if (wanted == nullptr) {
            return -1;
        }
        const Sim::BoardSpec board = Testing::GuideBoard();
        // The request is in the settings' units; the rendered board in metres.
        const double toMetres = board.spacing / calibration->Settings().squareSize;
        const Sim::BoardPose pose{wanted->rvec, wanted->tvec * toMetres};
        cv::Mat rendered;
        imager_.Render(board, pose, {}, &rendered);
        memo_->displace = displaced;
        for (int frames = 1; frames <= fps_ * 3; ++frames) {
            now_ += 1.0 / fps_;
            RenderGrain(board, pose, &rendered);
            // Shown mirrored, as the tool does by default: the hint is drawn pre-mirrored.
            last = calibration->IntrinsicsStep(rendered, {true, {}, now_, true}, &camera);
            painter_.Paint(*calibration, rendered, &display_);
            if (last.sampleTaken) {
                return frames;
            }
        }
        return -1;
    }

    // Frames with this much grain (grey levels), fresh in every frame as a
    // cheap sensor gives it, searched as they come; the search's points are
    // then left as found.
    void UseGrain(double sigma) {
        grain_ = sigma;
        memo_->grain = sigma > 0.0;
        memo_->jitter = 0.0;
    }

    std::unique_ptr<IntrinsicCalibration> calibration;
    CameraIntrinsics camera;
    IntrinsicsStepReport last;
    bool entered = false;

  private:
    void RenderGrain(const Sim::BoardSpec& board, const Sim::BoardPose& pose, cv::Mat* io_rendered) {
        if (grain_ > 0.0) {
            Sim::ImagingOptions options;
            options.noiseSigma = grain_;
            options.noiseSeed = ++framesRendered_;
            imager_.Render(board, pose, options, io_rendered);
        }
    }

    struct Memo {
        cv::RNG rng{11};
        cv::Mat image;
        bool found = false;
        bool displace = false;
        bool grain = false;
        double jitter = 0.2;
        std::vector<cv::Point2f> corners;
    };
    testing::TempFolder folder_;  // the settings file beside the scene
    Sim::CameraModel truth_;
    Sim::SyntheticImager imager_;
    std::shared_ptr<Memo> memo_ = std::make_shared<Memo>();
    cv::Mat display_;
    IntrinsicPainter painter_;
    double fps_;
    double now_ = 10.0;
    double grain_ = 0.0;
    uint64_t framesRendered_ = 0;
};

struct ClosedLoopCase {
    const char* name;
    bool fisheye;
    Sim::CameraModel truth;
    double focalTolerance;  // relative
};

class ClosedLoopIntrinsics : public ::testing::TestWithParam<ClosedLoopCase> {};

TEST_P(ClosedLoopIntrinsics, RecoversTheCamera) {
    const ClosedLoopCase& c = GetParam();
    GuidedRun run(c.truth,
                  Testing::SettingsDocument(
                      Testing::BoardKeys("CHESSBOARD", 9, 6, "0.025") +
                      "<Calibrate_NrOfFrameToUse>20</Calibrate_NrOfFrameToUse><Input>\"0\"</Input>"
                      "<Calibrate_AssumeZeroTangentialDistortion>1</Calibrate_AssumeZeroTangentialDistortion>" +
                      (c.fisheye ? "<Calibrate_UseFisheyeModel>1</Calibrate_UseFisheyeModel>" : "")),
                  std::string("closed_loop_") + c.name);
    ASSERT_TRUE(run.entered);
    for (int rect = 0; rect < kIntrinsicSampleCount; ++rect) {
        // Sampled half a second after the board came to rest, at 30 frames a second.
        ASSERT_EQ(run.HoldBoardInGuide(false), 16) << "rectangle " << rect;
    }
    // The 20th sample, then the calibration on the frame after it.
    EXPECT_TRUE(run.last.sampleTaken);
    ASSERT_TRUE(run.last.calibrationRan);
    ASSERT_TRUE(run.last.calibrationSucceeded);
    const IntrinsicCalibration& calibration = *run.calibration;
    EXPECT_EQ(calibration.Settings().state, Calibrated);
    EXPECT_LT(calibration.Settings().averageError, 0.5);
    EXPECT_EQ(calibration.Settings().perViewErrors.size(), 20u);
    // Both lens models report their uncertainties.
    EXPECT_TRUE(calibration.Quality().hasDeviations);
    EXPECT_TRUE(calibration.Quality().hasViewingDirection);
    EXPECT_EQ(calibration.Quality().FlaggedCount(), 0u);

    const CameraIntrinsics& camera = run.camera;
    const cv::Mat& k = camera.cameraMatrix;
    EXPECT_NEAR(k.at<double>(0, 0) / c.truth.fx, 1.0, c.focalTolerance);
    EXPECT_NEAR(k.at<double>(1, 1) / c.truth.fy, 1.0, c.focalTolerance);
    EXPECT_NEAR(k.at<double>(0, 2) / c.truth.cx, 1.0, c.focalTolerance);
    EXPECT_NEAR(k.at<double>(1, 2) / c.truth.cy, 1.0, c.focalTolerance);
    EXPECT_NEAR(camera.distCoeffs.at<double>(0), c.truth.distortion[0], 0.02);
    EXPECT_EQ(camera.distCoeffs.rows, c.fisheye ? 4 : 8);
    EXPECT_NEAR(camera.upTan, k.at<double>(1, 2) / k.at<double>(1, 1), 1e-6);
    EXPECT_NEAR(camera.rightTan, (1920 - k.at<double>(0, 2)) / k.at<double>(0, 0), 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Models, ClosedLoopIntrinsics,
                         ::testing::Values(ClosedLoopCase{"Pinhole", false, Testing::WideCamera(), 0.005},
                                           ClosedLoopCase{"Fisheye", true, Testing::FisheyeCamera(), 0.01}),
                         [](const ::testing::TestParamInfo<ClosedLoopCase>& info) { return info.param.name; });

// The same on the rendered frames with the real search, at 30 and at 5
// frames a second, the search lagging as on a busy machine: each rectangle
// is sampled within 1.5 s of the board coming to rest in it.
TEST(QuickSampling, RenderedGuidesAtThirtyAndFiveFramesASecond) {
    struct Case {
        double fps;
        int framesPerSearch;
    };
    for (const Case& c : {Case{30, 1}, Case{30, 10}, Case{5, 1}, Case{5, 2}}) {
        SCOPED_TRACE(::testing::Message() << c.fps << " fps, " << c.framesPerSearch << " frames per search");
        GuidedRun run(Testing::WideCamera(),
                      Testing::SettingsDocument(Testing::BoardKeys("CHESSBOARD", 9, 6, "0.025") +
                                                "<Calibrate_NrOfFrameToUse>20</Calibrate_NrOfFrameToUse>"
                                                "<Input>\"0\"</Input>"),
                      "quick_rendered", c.fps, c.framesPerSearch);
        ASSERT_TRUE(run.entered);
        for (int rect = 0; rect < 4; ++rect) {
            const int frames = run.HoldBoardInGuide(false);
            ASSERT_GT(frames, 0) << "rectangle " << rect;
            // The first frame shows the board at rest; the sample comes with frame `frames`.
            EXPECT_LE((frames - 1) / c.fps, 1.5) << "rectangle " << rect;
        }
    }
}

double ViewingDirectionRms(const CameraIntrinsics& estimate, const Sim::CameraModel& truth) {
    return Sim::ViewingDirectionRms(estimate.cameraMatrix, estimate.distCoeffs, truth, cv::Size(1920, 1080));
}

std::string ShippedSettings() {
    std::ifstream in(std::string(CT_ASSET_DIR) + "/in_VID5.xml", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ShippedSettings, RecoverAnOffCentreCameraWithHonestIntervals) {
    const Sim::CameraModel truth = Testing::OffCentreCamera();
    GuidedRun run(truth, ShippedSettings(), "shipped_settings");
    ASSERT_TRUE(run.entered);
    for (int rect = 0; rect < kIntrinsicSampleCount; ++rect) {
        ASSERT_GT(run.HoldBoardInGuide(false), 0) << "rectangle " << rect;
    }
    ASSERT_TRUE(run.last.calibrationSucceeded);
    const IntrinsicQuality& q = run.calibration->Quality();
    ASSERT_TRUE(q.hasDeviations);
    const double truths[] = {truth.fx, truth.fy, truth.cx, truth.cy, truth.distortion[0], truth.distortion[1]};
    const char* names[] = {"fx", "fy", "cx", "cy", "k1", "k2"};
    for (int p = kFx; p <= kD1; ++p) {
        // The camera matrix within 1 % (the 20 guides pin the focal length to
        // about ±0.6 %: near, strongly tilted views do better) ...
        if (p <= kCy) {
            EXPECT_NEAR(q.values[p] / truths[p], 1.0, 0.01) << names[p];
        }
        // ... and the truth inside the 95 % interval, which is not vacuous.
        EXPECT_GT(q.deviations[p], 0.0) << names[p];
        EXPECT_LE(std::abs(q.values[p] - truths[p]), q.Interval95(static_cast<IntrinsicParameter>(p))) << names[p];
    }
    EXPECT_NE(QualityVerdict(q).find("Focal length known to"), std::string::npos);
}

// When the guides leave the focal length, the principal point or the viewing
// directions loosely known, the tool asks for near, tilted views until the
// focal length is known to ±0.5 %, the principal point to ±0.25 % of the width
// and each pixel's viewing direction is expected within 0.25 px RMS, then
// stops asking; the viewing directions are then within 0.3 px of the truth's.
TEST(ShippedSettings, ExtraViewsUntilTheUncertaintiesAreSmall) {
    const Sim::CameraModel truth = Testing::OffCentreCamera();
    // A noisy camera at 5 frames a second: few frames to average, each with
    // 0.3 px of jitter, leave the camera loosely known after the guides.
    GuidedRun run(truth, ShippedSettings(), "extra_views", 5.0, 1, 0.3);
    ASSERT_TRUE(run.entered);
    for (int rect = 0; rect < kIntrinsicSampleCount; ++rect) {
        ASSERT_GT(run.HoldBoardInGuide(false), 0) << "rectangle " << rect;
    }
    ASSERT_TRUE(run.last.calibrationSucceeded);
    const IntrinsicCalibration& calibration = *run.calibration;
    ASSERT_FALSE(calibration.Quality().WellKnown());
    const double guidesOnly = ViewingDirectionRms(run.camera, truth);
    ASSERT_TRUE(calibration.Quality().moreViewsWanted);
    ASSERT_NE(calibration.WantedExtraView(), nullptr);
    int extra = 0;
    while (calibration.WantedExtraView() != nullptr && extra < kMaxExtraViews) {
        ASSERT_GT(run.HoldBoardAtExtraView(), 0) << "extra view " << extra;
        ASSERT_TRUE(run.last.calibrationSucceeded);
        ++extra;
    }
    const IntrinsicQuality& q = calibration.Quality();
    EXPECT_TRUE(q.WellKnown()) << QualityVerdict(q);
    ASSERT_TRUE(q.hasViewingDirection);
    EXPECT_LE(q.ViewingDirectionPixels(), kGoodViewingDirectionPixels);
    EXPECT_LE(ViewingDirectionRms(run.camera, truth), 0.3);
    std::printf("after %d extra views: viewing direction %.3f px RMS (guides only %.3f px), %s\n", extra,
                ViewingDirectionRms(run.camera, truth), guidesOnly, QualityVerdict(q).c_str());
    EXPECT_FALSE(q.moreViewsWanted);
    EXPECT_EQ(q.extraViews, extra);
    EXPECT_EQ(q.viewErrors.size(), static_cast<size_t>(kIntrinsicSampleCount + extra));
    const double truths[] = {truth.fx, truth.fy, truth.cx, truth.cy};
    for (int p = kFx; p <= kCy; ++p) {
        EXPECT_NEAR(q.values[p] / truths[p], 1.0, 0.005) << p;
        EXPECT_LE(std::abs(q.values[p] - truths[p]), q.Interval95(static_cast<IntrinsicParameter>(p))) << p;
    }
    ::testing::Test::RecordProperty("verdict", QualityVerdict(q));
    ::testing::Test::RecordProperty("viewing_direction_rms_px_guides", std::to_string(guidesOnly));
    ::testing::Test::RecordProperty("viewing_direction_rms_px", std::to_string(ViewingDirectionRms(run.camera, truth)));
}

// A view beyond the guides with displaced corners is flagged; its re-take
// shows its outline again, and the new sample replaces it.
TEST(ShippedSettings, DisplacedExtraViewIsRetakenAtItsOutline) {
    const Sim::CameraModel truth = Testing::OffCentreCamera();
    GuidedRun run(truth, ShippedSettings(), "displaced_extra_view", 5.0, 1, 0.3);
    ASSERT_TRUE(run.entered);
    for (int rect = 0; rect < kIntrinsicSampleCount; ++rect) {
        ASSERT_GT(run.HoldBoardInGuide(false), 0) << "rectangle " << rect;
    }
    IntrinsicCalibration& calibration = *run.calibration;
    ASSERT_NE(calibration.WantedExtraView(), nullptr);
    const std::string hint = calibration.WantedExtraView()->hint;
    ASSERT_GT(run.HoldBoardAtExtraView(true), 0);
    while (calibration.WantedExtraView() != nullptr) {
        ASSERT_GT(run.HoldBoardAtExtraView(false), 0);
    }
    const size_t bad = kIntrinsicSampleCount;  // the first view beyond the guides
    const IntrinsicQuality before = calibration.Quality();
    ASSERT_GT(before.viewErrors.size(), bad);
    EXPECT_EQ(before.viewRectangles[bad], -1);
    for (size_t v = 0; v < before.flagged.size(); ++v) {
        EXPECT_EQ(before.flagged[v], v == bad) << "view " << v << " error " << before.viewErrors[v];
    }

    ASSERT_TRUE(calibration.RetakeView(bad));
    ASSERT_NE(calibration.WantedExtraView(), nullptr);
    EXPECT_EQ(calibration.WantedExtraView()->hint, hint);
    ASSERT_GT(run.HoldBoardAtExtraView(false), 0);
    ASSERT_TRUE(run.last.calibrationSucceeded);
    const IntrinsicQuality& after = calibration.Quality();
    EXPECT_EQ(after.viewErrors.size(), before.viewErrors.size());
    EXPECT_EQ(after.extraViews, before.extraViews);
    EXPECT_EQ(after.FlaggedCount(), 0u);
    EXPECT_LT(after.viewErrors[bad], before.viewErrors[bad] / 3.0);
    EXPECT_EQ(calibration.WantedExtraView(), nullptr);
    EXPECT_FALSE(calibration.RetakeView(after.viewErrors.size()));
}

TEST(ShippedSettings, DisplacedViewIsFlaggedAndItsRetakeRestoresTheResult) {
    const Sim::CameraModel truth = Testing::OffCentreCamera();
    GuidedRun run(truth, ShippedSettings(), "displaced_view");
    ASSERT_TRUE(run.entered);
    constexpr int kBadRect = 6;
    for (int rect = 0; rect < kIntrinsicSampleCount; ++rect) {
        ASSERT_GT(run.HoldBoardInGuide(rect == kBadRect), 0) << "rectangle " << rect;
    }
    ASSERT_TRUE(run.last.calibrationSucceeded);
    IntrinsicCalibration& calibration = *run.calibration;
    const IntrinsicQuality bad = calibration.Quality();
    ASSERT_EQ(bad.flagged.size(), 20u);
    for (size_t v = 0; v < bad.flagged.size(); ++v) {
        EXPECT_EQ(bad.flagged[v], static_cast<int>(v) == kBadRect) << "view " << v << " error " << bad.viewErrors[v];
    }
    EXPECT_NE(QualityVerdict(bad).find("1 view far above the rest"), std::string::npos);

    // Re-take: back to the view's rectangle, a clean sample replaces it.
    ASSERT_TRUE(calibration.RetakeView(kBadRect));
    EXPECT_EQ(calibration.SampleIndex(), kBadRect);
    EXPECT_EQ(calibration.Settings().state, Capturing);
    ASSERT_GT(run.HoldBoardInGuide(false), 0);
    ASSERT_TRUE(run.last.calibrationRan);
    ASSERT_TRUE(run.last.calibrationSucceeded);
    EXPECT_EQ(calibration.SampleIndex(), kIntrinsicSampleCount);
    const IntrinsicQuality& good = calibration.Quality();
    EXPECT_EQ(good.viewErrors.size(), 20u);
    EXPECT_EQ(good.FlaggedCount(), 0u);
    EXPECT_LT(good.rms, bad.rms);
    const double truths[] = {truth.fx, truth.fy, truth.cx, truth.cy};
    for (int p = kFx; p <= kCy; ++p) {
        EXPECT_LE(std::abs(good.values[p] - truths[p]), good.Interval95(static_cast<IntrinsicParameter>(p))) << p;
    }

    // Dropping a view re-runs the calibration on the rest.
    ASSERT_TRUE(calibration.DropView(3, &run.camera));
    EXPECT_EQ(calibration.Quality().viewErrors.size(), 19u);
    EXPECT_TRUE(calibration.Quality().valid);
    EXPECT_FALSE(calibration.DropView(40, &run.camera));
}

}  // namespace
}  // namespace KST::Calibration

namespace KST::Calibration {
namespace {

// What the user gets from the guides and the views the tool asks for beyond
// them: each pixel's viewing direction, after the best rotation (a rotation is
// the pose step's to find), within 0.3 px of the truth's over the whole image,
// far corners included. A k3 the samples cannot tell from 0 is fixed at 0, and
// a still board's sample is the mean of its still run, so neither the search's
// jitter nor an unsupported k3 reaches the corners. A lens with a real k3
// keeps it. The tool stops asking only once it expects the viewing
// directions' error within 0.25 px.
TEST(ViewingDirection, WithinAThirdOfAPixelFromTheGuides) {
    struct Case {
        const char* name;
        double k3;
        double fps;
        int framesPerSearch;
        double jitter;
    };
    for (const Case& c : {Case{"noise-free frames", 0.0, 30.0, 0, 0.0}, Case{"jittery search", 0.0, 30.0, 0, 0.2},
                          Case{"lens with k3", 0.25, 30.0, 0, 0.2}}) {
        SCOPED_TRACE(c.name);
        Sim::CameraModel truth = Testing::OffCentreCamera();
        truth.distortion[4] = c.k3;
        GuidedRun run(truth, ShippedSettings(), "viewing_direction", c.fps, c.framesPerSearch, c.jitter);
        ASSERT_TRUE(run.entered);
        for (int rect = 0; rect < kIntrinsicSampleCount; ++rect) {
            ASSERT_GT(run.HoldBoardInGuide(false), 0) << "rectangle " << rect;
        }
        ASSERT_TRUE(run.last.calibrationSucceeded);
        int extra = 0;
        while (run.calibration->WantedExtraView() != nullptr && extra < kMaxExtraViews) {
            ASSERT_GT(run.HoldBoardAtExtraView(), 0) << "extra view " << extra;
            ASSERT_TRUE(run.last.calibrationSucceeded);
            ++extra;
        }
        const IntrinsicQuality& q = run.calibration->Quality();
        EXPECT_TRUE(q.WellKnown()) << QualityVerdict(q);
        EXPECT_EQ(run.calibration->WantedExtraView(), nullptr);
        EXPECT_EQ(q.extraViews, extra);
        EXPECT_LE(q.ViewingDirectionPixels(), kGoodViewingDirectionPixels);
        // k3 is fixed (no deviation) exactly when the truth has none.
        EXPECT_EQ(q.deviations[kD4] == 0.0, c.k3 == 0.0) << "k3 " << q.values[kD4] << " ± " << q.Interval95(kD4);
        const double rms = ViewingDirectionRms(run.camera, truth);
        EXPECT_LE(rms, 0.3);
        ::testing::Test::RecordProperty(std::string("viewing_direction_rms_px_") + c.name, std::to_string(rms));
        std::printf("%s: %d extra views, viewing direction %.3f px RMS, %s\n", c.name, extra, rms,
                    QualityVerdict(q).c_str());
    }
}

// k3 is dropped only when its own solve says it cannot be told from 0.
TEST(ViewingDirection, ThirdRadialTermDroppedOnlyWhenInsideItsInterval) {
    struct Case {
        int32_t flags;
        double k3;
        double deviation;
        bool dropped;
    };
    const cv::Mat noDeviations;
    for (const Case& c : {Case{0, 0.03, 0.02, true}, Case{0, -0.039, 0.02, true}, Case{0, 0.05, 0.02, false},
                          Case{cv::CALIB_FIX_K3, 0.0, 0.0, false}, Case{cv::CALIB_RATIONAL_MODEL, 0.01, 0.02, false},
                          Case{0, std::nan(""), 0.02, false}}) {
        SCOPED_TRACE(::testing::Message() << "flags " << c.flags << " k3 " << c.k3 << " sd " << c.deviation);
        cv::Mat dist = (cv::Mat_<double>(5, 1) << -0.1, 0.05, 0.0, 0.0, c.k3);
        cv::Mat deviations = cv::Mat::zeros(18, 1, CV_64F);
        deviations.at<double>(kD4) = c.deviation;
        EXPECT_EQ(ThirdRadialTermUnsupported(c.flags, dist, deviations), c.dropped);
        EXPECT_FALSE(ThirdRadialTermUnsupported(c.flags, dist, noDeviations));
    }
}

// With k3 dropped, the second solve starts from the first and stops early:
// it must land where a solve with k3 fixed from the start lands.
TEST(ViewingDirection, SolveWithoutK3MatchesOneFromScratch) {
    const testing::TempFolder temp("calib_k3_resolve");
    const std::filesystem::path folder = temp.Path();
    Testing::WriteFile(folder / "in_VID5.xml",
                       Testing::SettingsDocument(Testing::BoardKeys("CHESSBOARD", 9, 6, "0.025") +
                                                 "<Calibrate_NrOfFrameToUse>20</Calibrate_NrOfFrameToUse>"
                                                 "<Input>\"0\"</Input><Fix_K3>0</Fix_K3>"));
    IntrinsicCalibration calibration;
    CameraIntrinsics camera;
    camera.imageWidth = Testing::kTestImageSize.width;
    camera.imageHeight = Testing::kTestImageSize.height;
    ASSERT_TRUE(calibration.EnterIntrinsics((folder / "Scene.xml").string(), 0, camera));
    for (double noise : {0.1, 0.3}) {
        SCOPED_TRACE(::testing::Message() << noise << " px of noise");
        cv::RNG rng(5);
        calibration.SetViews(
            Testing::WithNoise(Testing::GuideViews(Testing::OffCentreCamera(), Testing::GuideBoard()), noise, &rng));
        ASSERT_TRUE(calibration.RunCalibration(&camera));
        ASSERT_EQ(calibration.Quality().deviations[kD4], 0.0) << "k3 was kept";

        const std::vector<std::vector<cv::Point3f>> object(calibration.Views().size(),
                                                           BoardObjectPoints(calibration.Settings()));
        const int32_t flags = calibration.Settings().calibrationFlags | cv::CALIB_FIX_K3;
        cv::Mat matrix = cv::Mat::eye(3, 3, CV_64F);
        cv::Mat dist = cv::Mat::zeros(8, 1, CV_64F);
        std::vector<cv::Mat> rvecs, tvecs;
        cv::calibrateCamera(object, calibration.Views(), Testing::kTestImageSize, matrix, dist, rvecs, tvecs, flags,
                            cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 30, DBL_EPSILON));
        // A millionth of a pixel on the camera matrix; the coefficients alike.
        EXPECT_LT(cv::norm(camera.cameraMatrix, matrix, cv::NORM_INF), 1e-6);
        EXPECT_LT(cv::norm(camera.distCoeffs.rowRange(0, 5), dist.rowRange(0, 5), cv::NORM_INF), 1e-9);
    }
}

// A still board's sample is its still run's mean: the search's jitter averages out.
TEST(QuickSampling, StillBoardSampleIsTheMeanOfItsStillRun) {
    BoardStillness stillness;
    EXPECT_TRUE(stillness.MeanPoints().empty());
    const std::vector<cv::Point2f> base = Grid(400, 250, {300, 200});
    for (int f = 0; f < 16; ++f) {
        std::vector<cv::Point2f> seen = base;
        for (cv::Point2f& p : seen) {
            p += cv::Point2f(f % 2 == 0 ? 0.5f : -0.5f, f % 2 == 0 ? -0.25f : 0.25f);
        }
        stillness.Observe(10.0 + f / 30.0, seen);
    }
    ASSERT_TRUE(stillness.Still());
    const std::vector<cv::Point2f> mean = stillness.MeanPoints();
    ASSERT_EQ(mean.size(), base.size());
    EXPECT_LT(LargestPointMove(mean, base), 1e-3f);
    // A board that moved starts a new run: the mean is of the new place only.
    stillness.Observe(11.0, Grid(400, 250, {310, 200}));
    EXPECT_LT(LargestPointMove(stillness.MeanPoints(), Grid(400, 250, {310, 200})), 1e-4f);
}

// A grainy camera at 5 frames a second: every frame rendered with fresh
// noise and searched as it comes. The near, tilted views beyond the guides
// are sampled as quickly as the guides: nothing keeps the search busy
// between the last guide and the first of them.
TEST(ShippedSettings, GrainyCameraExtraViewsSampledWhenHeldStill) {
    const Sim::CameraModel truth = Testing::OffCentreCamera();
    GuidedRun run(truth, ShippedSettings(), "grainy_extra_views", 5.0, 1);
    run.UseGrain(32.0);
    ASSERT_TRUE(run.entered);
    for (int rect = 0; rect < kIntrinsicSampleCount; ++rect) {
        ASSERT_GT(run.HoldBoardInGuide(false), 0) << "rectangle " << rect;
    }
    ASSERT_TRUE(run.last.calibrationSucceeded);
    const IntrinsicCalibration& calibration = *run.calibration;
    ASSERT_NE(calibration.WantedExtraView(), nullptr);
    int extra = 0;
    while (calibration.WantedExtraView() != nullptr && extra < kMaxExtraViews) {
        const int frames = run.HoldBoardAtExtraView();
        ASSERT_GT(frames, 0) << "extra view " << extra;
        EXPECT_LE((frames - 1) / 5.0, 1.5) << "extra view " << extra;
        ASSERT_TRUE(run.last.calibrationSucceeded);
        ++extra;
    }
    EXPECT_TRUE(calibration.Quality().WellKnown()) << QualityVerdict(calibration.Quality());
}

}  // namespace
}  // namespace KST::Calibration

namespace KST::Calibration {
namespace {

std::string ShippedFisheyeSettings() {
    std::string text = ShippedSettings();
    const std::string pinhole = "<Calibrate_UseFisheyeModel>0</Calibrate_UseFisheyeModel>";
    const size_t at = text.find(pinhole);
    if (at != std::string::npos) {
        text.replace(at, pinhole.size(), "<Calibrate_UseFisheyeModel>1</Calibrate_UseFisheyeModel>");
    }
    return text;
}

// The guides, then every view the tool asks for beyond them; how many of
// those were taken, or -1 when a view could not be taken. With `giveUp`, a
// view that cannot be taken ends the run without a failure: a lens model
// that does not fit the lens draws outlines the board cannot be held on.
int SampleUntilTheToolStopsAsking(GuidedRun& run, bool giveUp = false) {
    for (int rect = 0; rect < kIntrinsicSampleCount; ++rect) {
        if (run.HoldBoardInGuide(false) <= 0) {
            ADD_FAILURE() << "rectangle " << rect << " not sampled";
            return -1;
        }
    }
    int extra = 0;
    while (run.calibration->WantedExtraView() != nullptr && extra <= MaxExtraViews(run.camera)) {
        const std::string hint = run.calibration->WantedExtraView()->hint;
        if (run.HoldBoardAtExtraView() <= 0) {
            if (giveUp) {
                return extra;
            }
            ADD_FAILURE() << "extra view " << extra << " not sampled: " << hint;
            return -1;
        }
        ++extra;
    }
    return extra;
}

// The truth inside every estimated value's 95 % interval. With a term
// dropped, the other distortion terms are those of a lens without it: the
// true lens's are no longer theirs to hold (the viewing directions are what
// is judged then), while the camera matrix's still are.
void ExpectTruthInsideIntervals(const IntrinsicQuality& q, const Sim::CameraModel& truth) {
    const char* names[kIntrinsicParameterCount] = {"fx", "fy", "cx", "cy", "d0", "d1", "d2", "d3", "d4"};
    const bool dropped = std::count(std::begin(q.states), std::end(q.states), ParameterState::kDropped) > 0;
    for (int p = 0; p < kIntrinsicParameterCount; ++p) {
        if (q.states[p] != ParameterState::kEstimated || (dropped && p >= kD0)) {
            continue;
        }
        const double value = p == kFx   ? truth.fx
                             : p == kFy ? truth.fy
                             : p == kCx ? truth.cx
                             : p == kCy ? truth.cy
                             : static_cast<size_t>(p - kD0) < truth.distortion.size()
                                 ? truth.distortion[static_cast<size_t>(p - kD0)]
                                 : 0.0;
        EXPECT_GT(q.deviations[p], 0.0) << names[p];
        EXPECT_LE(std::abs(q.values[p] - value), q.Interval95(static_cast<IntrinsicParameter>(p)))
            << names[p] << " = " << q.values[p] << ", truth " << value;
    }
}

// A lens that sees about 178 degrees across the diagonal, calibrated with
// the fisheye model and the shipped settings: the guides, then the views the
// tool asks for (out to the corners and edges) until it expects the viewing
// directions within its limits over the whole image. Then every pixel's
// viewing direction is within 0.15 px RMS and 1 px at the worst point, the
// camera matrix within 0.2 %, and each 95 % interval holds the truth.
TEST(WideLens, FisheyeKnownOverTheWholeImage) {
    const Sim::CameraModel truth = Testing::WideFisheyeCamera();
    GuidedRun run(truth, ShippedFisheyeSettings(), "wide_fisheye");
    ASSERT_TRUE(run.entered);
    const int extra = SampleUntilTheToolStopsAsking(run);
    ASSERT_GE(extra, 0);
    const IntrinsicQuality& q = run.calibration->Quality();
    ASSERT_TRUE(q.valid);
    ASSERT_TRUE(q.hasDeviations);
    EXPECT_TRUE(q.fisheye);
    EXPECT_TRUE(q.WellKnown()) << QualityVerdict(q);
    EXPECT_EQ(run.calibration->WantedExtraView(), nullptr);
    const Sim::DirectionError error = Sim::ViewingDirectionError(
        Sim::ModelOf(run.camera.cameraMatrix, run.camera.distCoeffs, true), truth, Testing::kTestImageSize);
    std::printf("wide fisheye after %d extra views: viewing directions %.3f px RMS, %.3f px at worst; "
                "residual pattern %.2f; reprojection %.3f px (pinhole model %.3f px); %s\n",
                extra, error.rms, error.worst, q.residualPattern, q.rms, q.otherModelRms, QualityVerdict(q).c_str());
    for (size_t v = 0; v < q.flagged.size(); ++v) {
        if (q.flagged[v]) {
            std::printf("  view %zu (rectangle %d) stands out: %.3f px\n", v + 1, q.viewRectangles[v], q.viewErrors[v]);
        }
    }
    EXPECT_LE(error.rms, 0.15);
    EXPECT_LE(error.worst, 1.0);
    const double truths[] = {truth.fx, truth.fy, truth.cx, truth.cy};
    for (int p = kFx; p <= kCy; ++p) {
        EXPECT_NEAR(q.values[p] / truths[p], 1.0, 0.002) << p;
    }
    ExpectTruthInsideIntervals(q, truth);
    EXPECT_EQ(q.states[kD4], ParameterState::kNotInModel);
    ::testing::Test::RecordProperty("viewing_direction_rms_px", std::to_string(error.rms));
    ::testing::Test::RecordProperty("viewing_direction_worst_px", std::to_string(error.worst));
}

// A lens model that does not fit the lens is never called good, however many
// views are taken: the pinhole model on the wide fisheye lens (its fitted
// curve turns back before the image's corners).
TEST(WideLens, WrongLensModelIsNotGood) {
    struct Case {
        const char* name;
        Sim::CameraModel truth;
        bool fisheyeSettings;
    };
    for (const Case& c : {Case{"pinhole model, fisheye lens", Testing::WideFisheyeCamera(), false},
                          Case{"fisheye model, wide pinhole lens", Testing::WideCamera(), true}}) {
        SCOPED_TRACE(c.name);
        GuidedRun run(c.truth, c.fisheyeSettings ? ShippedFisheyeSettings() : ShippedSettings(), "wrong_model");
        ASSERT_TRUE(run.entered);
        const int extra = SampleUntilTheToolStopsAsking(run, true);
        const IntrinsicQuality& q = run.calibration->Quality();
        ASSERT_TRUE(q.valid);
        const Sim::DirectionError error = Sim::ViewingDirectionError(
            Sim::ModelOf(run.camera.cameraMatrix, run.camera.distCoeffs, c.fisheyeSettings), c.truth,
            Testing::kTestImageSize);
        std::printf("%s: %d extra views, reprojection %.3f px (other model %.3f px), viewing directions %.3f px RMS "
                    "(%.3f at worst), %s\n",
                    c.name, extra, q.rms, q.otherModelRms, error.rms, error.worst, QualityVerdict(q).c_str());
        EXPECT_FALSE(q.WellKnown());
        EXPECT_FALSE(q.ModelFits());
        EXPECT_EQ(QualityVerdict(q).find(": good."), std::string::npos);
        // The verdict names the model to try.
        EXPECT_NE(QualityVerdict(q).find(c.fisheyeSettings ? "pinhole" : "fisheye"), std::string::npos);
    }
}

// A rectangle whose board stays hidden is skipped after ten seconds; the
// calibration then says so and asks first for a view where it was, and with
// that view taken and the views the tool asks for after it, it ends good.
TEST(SkippedRectangle, MadeUpByAViewWhereItWas) {
    const Sim::CameraModel truth = Testing::OffCentreCamera();
    GuidedRun run(truth, ShippedSettings(), "skipped_rectangle");
    ASSERT_TRUE(run.entered);
    constexpr int kHidden = 5;
    for (int rect = 0; rect < kIntrinsicSampleCount; ++rect) {
        if (rect != kHidden) {
            ASSERT_GT(run.HoldBoardInGuide(false), 0) << "rectangle " << rect;
            continue;
        }
        run.ShowNoBoard(kSkipRectangleSeconds - 0.5);
        EXPECT_FALSE(run.calibration->SkipOffered());
        run.ShowNoBoard(0.6);
        ASSERT_TRUE(run.calibration->SkipOffered());
        EXPECT_EQ(run.calibration->MissReason(), BoardMiss::kNotSeen);
        ASSERT_TRUE(run.calibration->SkipRectangle());
    }
    run.ShowNoBoard(0.1);  // the calibration runs on the frame after the last sample
    IntrinsicCalibration& calibration = *run.calibration;
    ASSERT_TRUE(calibration.Quality().valid);
    EXPECT_EQ(calibration.Views().size(), static_cast<size_t>(kIntrinsicSampleCount - 1));
    EXPECT_EQ(calibration.Quality().skippedRectangles, 1);
    EXPECT_EQ(calibration.Quality().uncoveredRectangles, 1);
    EXPECT_FALSE(calibration.Quality().WellKnown());
    EXPECT_NE(QualityVerdict(calibration.Quality()).find("1 guide rectangle skipped, 1 not yet made up"),
              std::string::npos);
    const ExtraViewRequest* wanted = calibration.WantedExtraView();
    ASSERT_NE(wanted, nullptr);
    const cv::Rect2f hidden = calibration.GuideRectangle(kHidden);
    const cv::Rect2f outline = cv::boundingRect(wanted->outline);
    const cv::Point2f offCentre = (outline.tl() + outline.br()) * 0.5f - (hidden.tl() + hidden.br()) * 0.5f;
    EXPECT_LT(std::hypot(offCentre.x, offCentre.y), 0.1f * hidden.width) << "the view is where the rectangle was";
    ASSERT_GT(run.HoldBoardAtExtraView(), 0);
    EXPECT_EQ(calibration.Quality().uncoveredRectangles, 0);
    int extra = 1;
    while (calibration.WantedExtraView() != nullptr && extra <= kMaxExtraViews) {
        ASSERT_GT(run.HoldBoardAtExtraView(), 0) << "extra view " << extra;
        ++extra;
    }
    const IntrinsicQuality& q = calibration.Quality();
    EXPECT_TRUE(q.WellKnown()) << QualityVerdict(q);
    EXPECT_NE(QualityVerdict(q).find("1 guide rectangle skipped, 0 not yet made up"), std::string::npos);
    EXPECT_EQ(std::count(q.viewRectangles.begin(), q.viewRectangles.end(), kHidden), 1);
    ExpectTruthInsideIntervals(q, truth);
}

}  // namespace
}  // namespace KST::Calibration

namespace KST::Calibration {
namespace {

TEST(ViewingDirection, FourthFisheyeTermDroppedOnlyWhenInsideItsInterval) {
    struct Case {
        int32_t flags;
        double k4;
        double deviation;
        bool dropped;
    };
    const int32_t fisheye = cv::fisheye::CALIB_RECOMPUTE_EXTRINSIC | cv::fisheye::CALIB_FIX_SKEW;
    for (const Case& c : {Case{fisheye, 0.003, 0.002, true}, Case{fisheye, -0.0039, 0.002, true},
                          Case{fisheye, 0.005, 0.002, false},
                          Case{fisheye | cv::fisheye::CALIB_FIX_K4, 0.0, 0.0, false},
                          Case{fisheye, std::nan(""), 0.002, false}}) {
        SCOPED_TRACE(::testing::Message() << "flags " << c.flags << " k4 " << c.k4 << " sd " << c.deviation);
        const cv::Mat dist = (cv::Mat_<double>(4, 1) << 0.02, -0.005, 0.001, c.k4);
        cv::Mat deviations = cv::Mat::zeros(kIntrinsicParameterCount, 1, CV_64F);
        deviations.at<double>(kD3) = c.deviation;
        EXPECT_EQ(FourthFisheyeTermUnsupported(c.flags, dist, deviations), c.dropped);
        EXPECT_FALSE(FourthFisheyeTermUnsupported(c.flags, dist, cv::Mat()));
    }
}

// Each value that is not estimated says why: the settings fix it, the views
// could not tell it from 0 (a lens without that term), or the lens model
// has no such coefficient.
TEST(ParameterStates, SayWhyAValueIsNotEstimated) {
    Sim::CameraModel fisheyeWithoutK4 = Testing::WideFisheyeCamera();
    fisheyeWithoutK4.distortion[3] = 0.0;
    struct Case {
        const char* name;
        Sim::CameraModel truth;
        std::string keys;
        ParameterState expected[kIntrinsicParameterCount];
    };
    using S = ParameterState;
    const S e = S::kEstimated;
    const Case cases[] = {
        {"fisheye, k3 fixed, no k4", fisheyeWithoutK4,
         "<Calibrate_UseFisheyeModel>1</Calibrate_UseFisheyeModel><Fix_K3>1</Fix_K3>",
         {e, e, e, e, e, e, S::kFixedInSettings, S::kDropped, S::kNotInModel}},
        {"pinhole, no k3", Testing::OffCentreCamera(), "", {e, e, e, e, e, e, e, e, S::kDropped}},
        {"pinhole, k3 and tangential fixed", Testing::OffCentreCamera(),
         "<Fix_K3>1</Fix_K3><Calibrate_AssumeZeroTangentialDistortion>1</Calibrate_AssumeZeroTangentialDistortion>",
         {e, e, e, e, e, e, S::kFixedInSettings, S::kFixedInSettings, S::kFixedInSettings}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempFolder folder("calib_states");
        Testing::WriteFile(std::filesystem::path(folder.Path()) / "in_VID5.xml",
                           Testing::SettingsDocument(Testing::BoardKeys("CHESSBOARD", 9, 6, "0.025") +
                                                     "<Calibrate_NrOfFrameToUse>20</Calibrate_NrOfFrameToUse>"
                                                     "<Input>\"0\"</Input>" +
                                                     c.keys));
        IntrinsicCalibration calibration(std::make_unique<InlineBoardSearch>());
        CameraIntrinsics camera;
        camera.imageWidth = Testing::kTestImageSize.width;
        camera.imageHeight = Testing::kTestImageSize.height;
        ASSERT_TRUE(calibration.EnterIntrinsics((std::filesystem::path(folder.Path()) / "Scene.xml").string(), 0, camera));
        cv::RNG rng(21);
        calibration.SetViews(Testing::WithNoise(Testing::GuideViews(c.truth, Testing::GuideBoard()), 0.1, &rng));
        ASSERT_TRUE(calibration.RunCalibration(&camera));
        const IntrinsicQuality& q = calibration.Quality();
        ASSERT_TRUE(q.hasDeviations);
        for (int p = 0; p < kIntrinsicParameterCount; ++p) {
            EXPECT_EQ(q.states[p], c.expected[p]) << "parameter " << p;
            EXPECT_EQ(q.deviations[p] > 0.0, c.expected[p] == e) << "parameter " << p;
        }
    }
}

}  // namespace
}  // namespace KST::Calibration
