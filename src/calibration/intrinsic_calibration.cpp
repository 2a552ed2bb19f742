#include "calibration/intrinsic_calibration.h"

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <future>
#include <iostream>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include "calibration/direction_uncertainty.h"

namespace KST::Calibration {
namespace {

// Views fewer than this cannot be calibrated from.
constexpr size_t kMinimumViews = 4;

cv::Point RoundPoint(const cv::Point2f& p) { return {cvRound(p.x), cvRound(p.y)}; }

// The board fills the rectangle when its points' box exceeds (m - 4) / m of
// the rectangle in both directions, m the longer board side.
bool FillsRegion(const std::vector<cv::Point2f>& corners, const cv::Rect& region, const CalibrationSettings& s) {
    const cv::Rect box = cv::boundingRect(corners);
    const float m = static_cast<float>(std::max(s.boardWidth, s.boardHeight));
    const float ratio = (m - 4.0f) / m;
    return static_cast<float>(box.width) > static_cast<float>(region.width) * ratio &&
           static_cast<float>(box.height) > static_cast<float>(region.height) * ratio;
}

// The pinhole solver's stopping rules. From scratch it takes every one of
// its iterations. Started from a solve of the same views (only k3 set to 0),
// it is a few steps from its minimum: it stops once a step moves the
// parameters by less than 1e-12 of their size, where the results agree with
// a full run's to ten digits.
const cv::TermCriteria kFromScratch(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 30, DBL_EPSILON);
const cv::TermCriteria kFromNear(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 30, 1e-12);

// The solvers' starting camera matrix.
cv::Mat StartMatrix(const CalibrationSettings& s) {
    cv::Mat m = cv::Mat::eye(3, 3, CV_64F);
    if ((s.calibrationFlags & cv::CALIB_FIX_ASPECT_RATIO) != 0) {
        // The fisheye word always has this bit; its solver ignores start values.
        m.at<double>(0, 0) = s.aspectRatio;
    }
    return m;
}

// One pinhole solve under `flags`, from scratch unless they ask to start from
// the matrix and coefficients in io_result; the views' poses and each
// parameter's deviation go to io_result. Returns the RMS.
double SolvePinhole(const IntrinsicSolveInput& input, const std::vector<std::vector<cv::Point3f>>& objectPoints,
                    int32_t flags, const cv::TermCriteria& criteria, IntrinsicSolveResult* io_result) {
    if ((flags & cv::CALIB_USE_INTRINSIC_GUESS) == 0) {
        io_result->cameraMatrix = input.startMatrix.clone();
        io_result->distCoeffs = cv::Mat::zeros(8, 1, CV_64F);
    }
    io_result->rotations.clear();
    io_result->translations.clear();
    cv::Mat extrinsicDeviations;
    cv::Mat viewErrors;
    // The extended form also gives each parameter's standard deviation.
    return cv::calibrateCamera(objectPoints, input.views, input.imageSize, io_result->cameraMatrix,
                               io_result->distCoeffs, io_result->rotations, io_result->translations,
                               /*stdDeviationsIntrinsics=*/io_result->deviations,
                               /*stdDeviationsExtrinsics=*/extrinsicDeviations, /*perViewErrors=*/viewErrors, flags,
                               criteria);
}

// One fisheye solve under `flags` (its own flag word), from scratch unless
// they ask to start from the matrix and coefficients in io_result. Returns the RMS.
double SolveFisheye(const IntrinsicSolveInput& input, const std::vector<std::vector<cv::Point3f>>& objectPoints,
                    int32_t flags, IntrinsicSolveResult* io_result) {
    if ((flags & cv::fisheye::CALIB_USE_INTRINSIC_GUESS) == 0) {
        io_result->cameraMatrix = input.startMatrix.clone();
        io_result->distCoeffs = cv::Mat::zeros(4, 1, CV_64F);
    }
    io_result->rotations.clear();
    io_result->translations.clear();
    return cv::fisheye::calibrate(objectPoints, input.views, input.imageSize, io_result->cameraMatrix,
                                  io_result->distCoeffs, io_result->rotations, io_result->translations, flags,
                                  cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 100, DBL_EPSILON));
}

// The covariance of the solve in io_result and each parameter's standard
// deviation from it; both empty when it cannot be worked out.
void TakeCovariance(const IntrinsicSolveInput& input, const std::vector<std::vector<cv::Point3f>>& objectPoints,
                    IntrinsicSolveResult* io_result) {
    if (!LensCovariance(input.fisheye, objectPoints, input.views, io_result->rotations, io_result->translations,
                        io_result->cameraMatrix, io_result->distCoeffs, io_result->solvedFlags,
                        &io_result->covariance)) {
        io_result->covariance.release();
        io_result->deviations.release();
        return;
    }
    cv::Mat variances = io_result->covariance.diag().clone();
    cv::sqrt(cv::max(variances, 0.0), io_result->deviations);
}

// The RMS over all points of the views less the board projected through
// the lens and each view's pose, pixels.
double ReprojectionRms(bool fisheye, const std::vector<std::vector<cv::Point3f>>& objectPoints,
                       const std::vector<std::vector<cv::Point2f>>& views, const IntrinsicSolveResult& solve) {
    double squared = 0.0;
    size_t points = 0;
    std::vector<cv::Point2f> projected;
    for (size_t i = 0; i < views.size() && i < solve.rotations.size() && i < solve.translations.size(); ++i) {
        if (fisheye) {
            cv::fisheye::projectPoints(objectPoints[i], projected, solve.rotations[i], solve.translations[i],
                                       solve.cameraMatrix, solve.distCoeffs);
        } else {
            cv::projectPoints(objectPoints[i], solve.rotations[i], solve.translations[i], solve.cameraMatrix,
                              solve.distCoeffs, projected);
        }
        const double e = cv::norm(views[i], projected, cv::NORM_L2);
        squared += e * e;
        points += views[i].size();
    }
    return points == 0 ? 0.0 : std::sqrt(squared / static_cast<double>(points));
}

// The other lens model's reprojection error on the same views, under the
// same settings' fixes; 0 when its solver gives up on them.
double OtherModelRms(const IntrinsicSolveInput& input, const std::vector<std::vector<cv::Point3f>>& objectPoints) {
    IntrinsicSolveInput other = input;
    other.fisheye = !input.fisheye;
    other.flags = input.otherFlags;
    IntrinsicSolveResult solve;
    try {
        if (other.fisheye) {
            SolveFisheye(other, objectPoints, other.flags, &solve);
        } else {
            SolvePinhole(other, objectPoints, other.flags, kFromScratch, &solve);
        }
    } catch (const cv::Exception&) {
        return 0.0;  // no comparison: the chosen model stands on its own evidence
    }
    const double rms = ReprojectionRms(other.fisheye, objectPoints, input.views, solve);
    return std::isfinite(rms) ? rms : 0.0;
}

}  // namespace

