#pragma once

// Guided intrinsic calibration: 20 guide rectangles, one board sample per
// rectangle (automatic once the board fills the rectangle and holds still, or
// on a button), then a pinhole or fisheye calibration with the uncertainty of
// every parameter. A view that stands out can be re-taken or dropped.

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "calibration/board_miss.h"
#include "calibration/board_search.h"
#include "calibration/board_stillness.h"
#include "calibration/calibration_settings.h"
#include "calibration/camera_intrinsics.h"
#include "calibration/controller_buttons.h"
#include "calibration/extra_views.h"
#include "calibration/intrinsic_quality.h"
#include "calibration/undistort_view.h"

namespace KST::Calibration {

inline constexpr int32_t kIntrinsicSampleCount = 20;
// A guide rectangle whose board has not been found for this long (seconds)
// can be skipped; views beyond the guides make it up.
inline constexpr double kSkipRectangleSeconds = 10.0;

// What the owner tells the step about this frame.
struct IntrinsicsFrameContext {
    bool deviceSetUp = false;      // the capture source reports the selected device as set up
    ControllerButtons buttons;     // readOk false in Tarsa mode or when the read failed
    double frameTime = 0.0;        // when the frame arrived, seconds on a steady clock
    bool mirroredDisplay = false;  // the frame is shown mirrored: text drawn into it is pre-mirrored
};

// What happened in a step, for the panel and the log.
struct IntrinsicsStepReport {
    bool sampleTaken = false;
    bool calibrationRan = false;
    bool calibrationSucceeded = false;
};

// The 20 guide rectangles for an image size and board: top-left corners in
// out_topLeft, bottom-right corners in out_bottomRight (frame pixels, unrounded).
void BuildGuideRectangles(int32_t imageWidth, int32_t imageHeight, int32_t boardWidth, int32_t boardHeight,
                          std::vector<cv::Point2f>* out_topLeft, std::vector<cv::Point2f>* out_bottomRight);

// A pinhole solve's k3 (free under `flags`) lies inside its 95 % interval
// around 0: the samples do not support it, and it is better fixed at 0.
bool ThirdRadialTermUnsupported(int32_t flags, const cv::Mat& distCoeffs, const cv::Mat& deviations);
// The same for a fisheye solve's k4 (free under its `flags`).
bool FourthFisheyeTermUnsupported(int32_t flags, const cv::Mat& distCoeffs, const cv::Mat& deviations);

// The board's points in board units, row by row.
std::vector<cv::Point3f> BoardObjectPoints(const CalibrationSettings& settings);

// One solve's inputs, copied, so that it can run beside the engine.
struct IntrinsicSolveInput {
    std::vector<std::vector<cv::Point2f>> views;
    std::vector<cv::Point3f> board;  // the board's points, in board units
    cv::Size imageSize;
    int32_t flags = 0;
    bool fisheye = false;
    cv::Mat startMatrix;
    // The other lens model's flag word under the same settings: it is solved
    // on the same views too, to tell whether it fits them clearly better.
    int32_t otherFlags = 0;
};

// What a solve found; `solved` false when the solver gave up on the views.
struct IntrinsicSolveResult {
    bool solved = false;
    double rms = 0.0;
    int32_t solvedFlags = 0;
    cv::Mat cameraMatrix;
    cv::Mat distCoeffs;  // eight for pinhole, four for fisheye
    cv::Mat deviations;  // each parameter's standard deviation: fx fy cx cy, then the coefficients
    cv::Mat covariance;  // of fx fy cx cy d0..d4 (direction_uncertainty.h), or empty
    std::vector<cv::Mat> rotations;
    std::vector<cv::Mat> translations;
    // The other lens model's reprojection error on the same views (RMS over
    // the points, pixels); 0 when its solve failed.
    double otherModelRms = 0.0;
};

// The pinhole or fisheye calibration of the views; touches nothing else, so
// any thread may run it.
IntrinsicSolveResult SolveIntrinsics(const IntrinsicSolveInput& input);

// Where the engine runs the solve after the last view: in the step that asks
// for it, or on a worker thread while later steps show the frames as they come.
enum class SolvePlace { kInline, kWorker };

class IntrinsicCalibration {
  public:
    // Searches on a worker thread unless another search is given.
    explicit IntrinsicCalibration(std::unique_ptr<BoardSearch> search = nullptr,
                                  SolvePlace solvePlace = SolvePlace::kInline);
    // Waits for a running solve.
    ~IntrinsicCalibration();
    IntrinsicCalibration(const IntrinsicCalibration&) = delete;
    IntrinsicCalibration& operator=(const IntrinsicCalibration&) = delete;

