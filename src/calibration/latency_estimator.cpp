#include "calibration/latency_estimator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <opencv2/calib3d.hpp>

namespace KST::Calibration {
namespace {

// The coarse search steps through the range at this pace, the fine one around
// the coarse minimum at the finer pace.
constexpr double kCoarseStepMs = 1.0;
constexpr double kFineStepMs = 0.05;
constexpr double kFineHalfWidthMs = 1.5;
// A residual further than this many times the median (and than kInlierFloorPx)
// from the aligned prediction is a tracking glitch, not a timing cue.
constexpr double kInlierFactor = 3.0;
constexpr double kInlierFloorPx = 4.0;
// Minima closer than this to the best one belong to the same valley.
constexpr double kValleyHalfWidthMs = 40.0;
// The uncertainty at which the confidence has fallen to zero.
constexpr double kUnusableUncertaintyMs = 6.0;

struct Observed {
    double time;
    cv::Point2d pixel;
};

Quatf Nlerp(const Quatf& a, Quatf b, float t) {
    if (a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w < 0.0f) {
        b = {-b.x, -b.y, -b.z, -b.w};
    }
    Quatf q{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t};
    const float len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    return len > 0.0f ? Quatf{q.x / len, q.y / len, q.z / len, q.w / len} : a;
}

// The followed point in the camera's OpenCV axes (x right, y down, z forward)
// at time t, interpolated between the neighbouring samples (held at the ends).
cv::Point3d PointInCameraAt(const std::vector<LatencyPoseSample>& poses, double t) {
    auto next = std::lower_bound(poses.begin(), poses.end(), t,
                                 [](const LatencyPoseSample& s, double time) { return s.time < time; });
    LatencyPoseSample at;
    if (next == poses.begin()) {
        at = poses.front();
    } else if (next == poses.end()) {
        at = poses.back();
    } else {
        const LatencyPoseSample& a = *(next - 1);
        const LatencyPoseSample& b = *next;
        const double span = b.time - a.time;
        const float w = span > 0.0 ? static_cast<float>((t - a.time) / span) : 0.0f;
        at.point = a.point + (b.point - a.point) * w;
        at.camera.position = a.camera.position + (b.camera.position - a.camera.position) * w;
        at.camera.orientation = Nlerp(a.camera.orientation, b.camera.orientation, w);
    }
    const Vector3f local = Transform(Inverse(at.camera), at.point);
    return {local.x, -local.y, -local.z};
}

class Aligner {
  public:
    Aligner(const std::vector<LatencyPoseSample>& poses, const CameraIntrinsics& camera)
        : poses_(poses), camera_(camera) {
        const double w = camera.imageWidth, h = camera.imageHeight;
        behindPenaltyPx_ = std::sqrt(w * w + h * h);
    }

    // The followed point's image position in each frame if the camera lagged by `delayMs`.
    void Predict(const std::vector<Observed>& frames, double delayMs, std::vector<cv::Point2d>* out_pixels,
                 std::vector<bool>* out_visible) const {
        std::vector<cv::Point3d> points;
        points.reserve(frames.size());
        out_visible->assign(frames.size(), true);
        for (size_t i = 0; i < frames.size(); ++i) {
            cv::Point3d p = PointInCameraAt(poses_, frames[i].time - delayMs / 1000.0);
            if (p.z < 1e-3) {
                (*out_visible)[i] = false;
                p = {0.0, 0.0, 1.0};
            }
            points.push_back(p);
        }
        std::vector<cv::Point2d> pixels;
        const cv::Vec3d zero(0.0, 0.0, 0.0);
        if (camera_.fisheye) {
            cv::fisheye::projectPoints(points, pixels, zero, zero, camera_.cameraMatrix, camera_.distCoeffs);
        } else {
            cv::projectPoints(points, zero, zero, camera_.cameraMatrix, camera_.distCoeffs, pixels);
        }
        *out_pixels = std::move(pixels);
    }

    // Mean squared distance between the seen and the predicted positions once
    // their mean offset is taken out: a small error of the calibrated pose
    // shifts the whole trajectory, which says nothing about timing.
    double Cost(const std::vector<Observed>& frames, double delayMs, std::vector<cv::Point2d>* out_residuals) const {
        std::vector<cv::Point2d> predicted;
        std::vector<bool> visible;
        Predict(frames, delayMs, &predicted, &visible);
        cv::Point2d mean(0.0, 0.0);
        std::vector<cv::Point2d> residuals(frames.size());
        for (size_t i = 0; i < frames.size(); ++i) {
            residuals[i] = visible[i] ? frames[i].pixel - predicted[i] : cv::Point2d(behindPenaltyPx_, 0.0);
            mean += residuals[i];
        }
        mean *= 1.0 / static_cast<double>(frames.size());
        double sum = 0.0;
        for (cv::Point2d& r : residuals) {
            r -= mean;
            sum += r.dot(r);
        }
        if (out_residuals != nullptr) {
            *out_residuals = std::move(residuals);
        }
        return sum / static_cast<double>(frames.size());
    }

