#pragma once

#include "common/pose.h"
#include "common/matrix4.h"

namespace KST {

// The scenes' ambient light when a model does not ask for its own.
inline const Vector4f kDefaultAmbient{0.2f, 0.2f, 0.2f, 1.0f};

inline Vector4f AmbientOf(const float ambient[4]) { return {ambient[0], ambient[1], ambient[2], ambient[3]}; }

// Model placement of an overlay: the pose, with the model's own x axis negated
// when asked for.
inline Matrix4f ModelPlacement(const Pose& pose, bool mirror) {
    const Matrix4f placed = Matrix4f::FromPose(pose);
    return mirror ? placed * Matrix4f::Scaling(-1.0f, 1.0f, 1.0f) : placed;
}

}  // namespace KST