    // Set-up: loads the settings beside the scene file and lays out the guide
    // rectangles. False when the settings cannot be loaded or are invalid; the
    // owner then stays in its mode.
    bool EnterIntrinsics(const std::string& sceneFilePath, int32_t selectedCamera, const CameraIntrinsics& camera);
    // The same with settings read elsewhere (a recording calibrated without
    // the window). False when they are invalid.
    bool EnterIntrinsics(const CalibrationSettings& settings, int32_t selectedCamera, const CameraIntrinsics& camera);

    // The per-frame step, for a newly read frame, which it only reads: searches
    // the board, samples and, after the last sample, calibrates into io_camera.
    // What the frame should show is kept for a painter (IntrinsicPainter).
    IntrinsicsStepReport IntrinsicsStep(const cv::Mat& frame, const IntrinsicsFrameContext& context,
                                        CameraIntrinsics* io_camera);
    // Calibrates from imagePoints into io_camera at once; false when the result is not finite.
    bool RunCalibration(CameraIntrinsics* io_camera);

    // A solve runs on the worker (SolvePlace::kWorker), of SolvingViews()
    // views, for SolvingFor() seconds; sampling waits for it.
    bool Solving() const { return solving_.valid(); }
    size_t SolvingViews() const { return solveViews_; }
    double SolvingFor() const;
    // Takes a finished solve's result into io_camera, as the step after it
    // would (the report says so); nothing while it runs or when none ran.
    IntrinsicsStepReport CollectSolve(CameraIntrinsics* io_camera);
    // Blocks until a running solve has finished (headless runs that step
    // the tool pass by pass).
    void WaitForSolve() const;
    double ComputeReprojectionErrors(const CameraIntrinsics& camera);

    // Intrinsics that came with the camera or a profile: they count as a
    // finished calibration.
    void AcceptKnownIntrinsics();

    // Panel actions.
    void StartSampling(bool deviceSetUp);
    void PreviousPoint(bool deviceSetUp);
    void NextPoint(bool deviceSetUp);
    // Sends the user back to view's guide rectangle, or for a view beyond the
    // guides to its outline; the new sample replaces the view and the
    // calibration re-runs. False for a view that does not exist.
    // False too while a solve runs.
    bool RetakeView(size_t view);
    // Removes a view and re-runs the calibration into io_camera. False when
    // the view does not exist, too few would remain, a solve runs, or the
    // calibration fails; with the solve on a worker, true once it started
    // (its result comes with CollectSolve).
    bool DropView(size_t view, CameraIntrinsics* io_camera);

    const IntrinsicQuality& Quality() const { return quality_; }
    // The view asked for beyond the guides, when the uncertainties are still
    // too large after them; null when none is wanted.
    const ExtraViewRequest* WantedExtraView() const { return extraView_ >= 0 ? &extraRequest_ : nullptr; }
    // The newest search result filled the guide rectangle.
    bool LatestAccepted() const { return latestAccepted_; }
    // How long the guide rectangle's search has not found the board, up to
    // the last step (seconds, on the steps' frame clock); 0 when not sampling.
    double BoardMissingFor() const {
        return settings_.state == Capturing && guided_ ? stepTime_ - boardSeenTime_ : 0.0;
    }
    // The guide rectangle's board has not been found for kSkipRectangleSeconds:
    // the page offers to skip it, saying why (MissReason).
    bool SkipOffered() const { return BoardMissingFor() >= kSkipRectangleSeconds; }
    BoardMiss MissReason() const { return missReason_; }
    // Moves on from a rectangle SkipOffered allows to skip; views beyond the
    // guides make it up after the calibration. A re-take's rectangle keeps its
    // old view. False when no skip is offered.
    bool SkipRectangle();
    // The guide rectangles skipped so far.
    const std::vector<int32_t>& SkippedRectangles() const { return skipped_; }
    // How long the board has been held still in the current guide rectangle (seconds).
    double StillFor() const { return stillness_.StillFor(); }

