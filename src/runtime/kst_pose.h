#pragma once

// Conversions between the runtime's kstPosef and the tool's KST::Pose, which
// share one layout: quaternion x, y, z, w, then position x, y, z.

#include <cstddef>

#include "common/pose.h"
#include "runtime/kst_types.h"

namespace KST {

static_assert(sizeof(kstPosef) == sizeof(Pose), "kstPosef and KST::Pose have one size");
static_assert(offsetof(kstPosef, orientation) == offsetof(Pose, orientation) &&
                  offsetof(kstPosef, position) == offsetof(Pose, position),
              "kstPosef and KST::Pose have one layout");

inline Pose FromKst(const kstPosef& pose) {
    Pose out;
    out.orientation = {pose.orientation.x, pose.orientation.y, pose.orientation.z, pose.orientation.w};
    out.position = {pose.position.x, pose.position.y, pose.position.z};
    return out;
}

inline kstPosef ToKst(const Pose& pose) {
    kstPosef out;
    out.orientation = {pose.orientation.x, pose.orientation.y, pose.orientation.z, pose.orientation.w};
    out.position = {pose.position.x, pose.position.y, pose.position.z};
    return out;
}

}  // namespace KST
