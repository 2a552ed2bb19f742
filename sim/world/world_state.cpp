/*
 * Turns a world snapshot into what is true at a given moment, and builds poses from raw numbers.
 * ResolvedAt copies the state and adds each active device's sinusoidal sway to its rest pose. It
 * then places a carried board by composing it with its carrier's swayed pose. CameraPoseInTracking
 * composes a carried camera's mount pose with its device in the same way. PoseFromValues checks
 * seven numbers and normalises them into a Pose.
 */
#include "sim/world/world_state.h"

#include <cmath>

namespace KST {
namespace Sim {

namespace {
constexpr double kMaxCoordinate = 1.0e4;
}

WorldState ResolvedAt(const WorldState& state, double time) {
    WorldState resolved = state;
    for (DeviceState& device : resolved.devices) {
        DeviceMotion& m = device.motion;
        // With a period of 2 s, w is pi. Half a second after startTime, the x offset is
        // amplitude.x times sin(pi/2), which is the full amplitude.x.
        if (m.active && m.periodSeconds > 0.0) {
            const double w = 2.0 * 3.14159265358979323846 / m.periodSeconds;
            const double t = time - m.startTime;
            const Vector3f offset{static_cast<float>(m.amplitude.x * std::sin(w * t)),
                                  static_cast<float>(m.amplitude.y * std::sin(1.37 * w * t + 0.6)),
                                  static_cast<float>(m.amplitude.z * std::sin(0.71 * w * t + 1.1))};
            device.pose.position = device.pose.position + offset;
        }
        // Cleared even when the period is not positive, so a resolved state never sways again.
        m.active = false;
    }
    // Runs after the device loop, so a carried board follows its carrier's swayed pose, not its
    // rest pose.
    BoardTruth& board = resolved.board;
    const DeviceState* carrier = nullptr;
    switch (board.carrier) {
        case MountKind::LeftHand:
            carrier = &resolved.Get(Device::LeftHand);
            break;
        case MountKind::RightHand:
            carrier = &resolved.Get(Device::RightHand);
            break;
        case MountKind::TrackedObject:
            carrier = &resolved.Get(Device::TrackedObject);
            break;
        case MountKind::Static:
            break;
    }
    if (carrier != nullptr) {
        board.pose = carrier->pose * board.pose;
        board.visible = board.visible && carrier->connected;
        // Marking the board Static keeps a second resolve from applying the carrier pose again.
        board.carrier = MountKind::Static;
    }
    return resolved;
}

bool CameraPoseInTracking(const WorldState& state, Pose* out_pose) {
    const CameraMount& mount = state.mount;
    const DeviceState* carrier = nullptr;
    switch (mount.kind) {
        case MountKind::Static:
            *out_pose = mount.pose;
            return true;
        case MountKind::LeftHand:
            carrier = &state.Get(Device::LeftHand);
            break;
        case MountKind::RightHand:
            carrier = &state.Get(Device::RightHand);
            break;
        case MountKind::TrackedObject:
            carrier = &state.Get(Device::TrackedObject);
            break;
    }
    // A camera on a disconnected device reports no pose and leaves out_pose untouched.
    if (carrier == nullptr || !carrier->connected) {
        return false;
    }
    // The camera keeps moving with its carrier even while tracking is lost:
    // only the runtime's view of the device is affected.
    *out_pose = carrier->pose * mount.pose;
    return true;
}

bool PoseFromValues(const double (&values)[7], Pose* out_pose) {
    for (double v : values) {
        if (!std::isfinite(v)) {
            return false;
        }
    }
    const double norm =
        std::sqrt(values[0] * values[0] + values[1] * values[1] + values[2] * values[2] + values[3] * values[3]);
    // Quaternions whose length is at most 1e-9 are rejected before the division below.
    if (!(norm > 1e-9)) {
        return false;
    }
    for (int i = 4; i < 7; ++i) {
        if (std::fabs(values[i]) > kMaxCoordinate) {
            return false;
        }
    }
    Pose pose;
    // Example: values (0, 0, 0, 2, 1, 2, 3) give norm 2, orientation (0, 0, 0, 1) and position (1,
    // 2, 3).
    pose.orientation = {static_cast<float>(values[0] / norm), static_cast<float>(values[1] / norm),
                        static_cast<float>(values[2] / norm), static_cast<float>(values[3] / norm)};
    pose.position = {static_cast<float>(values[4]), static_cast<float>(values[5]), static_cast<float>(values[6])};
    *out_pose = pose;
    return true;
}

}  // namespace Sim
}  // namespace KST
