#pragma once

// A rigid pose in tracking space: a unit quaternion (x, y, z, w) followed by a
// position (x, y, z), seven 32-bit floats, metres. The runtime's kstPosef and
// the headset link's poses share this layout.

#include <cmath>

namespace KST {

struct Vector3f {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

struct Quatf {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;
};

struct Pose {
    Quatf orientation;
    Vector3f position;
};

static_assert(sizeof(Pose) == 7 * sizeof(float), "Pose must be seven packed floats");

inline Vector3f operator+(const Vector3f& a, const Vector3f& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vector3f operator-(const Vector3f& a, const Vector3f& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vector3f operator-(const Vector3f& a) { return {-a.x, -a.y, -a.z}; }
inline Vector3f operator*(const Vector3f& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float Dot(const Vector3f& a, const Vector3f& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vector3f Cross(const Vector3f& a, const Vector3f& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float Length(const Vector3f& a) { return std::sqrt(Dot(a, a)); }
inline Vector3f Normalized(const Vector3f& a) {
    const float len = Length(a);
    return len > 0.0f ? a * (1.0f / len) : a;
}

inline Quatf Conjugate(const Quatf& q) { return {-q.x, -q.y, -q.z, q.w}; }

// Hamilton product a * b: rotating by the result rotates by b first, then a.
inline Quatf operator*(const Quatf& a, const Quatf& b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

// v rotated by q: t = 2 (u x v), result v + w t + u x t (u the vector part).
inline Vector3f Rotate(const Quatf& q, const Vector3f& v) {
    const Vector3f u{q.x, q.y, q.z};
    const Vector3f t = Cross(u, v) * 2.0f;
    return v + t * q.w + Cross(u, t);
}

// Pose product a * b: orientation a.q b.q, position a.p + a.q rotating b.p.
inline Pose operator*(const Pose& a, const Pose& b) {
    return {a.orientation * b.orientation, a.position + Rotate(a.orientation, b.position)};
}

inline Pose Inverse(const Pose& p) {
    const Quatf inv = Conjugate(p.orientation);
    return {inv, -Rotate(inv, p.position)};
}

inline Vector3f Transform(const Pose& p, const Vector3f& v) { return p.position + Rotate(p.orientation, v); }

inline Quatf QuatFromAxisAngle(const Vector3f& axis, float angle) {
    const Vector3f n = Normalized(axis);
    const float s = std::sin(angle * 0.5f);
    return {n.x * s, n.y * s, n.z * s, std::cos(angle * 0.5f)};
}

// The orientation whose rotation vector is r: |r| radians about r / |r|.
inline Quatf QuatFromRotationVector(const Vector3f& r) {
    const float angle = Length(r);
    if (angle == 0.0f) {
        return {};
    }
    return QuatFromAxisAngle(r, angle);
}

// Yaw about y, then pitch about x, then roll about z: q = Qy(yaw) Qx(pitch) Qz(roll).
inline Quatf QuatFromEuler(float yaw, float pitch, float roll) {
    const Quatf qy{0.0f, std::sin(yaw * 0.5f), 0.0f, std::cos(yaw * 0.5f)};
    const Quatf qx{std::sin(pitch * 0.5f), 0.0f, 0.0f, std::cos(pitch * 0.5f)};
    const Quatf qz{0.0f, 0.0f, std::sin(roll * 0.5f), std::cos(roll * 0.5f)};
    return Quatf{} * qy * qx * qz;
}

// Inverse of QuatFromEuler. Near pitch +-90 degrees yaw and roll turn about the
// same axis, so yaw is set to 0 and the whole turn goes into roll.
inline void EulerFromQuat(const Quatf& q, float* out_yaw, float* out_pitch, float* out_roll) {
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    const float s = 2.0f * (w * x - y * z);
    constexpr float kSingular = 0.99999988f;
    constexpr float kHalfPi = 1.57079632679489661923f;
    if (s < -kSingular || s > kSingular) {
        *out_yaw = 0.0f;
        *out_pitch = s < 0.0f ? -kHalfPi : kHalfPi;
        *out_roll = std::atan2(2.0f * (w * z - x * y), w * w + x * x - y * y - z * z);
        return;
    }
    *out_yaw = std::atan2(2.0f * (w * y + x * z), w * w - x * x - y * y + z * z);
    *out_pitch = std::asin(s);
    *out_roll = std::atan2(2.0f * (w * z + x * y), w * w - x * x + y * y - z * z);
}

// The calibration engine's matrix; kept in its own namespace so that it does not
// collide with the render framework's KST::Matrix4f.
namespace Calibration {

// A 4x4 matrix in row-major storage that multiplies column vectors: m[row][col],
// translation in the last column.
struct Matrix4f {
    float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
};

inline Matrix4f operator*(const Matrix4f& a, const Matrix4f& b) {
    Matrix4f r;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
        }
    }
    return r;
}

// The rigid transform of a pose: rotate by its orientation, then move to its position.
inline Matrix4f MatrixFromPose(const Pose& p) {
    const Quatf& q = p.orientation;
    Matrix4f r;
    r.m[0][0] = 1 - 2 * (q.y * q.y + q.z * q.z);
    r.m[0][1] = 2 * (q.x * q.y - q.z * q.w);
    r.m[0][2] = 2 * (q.x * q.z + q.y * q.w);
    r.m[1][0] = 2 * (q.x * q.y + q.z * q.w);
    r.m[1][1] = 1 - 2 * (q.x * q.x + q.z * q.z);
    r.m[1][2] = 2 * (q.y * q.z - q.x * q.w);
    r.m[2][0] = 2 * (q.x * q.z - q.y * q.w);
    r.m[2][1] = 2 * (q.y * q.z + q.x * q.w);
    r.m[2][2] = 1 - 2 * (q.x * q.x + q.y * q.y);
    r.m[0][3] = p.position.x;
    r.m[1][3] = p.position.y;
    r.m[2][3] = p.position.z;
    return r;
}

// Right-handed view matrix: the eye looks along its own -z towards target, +y up.
inline Matrix4f LookAtRH(const Vector3f& eye, const Vector3f& target, const Vector3f& up) {
    const Vector3f zAxis = Normalized(eye - target);
    const Vector3f xAxis = Normalized(Cross(up, zAxis));
    const Vector3f yAxis = Cross(zAxis, xAxis);
    Matrix4f v;
    const Vector3f axes[3] = {xAxis, yAxis, zAxis};
    for (int i = 0; i < 3; ++i) {
        v.m[i][0] = axes[i].x;
        v.m[i][1] = axes[i].y;
        v.m[i][2] = axes[i].z;
        v.m[i][3] = -Dot(axes[i], eye);
    }
    return v;
}

}  // namespace Calibration

}  // namespace KST