bool ThirdRadialTermUnsupported(int32_t flags, const cv::Mat& distCoeffs, const cv::Mat& deviations) {
    constexpr int kK3 = 4;                                      // in the coefficients: k1, k2, p1, p2, k3
    constexpr int kK3Deviation = kIntrinsicParameterCount - 1;  // in the deviations: fx, fy, cx, cy, then those
    if ((flags & (cv::CALIB_FIX_K3 | cv::CALIB_RATIONAL_MODEL)) != 0 || distCoeffs.total() <= kK3 ||
        deviations.total() <= static_cast<size_t>(kK3Deviation)) {
        return false;
    }
    const double k3 = distCoeffs.at<double>(kK3);
    const double sd = deviations.at<double>(kK3Deviation);
    return std::isfinite(k3) && std::isfinite(sd) && std::abs(k3) <= kInterval95 * sd;
}

bool FourthFisheyeTermUnsupported(int32_t flags, const cv::Mat& distCoeffs, const cv::Mat& deviations) {
    constexpr int kK4 = 3;             // in the coefficients: k1, k2, k3, k4
    constexpr int kK4Deviation = kD3;  // in the deviations: fx, fy, cx, cy, then those
    if ((flags & cv::fisheye::CALIB_FIX_K4) != 0 || distCoeffs.total() <= kK4 ||
        deviations.total() <= static_cast<size_t>(kK4Deviation)) {
        return false;
    }
    const double k4 = distCoeffs.at<double>(kK4);
    const double sd = deviations.at<double>(kK4Deviation);
    return std::isfinite(k4) && std::isfinite(sd) && std::abs(k4) <= kInterval95 * sd;
}

void BuildGuideRectangles(int32_t imageWidth, int32_t imageHeight, int32_t boardWidth, int32_t boardHeight,
                          std::vector<cv::Point2f>* out_topLeft, std::vector<cv::Point2f>* out_bottomRight) {
    const float w = static_cast<float>(imageWidth);
    const float h = static_cast<float>(imageHeight);
    const float unit = std::min(w, h) / 30.0f;
    const float bw = static_cast<float>(boardWidth) * unit;
    const float bh = static_cast<float>(boardHeight) * unit;
    out_topLeft->clear();
    out_bottomRight->clear();
    auto add = [&](cv::Point2f centre, float scale) {
        const cv::Point2f half(scale * bw, scale * bh);
        out_topLeft->push_back(centre - half);
        out_bottomRight->push_back(centre + half);
    };
    // Nine places at two sizes, then the middle at two larger sizes.
    for (float scale : {0.5f, 0.8f}) {
        for (int j = 1; j <= 3; ++j) {
            for (int k = 1; k <= 3; ++k) {
                add({static_cast<float>(j) * w / 4.0f, static_cast<float>(k) * h / 4.0f}, scale);
            }
        }
    }
    add({w / 2.0f, h / 2.0f}, 1.1f);
    add({w / 2.0f, h / 2.0f}, 1.4f);
}

std::vector<cv::Point3f> BoardObjectPoints(const CalibrationSettings& settings) {
    std::vector<cv::Point3f> points;
    const float s = settings.squareSize;
    for (int i = 0; i < settings.boardHeight; ++i) {
        for (int j = 0; j < settings.boardWidth; ++j) {
            const int column = settings.pattern == AsymmetricCirclesGrid ? 2 * j + i % 2 : j;
            points.emplace_back(static_cast<float>(column) * s, static_cast<float>(i) * s, 0.0f);
        }
    }
    return points;
}

