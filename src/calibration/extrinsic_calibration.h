#pragma once

// Extrinsic calibration by alignment: ten tracked 3-D points paired with ten
// image targets, solved for the camera pose with a perspective-n-point solve.
// The solve is robust (a consensus over subsets of the points first, so that
// a point taken while the device moved cannot drag the pose, then a
// refinement on the points that agree), and reports each point's error and
// the pose's uncertainty.

#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "calibration/camera_intrinsics.h"
#include "calibration/controller_buttons.h"
#include "calibration/tracking_input.h"
#include "common/matrix4.h"
#include "common/pose.h"

namespace KST::Calibration {

inline constexpr int32_t kAlignmentPointCount = 10;
// The point in front of the headset's tracked centre that the user aligns.
inline constexpr float kHeadsetFrontOffset = 0.076874f;
// A point whose reprojection misses its target by more than this is an outlier (pixels).
inline constexpr double kAlignmentOutlierPixels = 8.0;

// How well one alignment point agrees with the solved pose.
struct AlignmentPointQuality {
    double reprojectionPixels = 0.0;  // distance of its reprojection from its target
    double residualMm = 0.0;          // distance of the point from its target's viewing ray
    bool outlier = false;             // left out of the refinement
};

// The solved pose's uncertainty, as 95 % half-widths.
struct PoseQuality {
    bool valid = false;
    std::vector<AlignmentPointQuality> points;
    double positionMm = 0.0;      // of the camera's position
    double orientationDeg = 0.0;  // of the camera's orientation
    size_t OutlierCount() const;
};

struct TrackedDevicesStatus {
    bool quit = false;                  // the runtime asks the application to quit
    std::vector<std::string> messages;  // red panel lines for this frame
};

// Per-frame inputs of the extrinsic steps.
// Where the camera sits: the device that carries it, and its pose relative to
// that device (the tracking space for a static camera).
struct CameraPlacement {
    int32_t attachedDeviceType = StaticCamera;
    Pose cameraPose;
    // The orientation as the manual sliders show it (radians).
    float yaw = 0.0f;
    float pitch = 0.0f;
    float roll = 0.0f;
    // Headset-relative tracking: the headset's raw pose when the extrinsic
    // calibration began.
    Pose rawPoseAtStart;
};

struct ExtrinsicsFrameContext {
    bool extrinsicsMode = true;  // false while the check runs for Manual Extrinsics
    RuntimeTracking runtime;
    HeadsetTracking headset;
    ControllerButtons buttons;
};

struct ExtrinsicsStepReport {
    TrackedDevicesStatus status;
    bool headsetEventsConsumed = false;  // the owner clears the headset link's pending flags
    bool pointTaken = false;
    bool solved = false;
};

// Where the virtual controller goes for a Tarsa point, in camera space.
struct TarsaTargetPlacement {
    Matrix4f view;     // right-handed look-at from the origin along -z
    Pose modelPose;    // translation and rotation of the controller model
    bool mirrorModel;  // negate the model's own x axis (the image is shown mirrored)
    float ambient[4];  // light for the controller's scene while it is drawn
};

class ExtrinsicCalibration {
  public:
    // How points are taken, fixed once at start-up by the tracking in use:
    // the headset's front at each target (the default), or, with a standalone
    // headset's link, the right controller aligned with a virtual one, its
    // poses relative to the headset's raw pose (`headset` of each context).
    void SetHeadsetRelative(bool headsetRelative) { headsetRelative_ = headsetRelative; }
    bool HeadsetRelative() const { return headsetRelative_; }
    // Set-up; always succeeds.
    bool EnterExtrinsics(const CameraIntrinsics& camera, const HeadsetTracking& headset);
    // Checks that the devices needed to take points are there and tracked.
    TrackedDevicesStatus CheckTrackedDevices(const ExtrinsicsFrameContext& context);
    // The per-frame step for a newly read frame: takes points.
    ExtrinsicsStepReport ExtrinsicsStep(const cv::Mat& frame, const ExtrinsicsFrameContext& context,
                                        CameraIntrinsics* io_camera);
    // The picture of a frame: copies it into out_display and draws the current
    // target, or after the solve every target beside its reprojection. False,
    // with out_display left alone, when there is nothing to draw.
    bool DrawTargets(const cv::Mat& frame, cv::Mat* out_display) const;
    void SolveCameraPose(const CameraIntrinsics& camera);
    TarsaTargetPlacement PlaceTarsaTarget(const CameraIntrinsics& camera, bool rightHandTracked, bool flipImage) const;

    // Panel actions.
    void PreviousPoint();
    void NextPoint();
    // After the solve: takes point `index` again, then solves again. False
    // for an index out of range or before the first solve.
    bool RetakePoint(int32_t index);

    const PoseQuality& Quality() const { return quality_; }
    // How many times the pose has been solved since start-up (a new solve
    // has new points to keep).
    uint64_t FinishedSolves() const { return finishedSolves_; }
    // The alignment point being taken; kAlignmentPointCount and above once solved.
    int32_t SampleIndex() const { return sampleIndex_; }

    // The camera's placement: what carries it, and its pose relative to that.
    const CameraPlacement& Placement() const { return placement_; }
    // The device the camera rides on (StaticCamera when it stands still).
    void SetAttachedDevice(int32_t attachedDeviceType) { placement_.attachedDeviceType = attachedDeviceType; }
    // The manual sliders: a position and yaw, pitch and roll (radians).
    void SetManualPose(const Vector3f& position, float yaw, float pitch, float roll);
    // A pose known from elsewhere (a profile); the angles are derived from it.
    void SetCameraPose(const Pose& cameraPose);
    // Tarsa mode: the headset's raw pose the link's poses are re-based on.
    void SetRawPoseAtStart(const Pose& rawPose) { placement_.rawPoseAtStart = rawPose; }

    Pose attachedPose;
    bool devicesReady = false;
    Pose hmdPose;
    double trackingTime = 0.0;
    std::vector<cv::Point3f> alignmentPoints;
    // The pose of the tracked device that gave each alignment point.
    std::vector<Pose> trackedPoses;
    std::vector<cv::Point2f> targetPoints;
    std::vector<cv::Point2f> reprojectedPoints;
    cv::Mat rotationVector;
    cv::Mat translationVector;
    uint32_t connectedControllers = 0;
    bool capturePending = false;

    static constexpr float nearDistance = 0.3f;
    static constexpr float farDistance = 0.8f;
    static constexpr float placementFactor = 0.5f;

  private:
    bool headsetRelative_ = false;
    int32_t sampleIndex_ = 0;

    void TakePoint(const ExtrinsicsFrameContext& context);
    void RescaleFromFirstTwoPoints(CameraIntrinsics* io_camera) const;
    // Consensus then refinement; the indices of the points used in out_inliers.
    void RobustSolve(const CameraIntrinsics& camera, std::vector<int>* out_inliers);
    void MeasureQuality(const CameraIntrinsics& camera, const std::vector<int>& inliers);

    CameraPlacement placement_;
    int32_t retakePoint_ = -1;
    uint64_t finishedSolves_ = 0;
    PoseQuality quality_;
};

// Image targets for an image size: the headset-front order, or the
// headset-relative one (two on the axis first, which set the field of view).
std::vector<cv::Point2f> AlignmentTargets(int32_t imageWidth, int32_t imageHeight, bool headsetRelative);

}  // namespace KST::Calibration