    // The settings as loaded, with the calibration's state and results.
    const CalibrationSettings& Settings() const { return settings_; }
    // What went wrong, for the panel until the next EnterIntrinsics: why the
    // settings were refused (file, key and reason), or the board search's
    // failure. Empty when nothing did.
    const std::string& Problem() const { return problem_; }
    // The sampled views' board corners, in frame pixels.
    const std::vector<std::vector<cv::Point2f>>& Views() const { return imagePoints_; }
    // The camera frame each view was sampled from, as the camera gave it
    // (not turned); an empty picture for views set with SetViews.
    const std::vector<cv::Mat>& ViewFrames() const { return viewFrames_; }
    // Calibrations the sampling has finished successfully since construction:
    // a new value means a new result in the camera.
    uint64_t FinishedCalibrations() const { return calibrations_; }
    // Views sampled elsewhere (a recording), for RunCalibration.
    void SetViews(std::vector<std::vector<cv::Point2f>> views) {
        imagePoints_ = std::move(views);
        viewFrames_.clear();
    }
    // Guide rectangle `index` (0..kIntrinsicSampleCount-1) in frame pixels.
    cv::Rect2f GuideRectangle(int32_t index) const {
        return {targetPoints_.at(static_cast<size_t>(index)), targetBottomRight_.at(static_cast<size_t>(index))};
    }
    // The guide rectangle being sampled; kIntrinsicSampleCount when done.
    int32_t SampleIndex() const { return sampleIndex_; }
    // Sampling moves to guide rectangle `index`, as if the ones before were done.
    void GoToGuide(int32_t index) { sampleIndex_ = std::clamp(index, 0, kIntrinsicSampleCount); }
    // A sample is asked for (a button or "Next") and waits for a found board.
    bool CapturePending() const { return capturePending_; }

    // What the last step's frame shows, for a painter to draw.
    struct Guidance {
        enum class Overlay { kNone, kGuide, kExtraView, kUndistorted };
        Overlay overlay = Overlay::kNone;
        bool flash = false;  // a sample was taken: the picture turns negative
        bool corners = false;
        bool cornersAccepted = false;
        bool mirrored = false;  // the picture is shown mirrored: its text is drawn pre-mirrored
    };

    const Guidance& ShownGuidance() const { return guidance_; }
    // The newest search result's board corners, in frame pixels.
    const std::vector<cv::Point2f>& Corners() const { return cornerBuffer_; }
    // The skipped guide rectangles no view has been taken in since.
    std::vector<int32_t> UncoveredRectangles() const;
    // The last step's frame turned upside down (settings' flipVertical), or empty.
    const cv::Mat& TurnedFrame() const { return turned_; }
    // The corners of guide rectangle `index`, as sampled (unrounded).
    cv::Point2f GuideTopLeft(int32_t index) const { return targetPoints_.at(static_cast<size_t>(index)); }
    cv::Point2f GuideBottomRight(int32_t index) const { return targetBottomRight_.at(static_cast<size_t>(index)); }
    size_t GuideCount() const { return targetPoints_.size(); }
    // The outline and hint of the view asked for beyond the guides (see WantedExtraView).
    const ExtraViewRequest& ExtraRequest() const { return extraRequest_; }
    // The camera the undistorted view shows; the generation moves on each
    // time it changes, so that tables built for it can tell they are stale.
    const CameraIntrinsics& UndistortCamera() const { return undistortCamera_; }
    uint64_t UndistortGeneration() const { return undistortGeneration_; }