IntrinsicCalibration::IntrinsicCalibration(std::unique_ptr<BoardSearch> search, SolvePlace solvePlace)
    : search_(search ? std::move(search) : std::make_unique<ThreadedBoardSearch>()), solvePlace_(solvePlace) {}

IntrinsicCalibration::~IntrinsicCalibration() { WaitForSolve(); }

bool IntrinsicCalibration::EnterIntrinsics(const std::string& sceneFilePath, int32_t selectedCamera,
                                           const CameraIntrinsics& camera) {
    // A solve of the last run's views has nothing more to say: it ends unheard.
    WaitForSolve();
    solving_ = {};
    CalibrationSettings settings = settings_;
    std::string problem;
    if (!LoadCalibrationSettings(sceneFilePath, &settings, &problem)) {
        problem_ = problem;
        return false;
    }
    const bool entered = EnterIntrinsics(settings, selectedCamera, camera);
    // Named with the file it came from.
    problem_ = problem;
    return entered;
}

bool IntrinsicCalibration::EnterIntrinsics(const CalibrationSettings& settings, int32_t selectedCamera,
                                           const CameraIntrinsics& camera) {
    WaitForSolve();
    solving_ = {};
    settings_ = settings;
    problem_ = settings_.valid ? std::string() : settings_.problem;
    if (!settings_.valid) {
        std::cout << "Invalid input detected. Application stopping. " << std::endl;
        return false;
    }
    settings_.state = Detection;
    settings_.cameraId = selectedCamera;
    capturePending_ = false;
    sampleIndex_ = 0;
    imagePoints_.clear();
    viewFrames_.clear();
    viewRectangles_.clear();
    retakeView_ = kNoRetake;
    quality_ = IntrinsicQuality();
    extraView_ = -1;
    nextExtraView_ = 0;
    extraViewsTaken_ = 0;
    skipped_.clear();
    makeUpRectangle_ = -1;
    missReasonTime_ = -1.0;
    guided_ = false;
    stillness_.Reset();
    BuildGuideRectangles(camera.imageWidth, camera.imageHeight, settings_.boardWidth, settings_.boardHeight,
                         &targetPoints_, &targetBottomRight_);
    ++entryCount_;
    // Size the search's buffers for the largest guide now, not on the first frames.
    cv::Size largest;
    for (size_t i = 0; i < targetPoints_.size(); ++i) {
        const cv::Point2f span = targetBottomRight_[i] - targetPoints_[i];
        largest.width = std::max(largest.width, std::min(camera.imageWidth, cvRound(std::abs(span.x)) + 1));
        largest.height = std::max(largest.height, std::min(camera.imageHeight, cvRound(std::abs(span.y)) + 1));
    }
    if (largest.area() > 0) {
        search_->Warm(largest, settings_.pattern, cv::Size(settings_.boardWidth, settings_.boardHeight));
    }
    return true;
}

void IntrinsicCalibration::AcceptKnownIntrinsics() {
    settings_.state = Calibrated;
    settings_.calibrated = true;
    sampleIndex_ = kIntrinsicSampleCount;
    capturePending_ = false;
}

void IntrinsicCalibration::StartSampling(bool deviceSetUp) {
    if (deviceSetUp) {
        settings_.state = Capturing;
        guided_ = true;
    }
}

void IntrinsicCalibration::PreviousPoint(bool deviceSetUp) {
    if (deviceSetUp && sampleIndex_ > 0) {
        --sampleIndex_;
    }
}

void IntrinsicCalibration::NextPoint(bool deviceSetUp) {
    if (deviceSetUp && sampleIndex_ < kIntrinsicSampleCount) {
        capturePending_ = true;
    }
}

bool IntrinsicCalibration::RetakeView(size_t view) {
    if (Solving() || view >= imagePoints_.size() || view >= viewRectangles_.size()) {
        return false;
    }
    if (viewRectangles_[view] < 0) {
        // A view beyond the guides: its outline again, planned for the camera as calibrated now.
        const int32_t plan = -1 - viewRectangles_[view];
        if (settings_.state != Calibrated || !PlanExtraView(plan, calibrated_, settings_, &extraRequest_)) {
            return false;
        }
        extraView_ = plan;
        makeUpRectangle_ = -1;
        retakeView_ = view;
        return true;
    }
    extraView_ = -1;
    makeUpRectangle_ = -1;
    retakeView_ = view;
    sampleIndex_ = viewRectangles_[view];
    capturePending_ = false;
    guided_ = true;
    settings_.state = Capturing;
    return true;
}

bool IntrinsicCalibration::DropView(size_t view, CameraIntrinsics* io_camera) {
    if (Solving() || view >= imagePoints_.size() || imagePoints_.size() <= kMinimumViews) {
        return false;
    }
    imagePoints_.erase(imagePoints_.begin() + static_cast<std::ptrdiff_t>(view));
    if (view < viewFrames_.size()) {
        viewFrames_.erase(viewFrames_.begin() + static_cast<std::ptrdiff_t>(view));
    }
    if (view < viewRectangles_.size()) {
        viewRectangles_.erase(viewRectangles_.begin() + static_cast<std::ptrdiff_t>(view));
    }
    retakeView_ = kNoRetake;
    IntrinsicsStepReport report;
    FinishSampling(io_camera, &report);
    return Solving() || report.calibrationSucceeded;
}

