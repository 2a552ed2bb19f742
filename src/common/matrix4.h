#pragma once

// Row-major 4x4 float matrix acting on column vectors (p' = M p): translation in
// the last column. The tool builds its projection and view matrices with it and
// the render device uploads it.

#include "common/pose.h"

namespace KST {

struct Vector4f {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;
};

struct Matrix4f {
    float M[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

    static Matrix4f Identity() { return {}; }

    static Matrix4f Translation(const Vector3f& t) {
        Matrix4f m;
        m.M[0][3] = t.x;
        m.M[1][3] = t.y;
        m.M[2][3] = t.z;
        return m;
    }

    static Matrix4f Scaling(float sx, float sy, float sz) {
        Matrix4f m;
        m.M[0][0] = sx;
        m.M[1][1] = sy;
        m.M[2][2] = sz;
        return m;
    }

    // Rotation matrix of a unit quaternion.
    static Matrix4f FromQuat(const Quatf& q) {
        const float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
        const float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
        const float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
        Matrix4f m;
        m.M[0][0] = 1 - 2 * (yy + zz);
        m.M[0][1] = 2 * (xy - wz);
        m.M[0][2] = 2 * (xz + wy);
        m.M[1][0] = 2 * (xy + wz);
        m.M[1][1] = 1 - 2 * (xx + zz);
        m.M[1][2] = 2 * (yz - wx);
        m.M[2][0] = 2 * (xz - wy);
        m.M[2][1] = 2 * (yz + wx);
        m.M[2][2] = 1 - 2 * (xx + yy);
        return m;
    }

    // translation(p) x rotation(q): the placement of a pose.
    static Matrix4f FromPose(const Pose& pose) { return Translation(pose.position) * FromQuat(pose.orientation); }

    Matrix4f Transposed() const {
        Matrix4f t;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) t.M[r][c] = M[c][r];
        return t;
    }

    friend Matrix4f operator*(const Matrix4f& a, const Matrix4f& b) {
        Matrix4f r;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                r.M[i][j] =
                    a.M[i][0] * b.M[0][j] + a.M[i][1] * b.M[1][j] + a.M[i][2] * b.M[2][j] + a.M[i][3] * b.M[3][j];
        return r;
    }

    Vector4f Transform(const Vector4f& v) const {
        return {M[0][0] * v.x + M[0][1] * v.y + M[0][2] * v.z + M[0][3] * v.w,
                M[1][0] * v.x + M[1][1] * v.y + M[1][2] * v.z + M[1][3] * v.w,
                M[2][0] * v.x + M[2][1] * v.y + M[2][2] * v.z + M[2][3] * v.w,
                M[3][0] * v.x + M[3][1] * v.y + M[3][2] * v.z + M[3][3] * v.w};
    }
};


// Right-handed view matrix: the eye looks along its own -z towards target, +y up.
inline Matrix4f LookAtRH(const Vector3f& eye, const Vector3f& target, const Vector3f& up) {
    const Vector3f zAxis = Normalized(eye - target);
    const Vector3f xAxis = Normalized(Cross(up, zAxis));
    const Vector3f yAxis = Cross(zAxis, xAxis);
    Matrix4f v;
    const Vector3f axes[3] = {xAxis, yAxis, zAxis};
    for (int i = 0; i < 3; ++i) {
        v.M[i][0] = axes[i].x;
        v.M[i][1] = axes[i].y;
        v.M[i][2] = axes[i].z;
        v.M[i][3] = -Dot(axes[i], eye);
    }
    return v;
}

}  // namespace KST
