/*
 * Tests ExtrinsicCalibration by placing a camera with known intrinsics and pose, back-projecting
 * each target pixel into tracking space, and putting the headset's front point there before
 * feeding one ExtrinsicsStep per point. After the tenth point the solve runs, and the tests
 * compare its placement, quality figures and reprojected markers with the known truth. Each
 * fixture calls SetAttachedDevice or SetHeadsetRelative before EnterExtrinsics, and then steps
 * through the points in order. Other tests cover retaking an outlier, the pose's uncertainty, the
 * two-point tangent rescale, placement of the virtual controller, and the messages reported for
 * missing or untracked devices.
 */
#include "calibration/extrinsic_calibration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <opencv2/calib3d.hpp>

namespace KST::Calibration {
namespace {

// UpdateTangentsFromMatrix derives the tangent fields from the matrix just set. The rescale and
// placement tests compare against those tangents, so it must follow any change to cameraMatrix.
CameraIntrinsics TestFisheyeCamera() {
    CameraIntrinsics camera;
    camera.imageWidth = 1280;
    camera.imageHeight = 720;
    camera.fisheye = true;
    camera.cameraMatrix = (cv::Mat_<double>(3, 3) << 520, 0, 641, 0, 518, 362, 0, 0, 1);
    camera.distCoeffs = (cv::Mat_<double>(4, 1) << 0.08, -0.03, 0.01, -0.002);
    camera.UpdateTangentsFromMatrix();
    return camera;
}

// Only k1 and k2 are nonzero. The rescale test expects fx 800 and fy 795 to halve to 400 and
// 397.5.
CameraIntrinsics TestCamera() {
    CameraIntrinsics camera;
    camera.imageWidth = 1280;
    camera.imageHeight = 720;
    camera.cameraMatrix = (cv::Mat_<double>(3, 3) << 800, 0, 650, 0, 795, 356, 0, 0, 1);
    camera.distCoeffs = (cv::Mat_<double>(8, 1) << -0.1, 0.03, 0, 0, 0, 0, 0, 0);
    camera.UpdateTangentsFromMatrix();
    return camera;
}

// The 3-D point a camera at `cameraInTracking` (our axes: looking along -z)
// sees at `pixel`, `depth` metres away.
Vector3f PointSeenAt(const CameraIntrinsics& camera, const Pose& cameraInTracking, cv::Point2f pixel, float depth) {
    // Without a new projection matrix, undistortPoints returns normalized coordinates (x/z, y/z).
    // Scaling them by depth therefore gives the camera-frame point at that depth. The fisheye
    // model needs its own undistortion, which is why there are two branches.
    std::vector<cv::Point2f> in{pixel}, out;
    if (camera.fisheye) {
        cv::fisheye::undistortPoints(in, out, camera.cameraMatrix, camera.distCoeffs);
    } else {
        cv::undistortPoints(in, out, camera.cameraMatrix, camera.distCoeffs);
    }
    // OpenCV axes (x right, y down, z forward) to ours: y and z flip.
    const Vector3f local{out[0].x * depth, -out[0].y * depth, -depth};
    return Transform(cameraInTracking, local);
}

// q and -q are the same rotation, hence the fabs. The min keeps rounding from pushing the dot
// above 1, where acos would return NaN.
float AngleBetween(const Quatf& a, const Quatf& b) {
    const float dot = std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w);
    return 2.0f * std::acos(std::min(1.0f, dot));
}

struct MountCase {
    const char* name;
    int32_t attachedDeviceType;
    bool fisheye;
};

// The same closed loop runs once for each MountCase in the Mounts instantiation.
class ExtrinsicClosedLoop : public ::testing::TestWithParam<MountCase> {};

// Ten points held at the targets of a camera with a known pose (static, or
// riding on the right-hand controller): the solve recovers that pose and the
// reprojected markers land on their targets.
TEST_P(ExtrinsicClosedLoop, RecoversTheCameraPose) {
    CameraIntrinsics camera = GetParam().fisheye ? TestFisheyeCamera() : TestCamera();
    const Pose controller{QuatFromEuler(0.3f, -0.2f, 0.1f), {0.2f, 1.1f, -0.4f}};
    const Pose mount{QuatFromEuler(-0.1f, 0.05f, 0.02f), {0.03f, 0.05f, -0.02f}};  // camera on the controller
    // On the controller, the expected result is the mount: the camera's pose relative to the
    // controller, not its tracking pose.
    const bool onController = GetParam().attachedDeviceType == AttachedRightHand;
    const Pose cameraInTracking =
        onController ? controller * mount : Pose{QuatFromEuler(0.6f, -0.15f, 0.05f), {1.0f, 1.6f, 2.0f}};

    ExtrinsicCalibration extrinsics;
    extrinsics.SetAttachedDevice(GetParam().attachedDeviceType);
    // The attached device must be set before entering, since EnterExtrinsics is called with it
    // already chosen.
    ASSERT_TRUE(extrinsics.EnterExtrinsics(camera, {}));

    ExtrinsicsFrameContext context;
    context.runtime.hmdPresent = true;
    context.runtime.hmdMounted = true;
    context.runtime.connectedControllers = LeftHandController | RightHandController;
    context.runtime.rightHand = {true, controller};
    context.runtime.head.tracked = true;
    context.buttons.readOk = true;
    context.buttons.rightConnected = true;
    context.buttons.previousButtons = ButtonA;
    cv::Mat frame(720, 1280, CV_8UC3);
    for (int i = 0; i < kAlignmentPointCount; ++i) {
        // The headset's front point sits at the target, 1.2 to 2.4 m away.
        const Vector3f front = PointSeenAt(camera, cameraInTracking, extrinsics.targetPoints[static_cast<size_t>(i)],
                                           1.2f + 0.13f * static_cast<float>(i));
        // Yaw cycles through 0, 0.2 and 0.4 rad. The solve therefore sees the headset at differing
        // orientations and must use only its front point.
        const Quatf headTurn = QuatFromEuler(0.2f * static_cast<float>(i % 3), 0.1f, 0.0f);
        // The head position is chosen so that it plus the rotated front offset lands exactly on
        // front.
        context.runtime.head.pose = {headTurn, front - Rotate(headTurn, {0.0f, 0.0f, -kHeadsetFrontOffset})};
        frame.setTo(cv::Scalar::all(0));
        const ExtrinsicsStepReport report = extrinsics.ExtrinsicsStep(frame, context, &camera);
        EXPECT_TRUE(report.pointTaken);
        EXPECT_TRUE(report.status.messages.empty());
        // Only the tenth point triggers the solve; earlier steps just take their point.
        EXPECT_EQ(report.solved, i == kAlignmentPointCount - 1);
    }
    // After a solve the index sits one past the last point.
    ASSERT_EQ(extrinsics.SampleIndex(), kAlignmentPointCount + 1);

    const Pose expected = onController ? mount : cameraInTracking;
    const CameraPlacement& placement = extrinsics.Placement();
    EXPECT_LT(Length(placement.cameraPose.position - expected.position), 0.001f);
    // 0.1 degree expressed in radians.
    EXPECT_LT(AngleBetween(placement.cameraPose.orientation, expected.orientation), 0.1f * 3.14159265f / 180.0f);
    for (int i = 0; i < kAlignmentPointCount; ++i) {
        // Each reprojected marker must fall within half a pixel of its target.
        EXPECT_LT(cv::norm(extrinsics.reprojectedPoints[i] - extrinsics.targetPoints[i]), 0.5) << i;
    }
    // The Euler angles rebuild the solved orientation (to float resolution).
    EXPECT_LT(
        AngleBetween(QuatFromEuler(placement.yaw, placement.pitch, placement.roll), placement.cameraPose.orientation),
        2e-3f);
}

// The test names come from MountCase::name through the lambda.
INSTANTIATE_TEST_SUITE_P(Mounts, ExtrinsicClosedLoop,
                         ::testing::Values(MountCase{"Static", StaticCamera, false},
                                           MountCase{"OnRightController", AttachedRightHand, false},
                                           // The solver's lens is the pinhole: fisheye targets are undistorted first.
                                           MountCase{"StaticFisheye", StaticCamera, true}),
                         [](const ::testing::TestParamInfo<MountCase>& info) { return info.param.name; });

// A static camera's ten points taken by a headset; point `moved` (if any) is
// taken while the headset is 8 cm off its target, as when the button was
// pressed while it still moved.
struct AlignmentWalk {
    // The same static pose as the Static mount case, so the closed-loop expectations carry over.
    CameraIntrinsics camera = TestCamera();
    Pose cameraInTracking{QuatFromEuler(0.6f, -0.15f, 0.05f), {1.0f, 1.6f, 2.0f}};
    ExtrinsicCalibration extrinsics;
    ExtrinsicsFrameContext context;
    cv::Mat frame{720, 1280, CV_8UC3};