cv::Rect IntrinsicCalibration::SearchRegion(const cv::Mat& frame) const {
    const cv::Rect whole(0, 0, frame.cols, frame.rows);
    if (sampleIndex_ >= kIntrinsicSampleCount || sampleIndex_ >= static_cast<int32_t>(targetPoints_.size())) {
        // Every rectangle is sampled: nothing to search. A search of the whole
        // frame here would only keep the search busy, on a grainy frame for
        // minutes, while the views after the guides wait for its results.
        return {};
    }
    const cv::Point a = RoundPoint(targetPoints_[static_cast<size_t>(sampleIndex_)]);
    const cv::Point b = RoundPoint(targetBottomRight_[static_cast<size_t>(sampleIndex_)]);
    const cv::Rect rect(std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y));
    // A guide laid out for another image size must not reach outside the frame.
    return rect & whole;
}

uint64_t IntrinsicCalibration::SearchKey() const {
    const uint32_t target =
        extraView_ >= 0 && settings_.state == Calibrated
            ? (1u << 30) | (static_cast<uint32_t>(nextExtraView_) << 8) | static_cast<uint32_t>(extraView_)
            : static_cast<uint32_t>(sampleIndex_);
    return (entryCount_ << 32) | (static_cast<uint64_t>(guided_) << 31) | target;
}

IntrinsicsStepReport IntrinsicCalibration::IntrinsicsStep(const cv::Mat& cameraFrame,
                                                          const IntrinsicsFrameContext& context,
                                                          CameraIntrinsics* io_camera) {
    IntrinsicsStepReport report;
    guidance_ = Guidance{};
    guidance_.mirrored = context.mirroredDisplay;
    if (solving_.valid()) {
        // The frame is shown as it comes while the views are being solved.
        report = CollectSolve(io_camera);
        if (!report.calibrationRan) {
            return report;
        }
    }
    if (cameraFrame.empty()) {
        return report;
    }
    stepFrame_ = cameraFrame;
    if (settings_.flipVertical) {
        cv::flip(cameraFrame, turned_, 0);
    }
    const cv::Mat& frame = settings_.flipVertical ? turned_ : cameraFrame;
    const cv::Rect region = guided_ ? SearchRegion(frame) : cv::Rect(0, 0, frame.cols, frame.rows);
    const cv::Size boardSize(settings_.boardWidth, settings_.boardHeight);

    // A result for an earlier guide rectangle says nothing about this one.
    stepTime_ = context.frameTime;
    if (latestKey_ != SearchKey()) {
        latestKey_ = SearchKey();
        latestFound_ = false;
        latestAccepted_ = false;
        cornerBuffer_.clear();
        stillness_.Reset();
        boardSeenTime_ = context.frameTime;  // each rectangle gets its own time to find the board
    }
    bool fresh = false;
    if (settings_.state == Capturing && !region.empty()) {
        // The search copies the region into a buffer of its own.
        search_->Submit({frame(region), settings_.pattern, boardSize, SearchKey(), context.frameTime});
        fresh = ConsumeSearchResult(region);
    }
    if (latestFound_) {
        boardSeenTime_ = context.frameTime;
    }
    if (SkipOffered() && !region.empty() && context.frameTime - missReasonTime_ >= 1.0) {
        // Why the search finds nothing here, worked out again once a second.
        missReason_ = ClassifyBoardMiss(frame(region));
        missReasonTime_ = context.frameTime;
    }
    bool found = settings_.state == Capturing && latestFound_;

    bool skipDetection = false;
    const ControllerButtons& buttons = context.buttons;
    if (buttons.rightConnected) {
        if (buttons.Clicked(ButtonA) && found) {
            capturePending_ = true;
        }
        if (buttons.Clicked(ButtonB) && sampleIndex_ > 0) {
            --sampleIndex_;
            found = false;
        }
    }
    if (buttons.leftConnected) {
        if (buttons.Clicked(ButtonX) && found) {
            capturePending_ = true;
        }
        if (buttons.Clicked(ButtonY) && sampleIndex_ > 0) {
            --sampleIndex_;
            stillness_.Reset();
            skipDetection = true;
        }
    }

    if (!skipDetection) {
        if (found) {
            const bool accepted = latestAccepted_;
            // Decided on a new result only: the sample is that result's points.
            if (fresh && accepted && stillness_.Still()) {
                capturePending_ = true;
            }
            if (settings_.state == Capturing && capturePending_ && sampleIndex_ < kIntrinsicSampleCount) {
                report.sampleTaken = TakeSample(context.deviceSetUp);
            }
            guidance_.corners = accepted;
            guidance_.cornersAccepted = true;
        }
    }

    if (settings_.state == Capturing) {
        if (sampleIndex_ < kIntrinsicSampleCount) {
            guidance_.overlay = Guidance::Overlay::kGuide;
            return report;
        }
        if (report.sampleTaken) {
            // The last sample's frame shows its flash at once; the calibration,
            // which takes a while, waits for the next frame.
            return report;
        }
        FinishSampling(io_camera, &report);
        if (!report.calibrationSucceeded) {
            return report;
        }
    }
    if (settings_.state == Calibrated && extraView_ >= 0) {
        // The outline is drawn over the camera's own image, as the search sees it.
        ExtraViewStep(frame, context, io_camera, &report);
        return report;
    }
    if (settings_.state == Calibrated && settings_.showUndistorted) {
        // The tables are built once per calibration (and shown size).
        if (settings_.undistortMapsStale) {
            settings_.undistortMapsStale = false;
            undistortCamera_ = *io_camera;
            ++undistortGeneration_;
        }
        guidance_.overlay = Guidance::Overlay::kUndistorted;
    }
    return report;
}

