/*
 * Checks the manual calibration helpers. SetHorizontalFov derives the view tangents and the focal
 * lengths from a field of view. ExtrinsicCalibration converts between yaw, pitch and roll and the
 * orientation, in both directions. UpdateManualView turns the delayed carrier pose combined with
 * the camera pose into a view matrix, and picks which controllers to draw.
 */
#include "calibration/manual_extrinsics.h"

#include <gtest/gtest.h>

namespace KST::Calibration {
namespace {

TEST(ManualExtrinsics, HorizontalFovSetsTheTangents) {
    CameraIntrinsics camera;
    camera.imageWidth = 1920;
    camera.imageHeight = 1080;
    camera.cameraMatrix = (cv::Mat_<double>(3, 3) << 1000, 0, 960, 0, 1000, 540, 0, 0, 1);
    // 90° gives tan 45° = 1 on each side, so fx = 960/1 = 960. With fy set equal, the vertical
    // tangent is 540/960 = 0.5625.
    SetHorizontalFov(90.0f, &camera);
    EXPECT_NEAR(camera.leftTan, 1.0f, 1e-6f);
    EXPECT_NEAR(camera.rightTan, 1.0f, 1e-6f);
    EXPECT_NEAR(camera.upTan, 0.5625f, 1e-6f);
    EXPECT_NEAR(camera.downTan, 0.5625f, 1e-6f);
    EXPECT_NEAR(camera.cameraMatrix.at<double>(0, 0), 960.0, 1e-3);
    EXPECT_NEAR(camera.cameraMatrix.at<double>(1, 1), 960.0, 1e-3);
    EXPECT_NEAR(HorizontalFovDegrees(camera), 90.0f, 1e-4f);
}

TEST(ManualExtrinsics, AnglesRebuildTheOrientation) {
    ExtrinsicCalibration extrinsics;
    // A yaw of 0.5 rad about y stores half the angle: y = sin 0.25 and w = cos 0.25.
    extrinsics.SetManualPose({0.1f, 0.2f, 0.3f}, 0.5f, 0.0f, 0.0f);
    const Pose& pose = extrinsics.Placement().cameraPose;
    EXPECT_NEAR(pose.orientation.y, std::sin(0.25f), 1e-7f);
    EXPECT_NEAR(pose.orientation.w, std::cos(0.25f), 1e-7f);
    EXPECT_FLOAT_EQ(pose.position.z, 0.3f);
    // A pose given whole shows its angles on the sliders.
    extrinsics.SetCameraPose({QuatFromEuler(0.2f, -0.3f, 0.4f), {}});
    EXPECT_NEAR(extrinsics.Placement().yaw, 0.2f, 1e-5f);
    EXPECT_NEAR(extrinsics.Placement().pitch, -0.3f, 1e-5f);
    EXPECT_NEAR(extrinsics.Placement().roll, 0.4f, 1e-5f);
}

TEST(ManualExtrinsics, ViewFollowsTheDelayedCarrier) {
    ManualViewInput input;
    // Only the right controller is connected, so only the right hand is drawn.
    input.connectedControllers = RightHandController;
    input.delayedAttachedPose = {QuatFromEuler(0.5f, 0.0f, 0.0f), {1.0f, 0.0f, 0.0f}};
    input.delayedRightHandPose.position = {0.0f, 1.0f, 0.0f};
    const Pose cameraPose{QuatFromEuler(0.0f, 0.2f, 0.0f), {0.0f, 0.1f, 0.0f}};
    const ManualView view = UpdateManualView(cameraPose, input);
    // The carrier pose is applied on the left, placing the camera relative to its carrier.
    const Pose c = input.delayedAttachedPose * cameraPose;
    // The view maps the camera's own position to the origin and its forward to -z.
    const Matrix4f expected = Matrix4f::FromPose(Inverse(c));
    // Only the first three rows are compared.
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 4; ++j) {
            EXPECT_NEAR(view.view.M[i][j], expected.M[i][j], 1e-5f);
        }
    }
    EXPECT_FALSE(view.left.draw);
    EXPECT_TRUE(view.right.draw);
    EXPECT_TRUE(view.right.mirrorModel);
    EXPECT_EQ(view.right.pose.position.y, 1.0f);
}

}  // namespace
}  // namespace KST::Calibration
