/*
 * Runs the alignment form of extrinsic calibration. EnterExtrinsics sizes the point vectors and
 * lays out the image targets, so it must run before ExtrinsicsStep. Each ExtrinsicsStep checks the
 * devices, then takes one tracked point per confirmed press into the slot sampleIndex_ names. Once
 * all ten slots are filled, it solves the pose. SolveCameraPose runs RobustSolve (a consensus in
 * normalised coordinates, then an iterative refinement), reprojects every point and measures the
 * pose's quality. It then turns the solve into the camera's pose relative to its attached device.
 * DrawTargets and PlaceTarsaTarget show the current target, one in the image and one as a virtual
 * controller.
 */
#include "calibration/extrinsic_calibration.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include "kernel/debug_print.h"

namespace KST::Calibration {
namespace {

// One colour per alignment point, indexed by the point's number in DrawTargets. The array is sized
// by kAlignmentPointCount, so the list must keep exactly that many entries.
const cv::Scalar kMarkerColors[kAlignmentPointCount] = {
    {255, 0, 0},   {0, 255, 0},   {0, 0, 255},   {255, 255, 0}, {0, 255, 255},
    {255, 0, 255}, {255, 100, 0}, {255, 0, 100}, {100, 255, 0}, {0, 100, 255},
};
const cv::Scalar kTargetOuterColor(0, 0, 255);
const cv::Scalar kTargetInnerColor(255, 255, 0);
// In tracking units (metres). If the first two points are closer than this,
// RescaleFromFirstTwoPoints leaves the camera as it is.
constexpr float kMinimumFirstPointsDistance = 0.1f;

// Truncates toward zero rather than rounding: (3.9, -0.5) becomes (3, 0).
cv::Point Truncated(const cv::Point2f& p) { return {static_cast<int>(p.x), static_cast<int>(p.y)}; }

Vector3f ToVector(const cv::Point3f& p) { return {p.x, p.y, p.z}; }
cv::Point3f ToPoint(const Vector3f& v) { return {v.x, v.y, v.z}; }

}  // namespace

// Five places on a quarter grid. For 640x480, a=160 and b=120, giving tl=(160,120), c=(320,240)
// and br=(480,360). Every list has ten entries, each place used twice.
std::vector<cv::Point2f> AlignmentTargets(int32_t imageWidth, int32_t imageHeight, bool headsetRelative) {
    const float a = static_cast<float>(imageWidth) / 4.0f;
    const float b = static_cast<float>(imageHeight) / 4.0f;
    const cv::Point2f tl(a, b), tr(3 * a, b), bl(a, 3 * b), br(3 * a, 3 * b), c(2 * a, 2 * b);
    if (headsetRelative) {
        return {c, c, tl, tr, bl, br, tl, tr, bl, br};
    }
    // Headset-front order: the five places, then the same five again. DrawTargets draws a larger
    // rectangle for indices 0..4 than for 5..9.
    return {tl, bl, c, tr, br, tl, bl, c, tr, br};
}

// Resets every per-run vector to ten slots, because TakePoint writes by index. Clearing quality_
// makes RetakePoint refuse until the next solve.
bool ExtrinsicCalibration::EnterExtrinsics(const CameraIntrinsics& camera, const HeadsetTracking& headset) {
    alignmentPoints.assign(kAlignmentPointCount, cv::Point3f());
    trackedPoses.assign(kAlignmentPointCount, Pose());
    reprojectedPoints.assign(kAlignmentPointCount, cv::Point2f());
    targetPoints = AlignmentTargets(camera.imageWidth, camera.imageHeight, headsetRelative_);
    capturePending = false;
    sampleIndex_ = 0;
    retakePoint_ = -1;
    quality_ = PoseQuality();
    if (headsetRelative_) {
        // The reference that TakePoint re-bases each controller pose on for this run.
        placement_.rawPoseAtStart = headset.rawPose;
    }
    return true;
}

void ExtrinsicCalibration::SetManualPose(const Vector3f& position, float yaw, float pitch, float roll) {
    placement_.cameraPose.position = position;
    placement_.yaw = yaw;
    placement_.pitch = pitch;
    placement_.roll = roll;
    // The angles are stored beside the quaternion so the sliders show exactly what was set.
    placement_.cameraPose.orientation = QuatFromEuler(yaw, pitch, roll);
}

void ExtrinsicCalibration::SetCameraPose(const Pose& cameraPose) {
    placement_.cameraPose = cameraPose;
    // The reverse of SetManualPose: the quaternion is given and the slider angles are derived from
    // it.
    EulerFromQuat(cameraPose.orientation, &placement_.yaw, &placement_.pitch, &placement_.roll);
}

void ExtrinsicCalibration::PreviousPoint() {
    if (sampleIndex_ > 0) {
        --sampleIndex_;
    }
}

// Only raises the flag. The point is taken by the next ExtrinsicsStep that has a frame and ready
// devices.
void ExtrinsicCalibration::NextPoint() {
    if (sampleIndex_ < kAlignmentPointCount) {
        capturePending = true;
    }
}

// quality_.valid is set only by a MeasureQuality that got through to the covariance. Pointing
// sampleIndex_ at the slot makes the next capture overwrite it, after which ExtrinsicsStep solves
// again.
bool ExtrinsicCalibration::RetakePoint(int32_t index) {
    if (index < 0 || index >= kAlignmentPointCount || !quality_.valid) {
        return false;
    }
    retakePoint_ = index;
    sampleIndex_ = index;
    capturePending = false;
    return true;
}

size_t PoseQuality::OutlierCount() const {
    return static_cast<size_t>(
        std::count_if(points.begin(), points.end(), [](const AlignmentPointQuality& p) { return p.outlier; }));
}

// devicesReady is cleared first, so every early return leaves it false. Missing controllers only
// add messages; readiness depends on the attached device alone.
TrackedDevicesStatus ExtrinsicCalibration::CheckTrackedDevices(const ExtrinsicsFrameContext& context) {
    TrackedDevicesStatus status;
    devicesReady = false;
    // Headset-relative mode skips the runtime checks entirely and is always ready.
    if (headsetRelative_) {
        devicesReady = true;
        if (context.extrinsicsMode) {
            hmdPose = context.headset.headPose;
        }
        return status;
    }
    const RuntimeTracking& rt = context.runtime;
    if (rt.quitRequested) {
        status.quit = true;
        return status;
    }
    if (!rt.hmdPresent) {
        status.messages.emplace_back("HMD is not connected.");
        return status;
    }
    if (!rt.hmdMounted) {
        status.messages.emplace_back("Please put a post-it to block the hmd prox sensor on HMD.");
        return status;
    }
    // Kept for the tracked-object case below, which needs the object's connection bit.
    connectedControllers = rt.connectedControllers;
    if ((connectedControllers & LeftHandController) == 0) {
        status.messages.emplace_back("Left pallo is not connected.");
    }
    if ((connectedControllers & RightHandController) == 0) {
        status.messages.emplace_back("Right pallo is not connected.");
    }
    trackingTime = rt.trackingTime;

    // Copies a tracked device's pose into attachedPose and marks the devices ready. Otherwise it
    // adds that device's message.
    auto useTracked = [&](const TrackedPose& device, const char* notTracked) {
        if (device.tracked) {
            attachedPose = device.pose;
            devicesReady = true;
        } else {
            status.messages.emplace_back(notTracked);
        }
    };
    switch (placement_.attachedDeviceType) {
        // Identity, so Inverse(attachedPose) in SolveCameraPose leaves the pose in tracking space.
        case StaticCamera:
            attachedPose = Pose();
            devicesReady = true;
            break;
        case AttachedHeadset:
            useTracked(rt.head, "HMD is not tracked.");
            break;
        case AttachedLeftHand:
            useTracked(rt.leftHand, "Left pallo is not tracked.");
            break;
        case AttachedRightHand:
            useTracked(rt.rightHand, "Right pallo is not tracked.");
            break;
        case AttachedTrackedObject:
            if ((connectedControllers & TrackedObject) == 0) {
                status.messages.emplace_back("VR object is not connected.");
            } else if (rt.objectPoseRead) {
                attachedPose = rt.objectPose;
                devicesReady = true;
            } else {
                status.messages.emplace_back("VR object is not tracked.");
            }
            break;
        default:
            status.messages.emplace_back("Attached device type is wrong.");
            break;
    }

    // If the head is not tracked, hmdPose keeps its last value. It is not cleared.
    if (context.extrinsicsMode) {
        if (rt.head.tracked) {
            hmdPose = rt.head.pose;
        } else {
            status.messages.emplace_back("HMD is not tracked.");
        }
    }
    return status;
}

// Steps run in order: device check, then early returns on an empty frame or unready devices, then
// input, capture, rescale and finally the solve.
ExtrinsicsStepReport ExtrinsicCalibration::ExtrinsicsStep(const cv::Mat& frame, const ExtrinsicsFrameContext& context,
                                                          CameraIntrinsics* io_camera) {
    ExtrinsicsStepReport report;
    report.status = CheckTrackedDevices(context);
    if (frame.empty()) {
        return report;
    }
    if (!devicesReady) {
        return report;
    }

    const ControllerButtons& buttons = context.buttons;
    // Headset-front mode only: A or X asks for a capture, and B or Y goes back one point.
    if (!headsetRelative_) {
        if (buttons.rightConnected) {
            if (buttons.Clicked(ButtonA)) capturePending = true;
            if (buttons.Clicked(ButtonB)) PreviousPoint();
        }
        if (buttons.leftConnected) {
            if (buttons.Clicked(ButtonX)) capturePending = true;
            if (buttons.Clicked(ButtonY)) PreviousPoint();
        }
    }

    // Set before TakePoint advances the index, so it is true exactly when this step captures point
    // 1. The rescale below then has both points 0 and 1.
    bool secondPoint = false;
    if (headsetRelative_) {
        // A confirmation counts only while the right hand is tracked, because the point is that
        // hand's position.
        if (context.headset.confirmPending && context.headset.rightHand.tracked) {
            capturePending = true;
        }
        if (context.headset.previousPending) {
            PreviousPoint();
        }
        // Set whether or not the events were used, so the owner clears them each step.
        report.headsetEventsConsumed = true;
        secondPoint = capturePending && sampleIndex_ == 1;
    }

    // The bound keeps the write inside the ten slots.
    if (capturePending && sampleIndex_ < kAlignmentPointCount) {
        TakePoint(context);
        if (retakePoint_ >= 0) {
            // A re-taken point replaces its old one; the pose is solved again at once.
            retakePoint_ = -1;
            // Jumping to the count makes the check below solve in this same step.
            sampleIndex_ = kAlignmentPointCount;
        } else {
            ++sampleIndex_;
        }
        capturePending = false;
        report.pointTaken = true;
    }
    if (headsetRelative_ && secondPoint) {
        // io_camera must be non-null here and in the solve below, since both dereference it.
        RescaleFromFirstTwoPoints(io_camera);
    }
    // Equality, not ">=": SolveCameraPose moves the index one past the count, so each completed
    // set is solved only once.
    if (sampleIndex_ == kAlignmentPointCount) {
        SolveCameraPose(*io_camera);
        report.solved = true;
    }
    return report;
}

void ExtrinsicCalibration::TakePoint(const ExtrinsicsFrameContext& context) {
    Vector3f point;
    Pose device = hmdPose;
    if (headsetRelative_) {
        // Controller poses are re-based on the headset's raw pose at the start,
        // so that a recentred headset does not move the points.
        const HeadsetTracking& h = context.headset;
        // The controller pose relative to the current raw headset pose, carried onto the starting
        // raw pose. That whole pose is stored as the device pose.
        device = placement_.rawPoseAtStart * Inverse(h.rawPose) * h.rightHand.pose;
        point = device.position;
    } else {
        // A point kHeadsetFrontOffset ahead along the headset's -z axis. trackedPoses then keeps
        // the headset pose itself.
        point = Transform(hmdPose, {0.0f, 0.0f, -kHeadsetFrontOffset});
    }
    alignmentPoints[static_cast<size_t>(sampleIndex_)] = ToPoint(point);
    trackedPoses[static_cast<size_t>(sampleIndex_)] = device;
}

// Expected spacing is farDistance - nearDistance = 0.5. With a measured d=0.4, s=1.25 and all four
// tangents grow by 25 %. A d of 0.05 is below the minimum, so nothing changes.
void ExtrinsicCalibration::RescaleFromFirstTwoPoints(CameraIntrinsics* io_camera) const {
    const float d = Length(ToVector(alignmentPoints[0]) - ToVector(alignmentPoints[1]));
    DebugPrint("Real distance between first two points: %f", d);
    if (d < kMinimumFirstPointsDistance) {
        DebugPrint("the length is invalid, maybe because of losing tracking in the calibration");
        return;
    }
    // The first two targets sit on the optical axis at the near and far
    // distance; their measured distance tells how wide the view really is.
    const float s = (farDistance - nearDistance) / d;
    io_camera->upTan *= s;
    io_camera->downTan *= s;
    io_camera->leftTan *= s;
    io_camera->rightTan *= s;
    io_camera->UpdateFocalFromTangents();
    DebugPrint("Reset camera FOV to (%f, %f, %f, %f)", io_camera->upTan, io_camera->downTan, io_camera->leftTan,
               io_camera->rightTan);
}

// The consensus uses an identity matrix, so its threshold is converted from pixels to normalised
// units: 8 px with fx=800 gives 0.01. A zero or negative fx skips the consensus.
void ExtrinsicCalibration::RobustSolve(const CameraIntrinsics& camera, std::vector<int>* out_inliers) {
    // The consensus runs in normalised coordinates, the same for both lens models.
    std::vector<cv::Point2f> normalised;
    if (camera.fisheye) {
        cv::fisheye::undistortPoints(targetPoints, normalised, camera.cameraMatrix, camera.distCoeffs);
    } else {
        cv::undistortPoints(targetPoints, normalised, camera.cameraMatrix, camera.distCoeffs);
    }
    const double focal = camera.cameraMatrix.at<double>(0, 0);
    std::vector<int>& inliers = *out_inliers;
    const bool agreed =
        focal > 0.0 && cv::solvePnPRansac(alignmentPoints, normalised, cv::Matx33d::eye(), cv::noArray(),
                                          rotationVector, translationVector, /*useExtrinsicGuess=*/false,
                                          /*iterationsCount=*/200, /*reprojectionError=*/
                                          static_cast<float>(kAlignmentOutlierPixels / focal),
                                          /*confidence=*/0.999, inliers, cv::SOLVEPNP_EPNP);
    // Too few points agreeing means no consensus: use them all, as a plain solve would.
    const bool robust = agreed && inliers.size() >= 6;
    if (!robust) {
        // The fallback uses indices 0..n-1. Since robust is false, the refinement below then
        // starts without the consensus pose as a guess.
        inliers.resize(alignmentPoints.size());
        for (size_t i = 0; i < inliers.size(); ++i) {
            inliers[i] = static_cast<int>(i);
        }
    }
    std::vector<cv::Point3f> objects;
    std::vector<cv::Point2f> images;
    std::vector<cv::Point2f> normals;
    for (int i : inliers) {
        objects.push_back(alignmentPoints[static_cast<size_t>(i)]);
        images.push_back(targetPoints[static_cast<size_t>(i)]);
        normals.push_back(normalised[static_cast<size_t>(i)]);
    }
    if (camera.fisheye) {
        // solvePnP knows only the pinhole lens: refine on the undistorted targets.
        cv::solvePnP(objects, normals, cv::Matx33d::eye(), cv::noArray(), rotationVector, translationVector, robust,
                     cv::SOLVEPNP_ITERATIVE);
    } else {
        // The pinhole refinement works on the raw pixel targets with the full lens model.
        cv::solvePnP(objects, images, camera.cameraMatrix, camera.distCoeffs, rotationVector, translationVector, robust,
                     cv::SOLVEPNP_ITERATIVE);
    }
}

// Each point's entries are filled before the covariance part. An early return there still leaves
// quality_.valid false.
void ExtrinsicCalibration::MeasureQuality(const CameraIntrinsics& camera, const std::vector<int>& inliers) {
    quality_ = PoseQuality();
    const size_t n = alignmentPoints.size();
    if (reprojectedPoints.size() != n || targetPoints.size() != n) {
        return;
    }
    std::vector<cv::Point2f> normalised;
    if (camera.fisheye) {
        cv::fisheye::undistortPoints(targetPoints, normalised, camera.cameraMatrix, camera.distCoeffs);
    } else {
        cv::undistortPoints(targetPoints, normalised, camera.cameraMatrix, camera.distCoeffs);
    }
    cv::Matx33d r;
    cv::Rodrigues(rotationVector, r);
    const cv::Vec3d t(translationVector.at<double>(0), translationVector.at<double>(1),
                      translationVector.at<double>(2));
    quality_.points.resize(n);
    for (size_t i = 0; i < n; ++i) {
        AlignmentPointQuality& q = quality_.points[i];
        // reprojectedPoints must already hold this solve's projections, which SolveCameraPose
        // fills before calling this.
        const cv::Point2f miss = reprojectedPoints[i] - targetPoints[i];
        q.reprojectionPixels = std::sqrt(miss.x * miss.x + miss.y * miss.y);
        // The point in camera axes against the ray through its target (tracking units are metres).
        const cv::Vec3d p = r * cv::Vec3d(alignmentPoints[i].x, alignmentPoints[i].y, alignmentPoints[i].z) + t;
        const cv::Vec3d ray = cv::normalize(cv::Vec3d(normalised[i].x, normalised[i].y, 1.0));
        // The perpendicular distance from the ray. For p=(0.01,0,1) and ray=(0,0,1), the result is
        // 0.01 m, or 10 mm.
        q.residualMm = cv::norm(p - ray * p.dot(ray)) * 1000.0;
        // A point is an outlier if the solve left it out or its reprojection misses by more than 8
        // px.
        q.outlier = std::find(inliers.begin(), inliers.end(), static_cast<int>(i)) == inliers.end() ||
                    q.reprojectionPixels > kAlignmentOutlierPixels;
    }

    // Covariance of (rotation, translation) from the refined points' residuals
    // in normalised coordinates: s^2 (J^T J)^-1.
    std::vector<cv::Point3f> objects;
    std::vector<cv::Point2f> targets;
    for (int i : inliers) {
        objects.push_back(alignmentPoints[static_cast<size_t>(i)]);
        targets.push_back(normalised[static_cast<size_t>(i)]);
    }
    // At least four points keep the degrees of freedom, 2n-6, positive. Four points give 2.
    if (objects.size() < 4) {
        return;
    }
    std::vector<cv::Point2f> projected;
    cv::Mat jacobian;
    // The Jacobian's first six columns are the rotation vector and the translation. colRange below
    // keeps only those.
    cv::projectPoints(objects, rotationVector, translationVector, cv::Matx33d::eye(), cv::noArray(), projected,
                      jacobian);
    double squared = 0.0;
    for (size_t i = 0; i < objects.size(); ++i) {
        const cv::Point2f d = projected[i] - targets[i];
        squared += d.x * d.x + d.y * d.y;
    }
    // Two coordinates per point less six pose parameters. Ten inliers give 14.
    const double variance = squared / static_cast<double>(2 * objects.size() - 6);
    const cv::Mat j = jacobian.colRange(0, 6);
    cv::Mat covariance;
    // With DECOMP_SVD, invert returns 0 for a singular matrix, leaving quality_ invalid.
    if (cv::invert(j.t() * j, covariance, cv::DECOMP_SVD) == 0.0) {
        return;
    }
    covariance *= variance;
    // The camera's position -R^T t, differentiated numerically.
    auto position = [](const cv::Vec3d& rv, const cv::Vec3d& tv) {
        cv::Matx33d rm;
        cv::Rodrigues(rv, rm);
        return -(rm.t() * tv);
    };
    const cv::Vec3d rv(rotationVector.at<double>(0), rotationVector.at<double>(1), rotationVector.at<double>(2));
    const cv::Vec3d base = position(rv, t);
    cv::Mat dPosition(3, 6, CV_64F);
    constexpr double kStep = 1e-6;
    // Forward differences, one column per pose parameter, each stepped by 1e-6.
    for (int k = 0; k < 6; ++k) {
        cv::Vec3d rs = rv;
        cv::Vec3d ts = t;
        (k < 3 ? rs[k] : ts[k - 3]) += kStep;
        const cv::Vec3d d = (position(rs, ts) - base) / kStep;
        for (int row = 0; row < 3; ++row) {
            dPosition.at<double>(row, k) = d[row];
        }
    }
    // Propagates the pose covariance to the position as D Σ Dᵀ.
    const cv::Mat positionCovariance = dPosition * covariance * dPosition.t();
    constexpr double kInterval95 = 1.959964;
    // The root of the summed x, y, z variances: a trace of 1e-6 m² gives 1.96 × 0.001 m, or 1.96
    // mm.
    quality_.positionMm = kInterval95 * std::sqrt(cv::trace(positionCovariance)[0]) * 1000.0;
    // The rotation-vector block of the covariance, converted from radians to degrees.
    quality_.orientationDeg = kInterval95 * std::sqrt(cv::trace(covariance(cv::Rect(0, 0, 3, 3)))[0]) * 180.0 / CV_PI;
    quality_.valid = true;
}

void ExtrinsicCalibration::SolveCameraPose(const CameraIntrinsics& camera) {
    // Zeroed first, so a throwing solve leaves a zero rotation and translation.
    rotationVector = cv::Mat::zeros(3, 1, CV_64F);
    translationVector = cv::Mat::zeros(3, 1, CV_64F);
    std::vector<int> inliers;
    bool solved = false;
    try {
        RobustSolve(camera, &inliers);
        if (camera.fisheye) {
            cv::fisheye::projectPoints(alignmentPoints, reprojectedPoints, rotationVector, translationVector,
                                       camera.cameraMatrix, camera.distCoeffs);
        } else {
            cv::projectPoints(alignmentPoints, rotationVector, translationVector, camera.cameraMatrix,
                              camera.distCoeffs, reprojectedPoints);
        }
        solved = true;
    } catch (const cv::Exception& error) {
        // Degenerate points (all at one place when tracking was lost) make the
        // solver throw; the pose then follows from whatever vectors it left.
        std::cerr << "Camera pose solve failed: " << error.what() << std::endl;
    }
    // Reset so that a failed solve reports an invalid quality.
    quality_ = PoseQuality();
    if (solved) {
        MeasureQuality(camera, inliers);
    }
    // Counted for failed solves too.
    ++finishedSolves_;

    const Vector3f r{static_cast<float>(rotationVector.at<double>(0)), static_cast<float>(rotationVector.at<double>(1)),
                     static_cast<float>(rotationVector.at<double>(2))};
    const Vector3f t{static_cast<float>(translationVector.at<double>(0)),
                     static_cast<float>(translationVector.at<double>(1)),
                     static_cast<float>(translationVector.at<double>(2))};
    // P maps tracking space into OpenCV camera axes (x right, y down, z forward).
    const Pose p{QuatFromRotationVector(r), t};
    // p maps tracking space into the camera, so its inverse is the camera's pose in tracking
    // space.
    Pose v = Inverse(p);
    // A half-turn about x turns OpenCV's camera axes into ours (looking along -z, +y up).
    const float halfPi = 3.14159265358979323846f / 2.0f;
    // The rotation angle is π, so the half-angle is π/2: the sine term is 1 and the cosine term is
    // about 0.
    const Quatf flip{std::sin(halfPi), 0.0f, 0.0f, std::cos(halfPi)};
    v.orientation = v.orientation * flip;
    // Expressed relative to the carrying device. For a static camera attachedPose is identity.
    SetCameraPose(Inverse(attachedPose) * v);
    // One past the count stops ExtrinsicsStep from solving again and lets DrawTargets show the
    // comparison.
    sampleIndex_ = kAlignmentPointCount + 1;
}

TarsaTargetPlacement ExtrinsicCalibration::PlaceTarsaTarget(const CameraIntrinsics& camera, bool rightHandTracked,
                                                            bool flipImage) const {
    TarsaTargetPlacement placement{};
    placement.view = LookAtRH({0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -1.0f}, {0.0f, 1.0f, 0.0f});
    const Vector3f forward{0.0f, 0.0f, -1.0f};
    const Vector3f up{0.0f, 1.0f, 0.0f};
    const Vector3f right{1.0f, 0.0f, 0.0f};
    const float k = placementFactor;
    // Clamped, so after the solve the controller stays at the last point.
    const int index = std::clamp(sampleIndex_, 0, kAlignmentPointCount - 1);
    Vector3f position;
    if (index < 2) {
        position = forward * (index == 0 ? nearDistance : farDistance);
    } else {
        // 2..5 at the near distance, 6..9 the same directions at the far one.
        const int corner = (index - 2) % 4;
        const float distance = index < 6 ? nearDistance : farDistance;
        const Vector3f vertical = corner < 2 ? up * (k * camera.upTan) : up * (-k * camera.downTan);
        const Vector3f horizontal = corner % 2 == 0 ? right * (k * camera.rightTan) : right * (-k * camera.leftTan);
        position = (forward + vertical + horizontal) * distance;
    }
    // The model's orientation is the same for every point.
    placement.modelPose = {QuatFromRotationVector({0.0f, 3.14159265358979323846f, 0.2f}), position};
    placement.mirrorModel = flipImage;
    const float lit[4] = {0.2f, 0.7f, 0.2f, 1.0f};
    const float unlit[4] = {0.2f, 0.2f, 0.2f, 1.0f};
    // The ambient light has its second component raised while the right hand is tracked, and is
    // even grey otherwise.
    std::copy(rightHandTracked ? lit : unlit, (rightHandTracked ? lit : unlit) + 4, placement.ambient);
    return placement;
}

bool ExtrinsicCalibration::DrawTargets(const cv::Mat& frame, cv::Mat* out_display) const {
    if (frame.empty()) {
        return false;
    }
    if (sampleIndex_ >= kAlignmentPointCount) {
        // Bounded by all three sizes, so the colour index and both vectors stay in range. It is 0
        // if EnterExtrinsics never ran.
        const size_t count =
            std::min({static_cast<size_t>(kAlignmentPointCount), targetPoints.size(), reprojectedPoints.size()});
        if (count == 0) {
            return false;
        }
        frame.copyTo(*out_display);
        for (size_t i = 0; i < count; ++i) {
            cv::drawMarker(*out_display, Truncated(targetPoints[i]), kMarkerColors[i], cv::MARKER_CROSS, 20, 2,
                           cv::LINE_8);
            cv::drawMarker(*out_display, Truncated(reprojectedPoints[i]), kMarkerColors[i], cv::MARKER_CROSS, 20, 2,
                           cv::LINE_8);
        }
        return true;
    }
    // Returns before copying, so out_display is left untouched.
    if (headsetRelative_ || sampleIndex_ < 0 || sampleIndex_ >= static_cast<int32_t>(targetPoints.size())) {
        return false;  // Tarsa mode shows a virtual controller instead
    }
    frame.copyTo(*out_display);
    cv::Mat& display = *out_display;
    const cv::Point target = Truncated(targetPoints[static_cast<size_t>(sampleIndex_)]);
    cv::drawMarker(display, target, kTargetOuterColor, cv::MARKER_CROSS, 20, 8, cv::LINE_8);
    cv::drawMarker(display, target, kTargetInnerColor, cv::MARKER_CROSS, 20, 2, cv::LINE_8);
    // The headset's front is about twice as wide as tall; later points are
    // taken further away, so their rectangle is half as large.
    const int c = std::min(display.cols, display.rows) / (sampleIndex_ <= 4 ? 8 : 16);
    const cv::Point a(target.x - 2 * c, target.y - c);
    const cv::Point b(target.x + 2 * c, target.y + c);
    cv::rectangle(display, a, b, kTargetOuterColor, 8, cv::LINE_8);
    cv::rectangle(display, a, b, kTargetInnerColor, 2, cv::LINE_8);
    return true;
}

}  // namespace KST::Calibration