void IntrinsicCalibration::ExtraViewStep(const cv::Mat& frame, const IntrinsicsFrameContext& context,
                                         CameraIntrinsics* io_camera, IntrinsicsStepReport* io_report) {
    const cv::Size boardSize(settings_.boardWidth, settings_.boardHeight);
    const cv::Rect whole(0, 0, frame.cols, frame.rows);
    cv::Rect region = cv::boundingRect(extraRequest_.outline);
    // Room for a board held a little off the outline, and for its outer squares.
    const int grow = std::max(region.width, region.height) / 5;
    region = cv::Rect(region.x - grow, region.y - grow, region.width + 2 * grow, region.height + 2 * grow) & whole;
    if (region.empty()) {
        return;
    }
    search_->Submit({frame(region), settings_.pattern, boardSize, SearchKey(), context.frameTime});
    BoardSearchResult result;
    if (search_->TakeResult(&result) && result.key == SearchKey()) {
        NoteSearchFailure(result);
        cornerBuffer_ = std::move(result.corners);
        const cv::Point2f offset(static_cast<float>(region.x), static_cast<float>(region.y));
        for (cv::Point2f& p : cornerBuffer_) {
            p += offset;
        }
        latestFound_ = result.found;
        latestAccepted_ = result.found && MatchesOutline(cornerBuffer_, boardSize, extraRequest_.outline);
        if (!latestAccepted_) {
            stillness_.Reset();
        } else {
            stillness_.Observe(result.frameTime, cornerBuffer_);
            if (stillness_.Still()) {
                KeepViewFrame(retakeView_ < imagePoints_.size() ? retakeView_ : imagePoints_.size());
                if (retakeView_ < imagePoints_.size()) {
                    imagePoints_[retakeView_] = stillness_.MeanPoints();
                } else {
                    imagePoints_.push_back(stillness_.MeanPoints());
                    // A view that makes up a skipped rectangle counts as taken in it.
                    viewRectangles_.push_back(makeUpRectangle_ >= 0 ? makeUpRectangle_ : -1 - extraView_);
                    ++extraViewsTaken_;
                    if (makeUpRectangle_ < 0) {
                        ++nextExtraView_;
                    }
                }
                stillness_.Reset();
                guidance_.flash = context.deviceSetUp;
                io_report->sampleTaken = true;
                FinishSampling(io_camera, io_report);
                return;
            }
        }
    }
    guidance_.corners = latestFound_ && !cornerBuffer_.empty();
    guidance_.cornersAccepted = latestAccepted_;
    guidance_.overlay = Guidance::Overlay::kExtraView;
}

void IntrinsicCalibration::PlanNextExtraView(const CameraIntrinsics& camera) {
    extraView_ = -1;
    makeUpRectangle_ = -1;
    if (!quality_.valid) {
        return;
    }
    // A skipped rectangle first: a view where it was.
    for (int32_t rectangle : UncoveredRectangles()) {
        if (PlanRectangleView(GuideRectangle(rectangle), camera, settings_, &extraRequest_)) {
            makeUpRectangle_ = rectangle;
            extraView_ = kMakeUpViewBase + rectangle;
            return;
        }
    }
    // More views do not help a lens model that does not fit.
    if (!quality_.hasDeviations || !quality_.ModelFits() || quality_.WellKnown()) {
        return;
    }
    // Round the plan list again while the views still leave too much unknown:
    // a pose asked for twice halves its share of the noise.
    const int32_t plans = ExtraViewPlanCount(camera);
    for (; nextExtraView_ < MaxExtraViews(camera); ++nextExtraView_) {
        if (PlanExtraView(nextExtraView_ % plans, camera, settings_, &extraRequest_)) {
            extraView_ = nextExtraView_ % plans;
            return;
        }
    }
}

std::vector<int32_t> IntrinsicCalibration::UncoveredRectangles() const {
    std::vector<int32_t> uncovered;
    for (int32_t rectangle : skipped_) {
        if (std::find(viewRectangles_.begin(), viewRectangles_.end(), rectangle) == viewRectangles_.end()) {
            uncovered.push_back(rectangle);
        }
    }
    return uncovered;
}

bool IntrinsicCalibration::SkipRectangle() {
    if (!SkipOffered()) {
        return false;
    }
    capturePending_ = false;
    stillness_.Reset();
    boardSeenTime_ = stepTime_;  // the next rectangle gets its own ten seconds
    if (retakeView_ < imagePoints_.size()) {
        // A re-take that cannot be had: the view stays as it was.
        retakeView_ = kNoRetake;
        sampleIndex_ = kIntrinsicSampleCount;
        return true;
    }
    skipped_.push_back(sampleIndex_);
    ++sampleIndex_;
    return true;
}

void IntrinsicCalibration::NoteSearchFailure(const BoardSearchResult& result) {
    if (!result.failure.empty()) {
        problem_ = "The board search failed: " + result.failure;
    }
}