  private:
    IntrinsicSolveInput MakeSolveInput(const CameraIntrinsics& camera) const;
    // Takes a solve's result into the settings, the quality and io_camera;
    // false when it is no usable calibration.
    bool ApplySolve(const IntrinsicSolveResult& result, CameraIntrinsics* io_camera);
    // After a solve: the state, the tangents and the next extra view.
    void CompleteSampling(const IntrinsicSolveResult& result, CameraIntrinsics* io_camera,
                          IntrinsicsStepReport* io_report);
    // The current guide rectangle in the frame; empty once every rectangle is sampled.
    cv::Rect SearchRegion(const cv::Mat& frame) const;
    uint64_t SearchKey() const;
    bool ConsumeSearchResult(const cv::Rect& region);
    // Keeps a failed search's reason for the panel.
    void NoteSearchFailure(const BoardSearchResult& result);
    bool TakeSample(bool deviceSetUp);
    // Keeps the step's camera frame as view `view`'s.
    void KeepViewFrame(size_t view);
    void FinishSampling(CameraIntrinsics* io_camera, IntrinsicsStepReport* io_report);
    void UpdateQuality(const CameraIntrinsics& camera, bool ok, const IntrinsicSolveResult& result);
    // Picks the next extra view while the uncertainties are above the thresholds.
    void PlanNextExtraView(const CameraIntrinsics& camera);
    // The step while an extra view is wanted: searches where the outline is,
    // draws it, and samples a still board that matches it.
    void ExtraViewStep(const cv::Mat& frame, const IntrinsicsFrameContext& context, CameraIntrinsics* io_camera,
                       IntrinsicsStepReport* io_report);

    CalibrationSettings settings_;
    std::string problem_;
    std::vector<std::vector<cv::Point2f>> imagePoints_;
    std::vector<cv::Mat> viewFrames_;  // beside imagePoints_
    // The current step's camera frame (a header, not a copy).
    cv::Mat stepFrame_;
    uint64_t calibrations_ = 0;
    std::vector<cv::Point2f> targetPoints_;
    std::vector<cv::Point2f> targetBottomRight_;
    // The newest search result's points for the current guide rectangle, in
    // frame pixels; it may come from an earlier frame, since the search runs
    // beside the tool and the step uses whatever it finished last.
    std::vector<cv::Point2f> cornerBuffer_;
    bool guided_ = false;
    int32_t sampleIndex_ = 0;
    bool capturePending_ = false;
    std::unique_ptr<BoardSearch> search_;
    // The camera the undistorted view shows, and its generation.
    CameraIntrinsics undistortCamera_;
    uint64_t undistortGeneration_ = 0;
    Guidance guidance_;
    // The frame turned upside down, for a camera set up so.
    cv::Mat turned_;
    uint64_t entryCount_ = 0;
    // The newest search result for the current guide rectangle.
    uint64_t latestKey_ = ~0ull;
    bool latestFound_ = false;
    bool latestAccepted_ = false;
    BoardStillness stillness_;
    // The last step's frame time, and the last time the search found the board.
    double stepTime_ = 0.0;
    double boardSeenTime_ = 0.0;
    // The guide rectangle each of imagePoints was taken in; for a view
    // beyond the guides, -1 - its index in the extra views' plan list.
    std::vector<int32_t> viewRectangles_;
    // The camera as last calibrated, for planning an extra view again.
    CameraIntrinsics calibrated_;
    // The view being re-taken, or none.
    static constexpr size_t kNoRetake = ~size_t{0};
    size_t retakeView_ = kNoRetake;
    IntrinsicQuality quality_;
    // The extra view wanted (index into the plan list, or kMakeUpViewBase
    // plus the skipped rectangle it makes up) or -1, and the next to try.
    static constexpr int32_t kMakeUpViewBase = 200;
    int32_t extraView_ = -1;
    int32_t nextExtraView_ = 0;
    int32_t extraViewsTaken_ = 0;
    ExtraViewRequest extraRequest_;
    // The last solve's parameter covariance (fx fy cx cy d0..d4), or empty.
    cv::Mat covariance_;
    // The guide rectangles skipped, the reason the search last gave for not
    // finding the board, and when it was worked out (the steps' clock).
    std::vector<int32_t> skipped_;
    BoardMiss missReason_ = BoardMiss::kNotSeen;
    double missReasonTime_ = -1.0;
    // The skipped rectangle the wanted extra view makes up, or -1.
    int32_t makeUpRectangle_ = -1;
    SolvePlace solvePlace_;
    // The solve running on the worker, of how many views, since when.
    std::future<IntrinsicSolveResult> solving_;
    size_t solveViews_ = 0;
    std::chrono::steady_clock::time_point solveBegin_;
};

}  // namespace KST::Calibration