    // The delay of least cost on a fine grid around `centreMs`, refined by a
    // parabola through the best grid point and its neighbours.
    double RefineAround(const std::vector<Observed>& frames, double centreMs, double halfWidthMs, double lowMs,
                        double highMs) const {
        const int steps = static_cast<int>(std::lround(2.0 * halfWidthMs / kFineStepMs));
        std::vector<double> delays, costs;
        for (int i = 0; i <= steps; ++i) {
            const double d = std::clamp(centreMs - halfWidthMs + i * kFineStepMs, lowMs, highMs);
            delays.push_back(d);
            costs.push_back(Cost(frames, d, nullptr));
        }
        const size_t best = static_cast<size_t>(std::min_element(costs.begin(), costs.end()) - costs.begin());
        if (best == 0 || best + 1 == costs.size()) {
            return delays[best];
        }
        const double a = costs[best - 1], b = costs[best], c = costs[best + 1];
        const double denominator = a - 2.0 * b + c;
        const double shift = denominator > 0.0 ? 0.5 * (a - c) / denominator : 0.0;
        return std::clamp(delays[best] + std::clamp(shift, -1.0, 1.0) * kFineStepMs, lowMs, highMs);
    }

  private:
    const std::vector<LatencyPoseSample>& poses_;
    const CameraIntrinsics& camera_;
    double behindPenaltyPx_ = 0.0;
};

double Median(std::vector<double> values) {
    if (values.empty()) {
        return 0.0;
    }
    const size_t middle = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle), values.end());
    return values[middle];
}

std::string Format(const char* format, double a, double b = 0.0, double c = 0.0) {
    char text[256];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

LatencyEstimate Refuse(LatencyEstimate estimate, std::string message) {
    estimate.ok = false;
    estimate.message = std::move(message);
    return estimate;
}

}  // namespace

void LatencyEstimator::Clear() {
    poses_.clear();
    observations_.clear();
}