bool IntrinsicCalibration::ConsumeSearchResult(const cv::Rect& region) {
    BoardSearchResult result;
    if (!search_->TakeResult(&result) || result.key != SearchKey()) {
        return false;
    }
    NoteSearchFailure(result);
    latestFound_ = result.found;
    cornerBuffer_ = std::move(result.corners);
    if (!latestFound_) {
        cornerBuffer_.clear();
        latestAccepted_ = false;
        stillness_.Reset();
        return true;
    }
    if (guided_) {
        // The search saw only the rectangle: move its points into frame pixels,
        // by the rectangle's unrounded corner.
        const cv::Point2f offset = targetPoints_[static_cast<size_t>(sampleIndex_)];
        for (cv::Point2f& p : cornerBuffer_) {
            p += offset;
        }
    }
    latestAccepted_ = !guided_ || FillsRegion(cornerBuffer_, region, settings_);
    if (latestAccepted_) {
        stillness_.Observe(result.frameTime, cornerBuffer_);
    } else {
        stillness_.Reset();  // a board that no longer fills the guide has moved
    }
    return true;
}

void IntrinsicCalibration::KeepViewFrame(size_t view) {
    // A copy: the camera source fills its frame again on the next read.
    if (viewFrames_.size() <= view) {
        viewFrames_.resize(view + 1);
    }
    // A new picture, never written into: a session being written may hold the old one.
    viewFrames_[view] = stepFrame_.clone();
}

bool IntrinsicCalibration::TakeSample(bool deviceSetUp) {
    // A board held still gives the mean of its still run; a button pressed
    // while it moves gives the newest search result.
    std::vector<cv::Point2f> sample = stillness_.Still() ? stillness_.MeanPoints() : cornerBuffer_;
    KeepViewFrame(retakeView_ < imagePoints_.size() ? retakeView_ : imagePoints_.size());
    if (retakeView_ < imagePoints_.size()) {
        // A re-take replaces its view; the calibration then re-runs at once.
        imagePoints_[retakeView_] = std::move(sample);
        retakeView_ = kNoRetake;
        sampleIndex_ = kIntrinsicSampleCount;
    } else {
        imagePoints_.push_back(std::move(sample));
        viewRectangles_.push_back(sampleIndex_);
        ++sampleIndex_;
    }
    // The negative flash tells the user the sample was taken.
    guidance_.flash = deviceSetUp;
    capturePending_ = false;
    stillness_.Reset();
    return true;
}

void IntrinsicCalibration::FinishSampling(CameraIntrinsics* io_camera, IntrinsicsStepReport* io_report) {
    guided_ = false;
    retakeView_ = kNoRetake;
    if (solvePlace_ == SolvePlace::kWorker) {
        // Seconds of solving would stop the caller's thread: the views are
        // handed over as a copy, and a later step collects the result.
        solveViews_ = imagePoints_.size();
        solveBegin_ = std::chrono::steady_clock::now();
        solving_ = std::async(std::launch::async, &SolveIntrinsics, MakeSolveInput(*io_camera));
        return;
    }
    CompleteSampling(SolveIntrinsics(MakeSolveInput(*io_camera)), io_camera, io_report);
}

IntrinsicsStepReport IntrinsicCalibration::CollectSolve(CameraIntrinsics* io_camera) {
    IntrinsicsStepReport report;
    if (!solving_.valid() || solving_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        return report;
    }
    CompleteSampling(solving_.get(), io_camera, &report);
    return report;
}

void IntrinsicCalibration::WaitForSolve() const {
    if (solving_.valid()) {
        solving_.wait();
    }
}

double IntrinsicCalibration::SolvingFor() const {
    if (!solving_.valid()) {
        return 0.0;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - solveBegin_).count();
}

void IntrinsicCalibration::CompleteSampling(const IntrinsicSolveResult& result, CameraIntrinsics* io_camera,
                                            IntrinsicsStepReport* io_report) {
    const bool ok = ApplySolve(result, io_camera);
    std::cout << (ok ? "Calibration succeeded" : "Calibration failed")
              << ". avg re projection error = " << settings_.averageError << std::endl;
    io_report->calibrationRan = true;
    io_report->calibrationSucceeded = ok;
    if (!ok) {
        settings_.state = Detection;
        settings_.calibrated = false;
        return;
    }
    io_camera->UpdateTangentsFromMatrix();
    calibrated_ = *io_camera;
    ++calibrations_;
    settings_.state = Calibrated;
    settings_.calibrated = true;
    settings_.undistortMapsStale = true;
    PlanNextExtraView(*io_camera);
    quality_.moreViewsWanted = extraView_ >= 0;
    quality_.extraViews = extraViewsTaken_;
}

IntrinsicSolveInput IntrinsicCalibration::MakeSolveInput(const CameraIntrinsics& camera) const {
    IntrinsicSolveInput input;
    input.views = imagePoints_;
    input.board = BoardObjectPoints(settings_);
    input.imageSize = cv::Size(camera.imageWidth, camera.imageHeight);
    input.flags = settings_.calibrationFlags;
    input.fisheye = settings_.useFisheye;
    input.startMatrix = StartMatrix(settings_);
    input.otherFlags = LensModelFlags(settings_, !settings_.useFisheye);
    return input;
}