    AlignmentWalk() {
        extrinsics.SetAttachedDevice(StaticCamera);
        // The return value is not checked here; the tests that use this walk assert on pointTaken
        // instead.
        extrinsics.EnterExtrinsics(camera, {});
        context.runtime.hmdPresent = true;
        context.runtime.hmdMounted = true;
        context.runtime.connectedControllers = LeftHandController | RightHandController;
        context.runtime.head.tracked = true;
        context.buttons.readOk = true;
        context.buttons.rightConnected = true;
        context.buttons.previousButtons = ButtonA;
    }

    ExtrinsicsStepReport TakePoint(int index, bool moved) {
        Vector3f front = PointSeenAt(camera, cameraInTracking, extrinsics.targetPoints[static_cast<size_t>(index)],
                                     1.2f + 0.13f * static_cast<float>(index));
        if (moved) {
            // An 8 cm shift along x moves the point mostly across its ray, so it reprojects well
            // off its target.
            front = front + Vector3f{0.08f, 0.0f, 0.0f};
        }
        // With the default orientation, the head is placed so that the front offset along -z ends
        // at front.
        context.runtime.head.pose = {Quatf{}, front - Vector3f{0.0f, 0.0f, -kHeadsetFrontOffset}};
        frame.setTo(cv::Scalar::all(0));
        return extrinsics.ExtrinsicsStep(frame, context, &camera);
    }
};

TEST(RobustPose, PointTakenWhileMovingIsFlaggedAndLeftOut) {
    constexpr int kMoved = 3;
    AlignmentWalk walk;
    for (int i = 0; i < kAlignmentPointCount; ++i) {
        ASSERT_TRUE(walk.TakePoint(i, i == kMoved).pointTaken);
    }
    const ExtrinsicCalibration& e = walk.extrinsics;
    ASSERT_EQ(e.SampleIndex(), kAlignmentPointCount + 1);
    const PoseQuality& q = e.Quality();
    ASSERT_TRUE(q.valid);
    ASSERT_EQ(q.points.size(), static_cast<size_t>(kAlignmentPointCount));
    for (int i = 0; i < kAlignmentPointCount; ++i) {
        EXPECT_EQ(q.points[i].outlier, i == kMoved) << i;
        if (i != kMoved) {
            EXPECT_LT(q.points[i].reprojectionPixels, 0.5) << i;
            EXPECT_LT(q.points[i].residualMm, 1.0) << i;
        }
    }
    // The moved point shows its 8 cm off the ray (less the part along it).
    EXPECT_GT(q.points[kMoved].residualMm, 40.0);
    // The moved point lies beyond the outlier threshold, so flagging it follows from its
    // reprojection alone.
    EXPECT_GT(q.points[kMoved].reprojectionPixels, kAlignmentOutlierPixels);
    // The pose ignores it ...
    EXPECT_LT(Length(e.Placement().cameraPose.position - walk.cameraInTracking.position), 0.001f);
    EXPECT_LT(AngleBetween(e.Placement().cameraPose.orientation, walk.cameraInTracking.orientation),
              0.1f * 3.14159265f / 180.0f);
    // ... where a plain solve over all ten points is pulled centimetres away.
    cv::Mat r, t;
    // A plain solvePnP uses all ten points with no outlier rejection. This is the baseline that
    // shows the robust solve matters.
    cv::solvePnP(e.alignmentPoints, e.targetPoints, walk.camera.cameraMatrix, walk.camera.distCoeffs, r, t);
    cv::Matx33d rm;
    cv::Rodrigues(r, rm);
    // The camera centre in the solve's frame is -Rᵀt.
    const cv::Vec3d plain = -(rm.t() * cv::Vec3d(t.at<double>(0), t.at<double>(1), t.at<double>(2)));
    const Vector3f truth = walk.cameraInTracking.position;
    // Tracking space to OpenCV's solve is the identity here (static camera).
    EXPECT_GT(cv::norm(plain - cv::Vec3d(truth.x, truth.y, truth.z)), 0.01);

    // Re-taking the point properly: all ten agree, and the pose stays.
    ASSERT_TRUE(walk.extrinsics.RetakePoint(kMoved));
    EXPECT_EQ(walk.extrinsics.SampleIndex(), kMoved);
    const ExtrinsicsStepReport report = walk.TakePoint(kMoved, false);
    EXPECT_TRUE(report.pointTaken);
    EXPECT_TRUE(report.solved);
    EXPECT_EQ(walk.extrinsics.Quality().OutlierCount(), 0u);
    EXPECT_LT(Length(e.Placement().cameraPose.position - walk.cameraInTracking.position), 0.001f);
    // An index equal to the point count is out of range and is refused.
    EXPECT_FALSE(walk.extrinsics.RetakePoint(kAlignmentPointCount));
}

// With noisy points the pose's 95 % interval is not vacuous and holds the truth.
TEST(RobustPose, UncertaintyCoversTheError) {
    AlignmentWalk walk;
    cv::RNG rng(5);
    for (int i = 0; i < kAlignmentPointCount; ++i) {
        walk.TakePoint(i, false);
        // 3 mm of tracking noise on the point just taken.
        cv::Point3f& p = walk.extrinsics.alignmentPoints[static_cast<size_t>(i)];
        // Gaussian noise with a standard deviation of 3 mm is added on each axis, applied after
        // the point is taken.
        p += cv::Point3f(static_cast<float>(rng.gaussian(0.003)), static_cast<float>(rng.gaussian(0.003)),
                         static_cast<float>(rng.gaussian(0.003)));
    }
    // The tenth TakePoint solved before noise reached point 9. Solving again explicitly makes the
    // pose use all ten noisy points.
    walk.extrinsics.SolveCameraPose(walk.camera);
    const PoseQuality& q = walk.extrinsics.Quality();
    ASSERT_TRUE(q.valid);
    EXPECT_EQ(q.OutlierCount(), 0u);
    const double error =
        Length(walk.extrinsics.Placement().cameraPose.position - walk.cameraInTracking.position) * 1000.0;
    EXPECT_GT(q.positionMm, 0.5);
    // The true position error must lie inside the reported 95 % bound. The bound must also exceed
    // 0.5 mm, so it cannot be met trivially.
    EXPECT_LE(error, q.positionMm);
    EXPECT_GT(q.orientationDeg, 0.0);
}

class TarsaRescale : public ::testing::Test {
  protected:
    // Confirms points 0 and 1 with the right controller at the given places.
    void ConfirmFirstTwo(const Vector3f& first, const Vector3f& second) {
        // Headset-relative mode must be set before entering. Each step below then consumes one
        // pending confirmation at the controller's current position.
        camera_ = TestCamera();
        extrinsics_.SetHeadsetRelative(true);
        ASSERT_TRUE(extrinsics_.EnterExtrinsics(camera_, {}));
        ExtrinsicsFrameContext context;
        context.headset.rightHand.tracked = true;
        context.headset.confirmPending = true;
        cv::Mat frame(720, 1280, CV_8UC3);
        for (const Vector3f& at : {first, second}) {
            context.headset.rightHand.pose.position = at;
            EXPECT_TRUE(extrinsics_.ExtrinsicsStep(frame, context, &camera_).headsetEventsConsumed);
        }
        EXPECT_EQ(extrinsics_.SampleIndex(), 2);
    }

