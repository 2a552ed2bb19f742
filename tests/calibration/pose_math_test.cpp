#include <gtest/gtest.h>

#include <cmath>

#include "common/matrix4.h"
#include "common/pose.h"

namespace KST {
namespace {

void ExpectSameRotation(const Quatf& a, const Quatf& b, float tolerance) {
    // q and -q are the same rotation.
    const float dot = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    EXPECT_NEAR(std::fabs(dot), 1.0f, tolerance);
}

TEST(PoseMath, RotationVectorToQuaternion) {
    const Quatf q = QuatFromRotationVector({0.0f, 0.0f, 3.14159265f / 2.0f});
    const Vector3f v = Rotate(q, {1.0f, 0.0f, 0.0f});
    EXPECT_NEAR(v.x, 0.0f, 1e-6f);
    EXPECT_NEAR(v.y, 1.0f, 1e-6f);
    const Quatf identity = QuatFromRotationVector({0.0f, 0.0f, 0.0f});
    EXPECT_EQ(identity.w, 1.0f);
    EXPECT_EQ(identity.x, 0.0f);
}

TEST(PoseMath, ProductAndInverse) {
    const Pose a{QuatFromAxisAngle({1, 2, 3}, 0.7f), {0.1f, -0.2f, 0.3f}};
    const Pose b{QuatFromAxisAngle({-1, 0, 2}, 1.2f), {1.0f, 2.0f, -0.5f}};
    const Vector3f p{0.3f, 0.4f, -0.6f};
    // (a x b) applied to p equals a applied to (b applied to p).
    const Vector3f composed = Transform(a * b, p);
    const Vector3f chained = Transform(a, Transform(b, p));
    EXPECT_NEAR(composed.x, chained.x, 1e-5f);
    EXPECT_NEAR(composed.y, chained.y, 1e-5f);
    EXPECT_NEAR(composed.z, chained.z, 1e-5f);
    const Pose round = a * Inverse(a);
    EXPECT_NEAR(Length(round.position), 0.0f, 1e-6f);
    ExpectSameRotation(round.orientation, Quatf{}, 1e-6f);
}

TEST(PoseMath, YawBuildsAboutY) {
    const Quatf q = QuatFromEuler(0.5f, 0.0f, 0.0f);
    EXPECT_NEAR(q.x, 0.0f, 1e-7f);
    EXPECT_NEAR(q.y, std::sin(0.25f), 1e-7f);
    EXPECT_NEAR(q.z, 0.0f, 1e-7f);
    EXPECT_NEAR(q.w, std::cos(0.25f), 1e-7f);
}

struct EulerCase {
    float yaw, pitch, roll;
};

class EulerRoundTrip : public ::testing::TestWithParam<EulerCase> {};

// Angles taken from an orientation rebuild the same orientation, also at the
// pitch singularity where yaw folds into roll.
TEST_P(EulerRoundTrip, ExtractionThenRebuild) {
    const EulerCase c = GetParam();
    const Quatf q = QuatFromEuler(c.yaw, c.pitch, c.roll);
    float yaw = 0, pitch = 0, roll = 0;
    EulerFromQuat(q, &yaw, &pitch, &roll);
    ExpectSameRotation(QuatFromEuler(yaw, pitch, roll), q, 2e-6f);
    if (std::fabs(c.pitch) < 1.5f) {
        EXPECT_NEAR(yaw, c.yaw, 1e-5f);
        EXPECT_NEAR(pitch, c.pitch, 1e-5f);
        EXPECT_NEAR(roll, c.roll, 1e-5f);
    }
}

INSTANTIATE_TEST_SUITE_P(Angles, EulerRoundTrip,
                         ::testing::Values(EulerCase{0.0f, 0.0f, 0.0f}, EulerCase{0.5f, 0.0f, 0.0f},
                                           EulerCase{-2.0f, 0.4f, 1.1f}, EulerCase{3.0f, -1.2f, -2.9f},
                                           EulerCase{0.3f, 1.5707963f, 0.0f}, EulerCase{0.0f, -1.5707963f, 0.7f}));

TEST(PoseMath, LookAtIsTheInverseOfTheCameraPose) {
    // A camera placed and turned: its look-at view must map its own position to
    // the origin and a point in front of it onto -z.
    const Pose camera{QuatFromEuler(0.4f, -0.3f, 0.2f), {0.5f, 1.2f, -0.7f}};
    const Vector3f eye = camera.position;
    const Vector3f target = eye + Rotate(camera.orientation, {0, 0, -1});
    const Vector3f up = Rotate(camera.orientation, {0, 1, 0});
    const Matrix4f view = LookAtRH(eye, target, up);
    const Matrix4f expected = Matrix4f::FromPose(Inverse(camera));
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            EXPECT_NEAR(view.M[i][j], expected.M[i][j], 1e-5f) << i << "," << j;
        }
    }
}

}  // namespace
}  // namespace KST