bool IntrinsicCalibration::RunCalibration(CameraIntrinsics* io_camera) {
    return ApplySolve(SolveIntrinsics(MakeSolveInput(*io_camera)), io_camera);
}

IntrinsicSolveResult SolveIntrinsics(const IntrinsicSolveInput& input) {
    IntrinsicSolveResult result;
    const std::vector<std::vector<cv::Point3f>> objectPoints(input.views.size(), input.board);
    cv::Mat& cameraMatrix = result.cameraMatrix;
    cv::Mat& distCoeffs = result.distCoeffs;
    result.solvedFlags = input.flags;
    try {
        if (input.fisheye) {
            result.rms = SolveFisheye(input, objectPoints, input.flags, &result);
            TakeCovariance(input, objectPoints, &result);
            if (FourthFisheyeTermUnsupported(input.flags, distCoeffs, result.deviations)) {
                // As k3 of the pinhole model below: a k4 the views cannot
                // tell from 0 only adds its noise at the image's rim.
                distCoeffs.at<double>(3) = 0.0;
                result.solvedFlags |= cv::fisheye::CALIB_FIX_K4 | cv::fisheye::CALIB_USE_INTRINSIC_GUESS;
                result.rms = SolveFisheye(input, objectPoints, result.solvedFlags, &result);
                TakeCovariance(input, objectPoints, &result);
            }
        } else {
            result.rms = SolvePinhole(input, objectPoints, input.flags, kFromScratch, &result);
            if (ThirdRadialTermUnsupported(input.flags, distCoeffs, result.deviations)) {
                // The samples cannot tell k3 from 0 (it mostly bends the far
                // corners, which the guides do not reach): solving for it only
                // adds its noise to every pixel's viewing direction there.
                // Started from the first solve with k3 at 0: it is near already.
                distCoeffs.at<double>(4) = 0.0;
                result.solvedFlags |= cv::CALIB_FIX_K3 | cv::CALIB_USE_INTRINSIC_GUESS;
                result.rms = SolvePinhole(input, objectPoints, result.solvedFlags, kFromNear, &result);
            }
            // The solver's own deviations stay: they are what it reports.
            if (!LensCovariance(false, objectPoints, input.views, result.rotations, result.translations, cameraMatrix,
                                distCoeffs, result.solvedFlags, &result.covariance)) {
                result.covariance.release();
            }
        }
        result.solved = true;
        result.otherModelRms = OtherModelRms(input, objectPoints);
    } catch (const cv::Exception& error) {
        // A degenerate set of samples makes the solvers throw; that is a failed
        // calibration, not the end of the program.
        std::cerr << "Calibration stopped: " << error.what() << std::endl;
        result.solved = false;
        cameraMatrix = input.startMatrix.clone();
        distCoeffs = cv::Mat::zeros(input.fisheye ? 4 : 8, 1, CV_64F);
        result.covariance.release();
    }
    std::cout << "Re-projection error reported by calibrateCamera: " << result.rms << std::endl;
    if (result.otherModelRms > 0.0) {
        std::cout << "Re-projection error of the " << (input.fisheye ? "pinhole" : "fisheye")
                  << " model on the same views: " << result.otherModelRms << std::endl;
    }
    if (!input.fisheye && distCoeffs.rows < 8) {
        // Without the rational model the solver hands back five coefficients;
        // the rest of the tool keeps eight (the last three 0).
        cv::Mat padded = cv::Mat::zeros(8, 1, CV_64F);
        distCoeffs.reshape(1, distCoeffs.rows * distCoeffs.cols)
            .copyTo(padded.rowRange(0, distCoeffs.rows * distCoeffs.cols));
        distCoeffs = padded;
    }
    return result;
}

bool IntrinsicCalibration::ApplySolve(const IntrinsicSolveResult& result, CameraIntrinsics* io_camera) {
    settings_.rotationVectors = result.rotations;
    settings_.translationVectors = result.translations;
    covariance_ = result.covariance;
    io_camera->cameraMatrix = result.cameraMatrix;
    io_camera->distCoeffs = result.distCoeffs;
    io_camera->fisheye = settings_.useFisheye;
    const bool ok = result.solved && cv::checkRange(result.cameraMatrix) && cv::checkRange(result.distCoeffs);
    settings_.averageError = result.solved ? ComputeReprojectionErrors(*io_camera) : 0.0;
    UpdateQuality(*io_camera, ok, result);
    return ok;
}