    CameraIntrinsics camera_;
    ExtrinsicCalibration extrinsics_;
};

TEST_F(TarsaRescale, QuarterMetreDoublesTheTangents) {
    // The two points are 0.25 m apart along -z. The test expects the tangents to double and the
    // focal lengths to halve: 800 to 400 and 795 to 397.5.
    ConfirmFirstTwo({0.0f, 0.0f, -0.3f}, {0.0f, 0.0f, -0.55f});
    const CameraIntrinsics before = TestCamera();
    EXPECT_NEAR(camera_.upTan, 2.0f * before.upTan, 1e-4f);
    EXPECT_NEAR(camera_.downTan, 2.0f * before.downTan, 1e-4f);
    EXPECT_NEAR(camera_.leftTan, 2.0f * before.leftTan, 1e-4f);
    EXPECT_NEAR(camera_.rightTan, 2.0f * before.rightTan, 1e-4f);
    EXPECT_NEAR(camera_.cameraMatrix.at<double>(0, 0), 400.0, 0.05);
    EXPECT_NEAR(camera_.cameraMatrix.at<double>(1, 1), 397.5, 0.05);
}

TEST_F(TarsaRescale, LostTrackingLeavesTheTangents) {
    // Two confirmations at the same place give zero separation. The camera is then left exactly as
    // TestCamera built it.
    ConfirmFirstTwo({0.1f, 0.2f, -0.3f}, {0.1f, 0.2f, -0.3f});
    EXPECT_EQ(camera_.upTan, TestCamera().upTan);
    EXPECT_EQ(camera_.cameraMatrix.at<double>(0, 0), 800.0);
}

TEST(TarsaPlacement, PlacesTheVirtualController) {
    AlignmentWalk walk;
    for (int i = 0; i < 7; ++i) {
        ASSERT_TRUE(walk.TakePoint(i, false).pointTaken);
    }
    ASSERT_EQ(walk.extrinsics.SampleIndex(), 7);  // far distance, up and to the left
    const CameraIntrinsics camera = TestCamera();
    // The placement is expected 0.8 m ahead along -z. Its x and y are 0.8 times half the left and
    // up tangents, with x negated to lie on the left.
    const TarsaTargetPlacement placement = walk.extrinsics.PlaceTarsaTarget(camera, true, true);
    EXPECT_NEAR(placement.modelPose.position.x, -0.8f * 0.5f * camera.leftTan, 1e-6f);
    EXPECT_NEAR(placement.modelPose.position.y, 0.8f * 0.5f * camera.upTan, 1e-6f);
    EXPECT_NEAR(placement.modelPose.position.z, -0.8f, 1e-6f);
    EXPECT_TRUE(placement.mirrorModel);
    // The green ambient channel of the placement is expected to be exactly 0.7.
    EXPECT_EQ(placement.ambient[1], 0.7f);
}

struct DeviceCase {
    const char* name;
    int32_t attached;
    bool hmdPresent, hmdMounted, headTracked, rightTracked, objectConnected;
    bool ready;
    std::vector<std::string> messages;
};

class TrackedDevicesCheck : public ::testing::TestWithParam<DeviceCase> {};

TEST_P(TrackedDevicesCheck, ReportsWhatIsMissing) {
    const DeviceCase& c = GetParam();
    ExtrinsicCalibration extrinsics;
    extrinsics.SetAttachedDevice(c.attached);
    ExtrinsicsFrameContext context;
    context.runtime.hmdPresent = c.hmdPresent;
    context.runtime.hmdMounted = c.hmdMounted;
    // The left controller is never connected, so every case that gets past the headset checks
    // lists that message first.
    context.runtime.connectedControllers = RightHandController | (c.objectConnected ? TrackedObject : 0u);
    context.runtime.head.tracked = c.headTracked;
    context.runtime.rightHand.tracked = c.rightTracked;
    const TrackedDevicesStatus status = extrinsics.CheckTrackedDevices(context);
    EXPECT_EQ(extrinsics.devicesReady, c.ready);
    EXPECT_EQ(status.messages, c.messages);
}

// In NoHeadset and NotWorn the expected list holds only the headset message; the controller and
// tracking messages do not appear there. WrongType passes 3, which matches none of the named
// attachment constants.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrackedDevicesCheck,
    ::testing::Values(
        DeviceCase{"NoHeadset", StaticCamera, false, false, false, false, false, false, {"HMD is not connected."}},
        DeviceCase{"NotWorn",
                   StaticCamera,
                   true,
                   false,
                   false,
                   false,
                   false,
                   false,
                   {"Please put a post-it to block the hmd prox sensor on HMD."}},
        DeviceCase{"StaticReady", StaticCamera, true, true, true, false, false, true, {"Left pallo is not connected."}},
        DeviceCase{"RightUntracked",
                   AttachedRightHand,
                   true,
                   true,
                   false,
                   false,
                   false,
                   false,
                   {"Left pallo is not connected.", "Right pallo is not tracked.", "HMD is not tracked."}},
        DeviceCase{"ObjectMissing",
                   AttachedTrackedObject,
                   true,
                   true,
                   true,
                   true,
                   false,
                   false,
                   {"Left pallo is not connected.", "VR object is not connected."}},
        DeviceCase{"WrongType",
                   3,
                   true,
                   true,
                   true,
                   true,
                   false,
                   false,
                   {"Left pallo is not connected.", "Attached device type is wrong."}}),
    [](const ::testing::TestParamInfo<DeviceCase>& info) { return info.param.name; });

}  // namespace
}  // namespace KST::Calibration
