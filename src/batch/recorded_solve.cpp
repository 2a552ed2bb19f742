/*
 * Calibrates from views that were already found, then drops the flagged views and calibrates
 * again. SolveRecordedViews sets the image size, enters the settings into an IntrinsicCalibration
 * with an inline board search, and runs one calibration. Then, for up to outlierRounds rounds, it
 * keeps the views the engine's quality did not flag and solves again, starting from the previous
 * camera. The returned quality and views are those of the last run.
 */
#include "batch/recorded_solve.h"

#include <memory>

#include "calibration/intrinsic_calibration.h"

namespace KST::Batch {
namespace {

// The engine's views that its last calibration did not flag.
std::vector<std::vector<cv::Point2f>> KeptViews(const Calibration::IntrinsicCalibration& engine) {
    const std::vector<bool>& flagged = engine.Quality().flagged;
    std::vector<std::vector<cv::Point2f>> kept;
    for (size_t i = 0; i < engine.Views().size(); ++i) {
        // A view past the end of the flag list counts as unflagged, so it is kept.
        if (i >= flagged.size() || !flagged[i]) {
            kept.push_back(engine.Views()[i]);
        }
    }
    return kept;
}

}  // namespace

bool SolveRecordedViews(const Calibration::CalibrationSettings& settings, cv::Size imageSize,
                        std::vector<std::vector<cv::Point2f>> views, RecordedSolve* out_solve,
                        int32_t outlierRounds) {
    // Fewer than kMinimumViews (4) views fail before the engine is built.
    if (views.size() < kMinimumViews) {
        return false;
    }
    // The views are found already: no search thread.
    Calibration::IntrinsicCalibration engine(std::make_unique<Calibration::InlineBoardSearch>());
    RecordedSolve solve;
    solve.camera.imageWidth = imageSize.width;
    solve.camera.imageHeight = imageSize.height;
    if (!engine.EnterIntrinsics(settings, 0, solve.camera)) {
        return false;
    }
    engine.SetViews(std::move(views));
    if (!engine.RunCalibration(&solve.camera)) {
        return false;
    }
    for (int32_t round = 0; round < outlierRounds; ++round) {
        std::vector<std::vector<cv::Point2f>> kept = KeptViews(engine);
        const size_t dropping = engine.Views().size() - kept.size();
        // Stops when nothing is flagged, or when dropping would leave too few views: with 5 views
        // and 2 flagged, the loop stops rather than solve from 3.
        if (dropping == 0 || kept.size() < kMinimumViews) {
            break;
        }
        // Solves into a copy of the last result and adopts it, together with the count of dropped
        // views, only when the run succeeds.
        Calibration::CameraIntrinsics again = solve.camera;
        engine.SetViews(std::move(kept));
        if (!engine.RunCalibration(&again)) {
            return false;
        }
        solve.camera = again;
        solve.dropped += static_cast<int32_t>(dropping);
    }
    solve.camera.UpdateTangentsFromMatrix();
    solve.quality = engine.Quality();
    solve.views = engine.Views();
    *out_solve = std::move(solve);
    return true;
}

}  // namespace KST::Batch