void IntrinsicCalibration::UpdateQuality(const CameraIntrinsics& camera, bool ok, const IntrinsicSolveResult& result) {
    const cv::Mat& deviations = result.deviations;
    quality_ = IntrinsicQuality();
    quality_.valid = ok;
    quality_.fisheye = camera.fisheye;
    quality_.imageWidth = camera.imageWidth;
    quality_.rms = settings_.averageError;
    quality_.otherModelRms = result.otherModelRms;
    quality_.skippedRectangles = static_cast<int32_t>(skipped_.size());
    quality_.uncoveredRectangles = static_cast<int32_t>(UncoveredRectangles().size());
    if (!ok) {
        return;
    }
    // Why a value is not estimated: the settings fix it, or the views could
    // not tell it from 0 and the solve dropped it.
    bool fixedBySettings[kIntrinsicParameterCount] = {};
    bool fixedInSolve[kIntrinsicParameterCount] = {};
    if (FixedLensParameters(camera.fisheye, settings_.calibrationFlags, fixedBySettings) &&
        FixedLensParameters(camera.fisheye, result.solvedFlags, fixedInSolve)) {
        for (int p = 0; p < kIntrinsicParameterCount; ++p) {
            quality_.states[p] = fixedBySettings[p] ? ParameterState::kFixedInSettings
                                 : fixedInSolve[p]  ? ParameterState::kDropped
                                                    : ParameterState::kEstimated;
        }
    }
    if (camera.fisheye) {
        quality_.states[kD4] = ParameterState::kNotInModel;
    }
    const cv::Matx33d k = camera.cameraMatrix;
    quality_.values[kFx] = k(0, 0);
    quality_.values[kFy] = k(1, 1);
    quality_.values[kCx] = k(0, 2);
    quality_.values[kCy] = k(1, 2);
    for (int i = 0; i < 5 && i < static_cast<int>(camera.distCoeffs.total()); ++i) {
        quality_.values[kD0 + i] = camera.distCoeffs.at<double>(i);
    }
    // The solver's order: fx, fy, cx, cy, then the distortion coefficients.
    if (!deviations.empty() && deviations.total() >= kIntrinsicParameterCount && cv::checkRange(deviations)) {
        quality_.hasDeviations = true;
        for (int i = 0; i < kIntrinsicParameterCount; ++i) {
            quality_.deviations[i] = deviations.at<double>(i);
        }
    }
    quality_.viewErrors.assign(settings_.perViewErrors.begin(), settings_.perViewErrors.end());
    quality_.viewRectangles = viewRectangles_;
    quality_.viewRectangles.resize(quality_.viewErrors.size(), -1);
    for (int32_t& rectangle : quality_.viewRectangles) {
        rectangle = std::max(rectangle, -1);  // the views beyond the guides
    }
    quality_.flagged = FlagOutlierViews(quality_.viewErrors);
    if (!covariance_.empty()) {
        const DirectionSpread spread = ViewingDirectionSpread(camera.fisheye, covariance_, camera.cameraMatrix,
                                                              camera.distCoeffs,
                                                              cv::Size(camera.imageWidth, camera.imageHeight));
        quality_.viewingDirectionDeviation = spread.rms;
        quality_.viewingDirectionWorst = spread.worst;
        // A hundredth of a pixel: the inverse's own convergence is far finer.
        quality_.holdsOverImage = spread.roundTrip <= 0.01;
        quality_.hasViewingDirection = std::isfinite(spread.rms) && std::isfinite(spread.worst) && spread.rms > 0.0;
    }
    // Whether the lens model explains the samples at all.
    const std::vector<cv::Point3f> board = BoardObjectPoints(settings_);
    std::vector<std::vector<cv::Point2f>> residuals;
    std::vector<cv::Point2f> projected;
    for (size_t i = 0; i < imagePoints_.size() && i < settings_.rotationVectors.size() &&
                       i < settings_.translationVectors.size();
         ++i) {
        if (camera.fisheye) {
            cv::fisheye::projectPoints(board, projected, settings_.rotationVectors[i], settings_.translationVectors[i],
                                       camera.cameraMatrix, camera.distCoeffs);
        } else {
            cv::projectPoints(board, settings_.rotationVectors[i], settings_.translationVectors[i], camera.cameraMatrix,
                              camera.distCoeffs, projected);
        }
        std::vector<cv::Point2f> residual(projected.size());
        for (size_t j = 0; j < projected.size() && j < imagePoints_[i].size(); ++j) {
            residual[j] = imagePoints_[i][j] - projected[j];
        }
        residuals.push_back(std::move(residual));
    }
    quality_.residualPattern = ResidualPattern(residuals, cv::Size(settings_.boardWidth, settings_.boardHeight));
}

double IntrinsicCalibration::ComputeReprojectionErrors(const CameraIntrinsics& camera) {
    const std::vector<cv::Point3f> board = BoardObjectPoints(settings_);
    const size_t views =
        std::min({imagePoints_.size(), settings_.rotationVectors.size(), settings_.translationVectors.size()});
    settings_.perViewErrors.assign(views, 0.0f);
    double totalSquared = 0.0;
    size_t totalPoints = 0;
    std::vector<cv::Point2f> projected;
    for (size_t i = 0; i < views; ++i) {
        if (camera.fisheye) {
            cv::fisheye::projectPoints(board, projected, settings_.rotationVectors[i], settings_.translationVectors[i],
                                       camera.cameraMatrix, camera.distCoeffs);
        } else {
            cv::projectPoints(board, settings_.rotationVectors[i], settings_.translationVectors[i], camera.cameraMatrix,
                              camera.distCoeffs, projected);
        }
        const double e = cv::norm(imagePoints_[i], projected, cv::NORM_L2);
        const size_t n = board.size();
        settings_.perViewErrors[i] = static_cast<float>(std::sqrt(e * e / static_cast<double>(n)));
        totalSquared += e * e;
        totalPoints += n;
    }
    return totalPoints == 0 ? 0.0 : std::sqrt(totalSquared / static_cast<double>(totalPoints));
}

}  // namespace KST::Calibration
