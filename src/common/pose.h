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

}  // namespace KST