LatencyEstimate LatencyEstimator::Estimate(const CameraIntrinsics& camera,
                                           const LatencySearchSettings& settings) const {
    LatencyEstimate estimate;
    if (camera.cameraMatrix.rows != 3 || camera.cameraMatrix.cols != 3 || camera.imageWidth <= 0) {
        return Refuse(estimate, "The camera is not calibrated: calibrate it before measuring the latency.");
    }
    if (poses_.size() < 2) {
        return Refuse(estimate, "No tracking data was recorded: is the controller tracked?");
    }
    std::vector<LatencyPoseSample> poses = poses_;
    std::stable_sort(poses.begin(), poses.end(),
                     [](const LatencyPoseSample& a, const LatencyPoseSample& b) { return a.time < b.time; });
    std::vector<LatencyObservation> observations = observations_;
    std::stable_sort(observations.begin(), observations.end(),
                     [](const LatencyObservation& a, const LatencyObservation& b) { return a.time < b.time; });

    // Only frames for which every delay of the range has tracking data take
    // part, so that every candidate delay is judged on the same frames.
    const double first = poses.front().time + settings.maxMs / 1000.0;
    const double last = poses.back().time + settings.minMs / 1000.0;
    std::vector<Observed> frames;
    size_t inWindow = 0;
    for (const LatencyObservation& o : observations) {
        if (o.time < first || o.time > last) {
            continue;
        }
        ++inWindow;
        if (o.found && std::isfinite(o.x) && std::isfinite(o.y)) {
            frames.push_back({o.time, cv::Point2d(o.x, o.y)});
        }
    }
    if (inWindow < settings.minObservations) {
        return Refuse(estimate, Format("Too short: keep the object moving in view for a few seconds longer "
                                       "(%.0f usable frames, %.0f needed).",
                                       static_cast<double>(inWindow), static_cast<double>(settings.minObservations)));
    }
    estimate.foundShare = static_cast<double>(frames.size()) / static_cast<double>(inWindow);
    if (estimate.foundShare < settings.minFoundShare || frames.size() < settings.minObservations) {
        return Refuse(estimate, Format("The object was lost in %.0f%% of the frames: keep it in view.",
                                       100.0 * (1.0 - estimate.foundShare)));
    }

    cv::Point2d mean(0.0, 0.0);
    for (const Observed& f : frames) {
        mean += f.pixel;
    }
    mean *= 1.0 / static_cast<double>(frames.size());
    cv::Point2d spread(0.0, 0.0);
    for (const Observed& f : frames) {
        const cv::Point2d d = f.pixel - mean;
        spread += cv::Point2d(d.x * d.x, d.y * d.y);
    }
    spread *= 1.0 / static_cast<double>(frames.size());
    estimate.motionPx = std::sqrt(spread.x + spread.y);
    if (estimate.motionPx < settings.minMotionPx) {
        return Refuse(estimate, Format("Too little motion (%.0f px, %.0f px needed): move the object more widely "
                                       "across the picture.",
                                       estimate.motionPx, settings.minMotionPx));
    }

    // 1. Coarse search over the whole range.
    const Aligner aligner(poses, camera);
    std::vector<double> delays, costs;
    for (double d = settings.minMs; d <= settings.maxMs + 1e-9; d += kCoarseStepMs) {
        delays.push_back(d);
        costs.push_back(aligner.Cost(frames, d, nullptr));
    }
    const size_t coarseBest = static_cast<size_t>(std::min_element(costs.begin(), costs.end()) - costs.begin());

    // 2. Fine search around it, then again without the frames whose tracking
    //    went astray (a reflection taken for the marker, a half-hidden board).
    double best = aligner.RefineAround(frames, delays[coarseBest], kFineHalfWidthMs, settings.minMs, settings.maxMs);
    std::vector<cv::Point2d> residuals;
    aligner.Cost(frames, best, &residuals);
    std::vector<double> distances;
    for (const cv::Point2d& r : residuals) {
        distances.push_back(std::sqrt(r.dot(r)));
    }
    const double limit = std::max(kInlierFloorPx, kInlierFactor * Median(distances));
    std::vector<Observed> inliers;
    for (size_t i = 0; i < frames.size(); ++i) {
        if (distances[i] <= limit) {
            inliers.push_back(frames[i]);
        }
    }
    if (inliers.size() >= settings.minObservations && inliers.size() < frames.size()) {
        best = aligner.RefineAround(inliers, best, kFineHalfWidthMs, settings.minMs, settings.maxMs);
    } else {
        inliers = frames;
    }
    estimate.framesCompared = inliers.size();
    estimate.latencyMs = best;

    // 3. How sure: the residual against the image speed gives the spread of the
    //    delay; how far the best valley sinks below the others gives its uniqueness.
    const double bestCost = aligner.Cost(inliers, best, &residuals);
    estimate.residualPx = std::sqrt(bestCost);
    std::vector<cv::Point2d> early, late;
    std::vector<bool> visible;
    aligner.Predict(inliers, best - 0.5, &early, &visible);
    aligner.Predict(inliers, best + 0.5, &late, &visible);
    double speedSquared = 0.0;  // (px per ms)^2, summed over the frames
    for (size_t i = 0; i < inliers.size(); ++i) {
        const cv::Point2d v = late[i] - early[i];
        speedSquared += v.dot(v);
    }
    const double dof = std::max(1.0, static_cast<double>(inliers.size()) - 3.0);
    const double residualVariance = bestCost * static_cast<double>(inliers.size()) / dof;
    estimate.uncertaintyMs = speedSquared > 0.0 ? std::sqrt(residualVariance / speedSquared) : settings.maxMs;

    double rival = 0.0;  // the lowest cost of any other valley
    bool rivalFound = false;
    for (size_t i = 1; i + 1 < costs.size(); ++i) {
        if (std::abs(delays[i] - best) > kValleyHalfWidthMs && costs[i] <= costs[i - 1] && costs[i] <= costs[i + 1]) {
            rival = rivalFound ? std::min(rival, costs[i]) : costs[i];
            rivalFound = true;
        }
    }
    const double reference = rivalFound ? rival : Median(costs);
    const double uniqueness = reference > 0.0 ? std::clamp(1.0 - bestCost / reference, 0.0, 1.0) : 0.0;
    const double precision = std::clamp(1.0 - estimate.uncertaintyMs / kUnusableUncertaintyMs, 0.0, 1.0);
    estimate.confidence = uniqueness * precision;

    // 4. The plot: the image axis the object moved most along.
    const bool alongX = spread.x >= spread.y;
    std::vector<cv::Point2d> before, after;
    aligner.Predict(inliers, 0.0, &before, &visible);
    aligner.Predict(inliers, best, &after, &visible);
    const size_t stride = std::max<size_t>(1, inliers.size() / 400);
    for (size_t i = 0; i < inliers.size(); i += stride) {
        LatencyPlotPoint p;
        p.time = static_cast<float>(inliers[i].time - inliers.front().time);
        p.observed = static_cast<float>(alongX ? inliers[i].pixel.x : inliers[i].pixel.y);
        p.predictedBefore = static_cast<float>(alongX ? before[i].x : before[i].y);
        p.predictedAfter = static_cast<float>(alongX ? after[i].x : after[i].y);
        estimate.plot.push_back(p);
    }

    if (best >= settings.maxMs - kCoarseStepMs) {
        return Refuse(estimate, Format("The delay lies beyond the %.0f ms searched: check the camera and the "
                                       "calibration.",
                                       settings.maxMs));
    }
    if (estimate.confidence < settings.minConfidence) {
        return Refuse(estimate, Format("No clear match (%.0f%% sure, %.1f ms best guess): move the object more "
                                       "briskly and keep it in view.",
                                       100.0 * estimate.confidence, best));
    }
    estimate.ok = true;
    estimate.message = Format("Camera latency %.1f ms (+/- %.1f ms, %.0f%% sure).", estimate.latencyMs,
                              estimate.uncertaintyMs, 100.0 * estimate.confidence);
    return estimate;
}

}  // namespace KST::Calibration
