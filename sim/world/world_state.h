#pragma once

// What the simulated world is made of: the true camera, where it is mounted,
// the calibration board and the tracked devices. Plain values, copied out of
// the world as one consistent snapshot.

#include <array>
#include <cstdint>
#include <vector>

#include "common/pose.h"

namespace KST {
namespace Sim {

enum class CameraModel { Pinhole, Fisheye };

// What the camera sees behind the board and the devices: a grey room, or a
// plain green screen for keying.
enum class Backdrop { Grey, Green };

// The camera as it really is; calibration results are compared with this.
struct CameraTruth {
    CameraModel model = CameraModel::Pinhole;
    int32_t width = 1280;
    int32_t height = 720;
    double fx = 1000.0;
    double fy = 1000.0;
    double cx = 640.0;
    double cy = 360.0;
    // OpenCV order: k1 k2 p1 p2 [k3 [k4 k5 k6]] for pinhole, k1..k4 for fisheye.
    std::vector<double> distortion;
    double framesPerSecond = 30.0;
    double latencyMs = 0.0;
    // Gaussian pixel noise on each frame that shows the board, in grey levels
    // (standard deviation); a fresh draw every frame.
    double noiseSigma = 0.0;
    Backdrop backdrop = Backdrop::Grey;
};

// The devices the runtime tracks. The values double as indices.
enum class Device : int32_t { Head = 0, LeftHand = 1, RightHand = 2, TrackedObject = 3 };
constexpr int32_t kDeviceCount = 4;

// Where the camera sits: fixed in tracking space, or carried by a device.
enum class MountKind { Static, LeftHand, RightHand, TrackedObject };

struct CameraMount {
    MountKind kind = MountKind::Static;
    // Static: the camera's pose in tracking space. Otherwise: relative to the
    // carrying device. The camera looks along its own -z with +y up.
    Pose pose;
};

enum class BoardType { Chessboard, SymmetricCircles, AsymmetricCircles };

// The calibration target. In the board's frame the feature (column c, row r)
// lies at (c * squareSize, r * squareSize, 0), as OpenCV's calibration lays
// out its object points; the printed face is seen from the board's -z side.
struct BoardTruth {
    BoardType type = BoardType::Chessboard;
    int32_t columns = 9;
    int32_t rows = 6;
    double squareSize = 0.025;
    bool visible = true;
    // Static: the board frame in tracking space. Carried (left, right, object):
    // the board frame relative to the carrying device, which moves it.
    MountKind carrier = MountKind::Static;
    Pose pose;
};

// Controller button bits, as the runtime reports them.
enum ButtonBits : uint32_t {
    kButtonA = 0x1,
    kButtonB = 0x2,
    kButtonX = 0x100,
    kButtonY = 0x200,
};

// A scripted sway of a device about its pose, so that tests and demos get
// smooth, repeatable motion without streaming commands: offsets of
// amplitude x sin(w t), y sin(1.37 w t + 0.6), z sin(0.71 w t + 1.1) metres,
// with w = 2 pi / period and t counted from when the motion started.
struct DeviceMotion {
    bool active = false;
    Vector3f amplitude;
    double periodSeconds = 2.0;
    double startTime = 0.0;  // monotonic clock, seconds
};

struct DeviceState {
    Pose pose;  // where the device rests; a motion sways it about this pose
    DeviceMotion motion;
    bool connected = false;
    bool tracked = false;
    uint32_t buttons = 0;  // ButtonBits held down now
};

struct WorldState {
    CameraTruth camera;
    CameraMount mount;
    BoardTruth board;
    std::array<DeviceState, kDeviceCount> devices;
    bool headsetWorn = true;
    bool shouldQuit = false;
    // Counts every applied change, so that a reader can tell that something moved.
    uint64_t revision = 0;

    const DeviceState& Get(Device d) const { return devices[static_cast<size_t>(d)]; }
    DeviceState& Get(Device d) { return devices[static_cast<size_t>(d)]; }
};

// The state as it is at `time` (monotonic clock, seconds): device motions
// applied to the device poses, a carried board placed in tracking space.
// Motions are cleared in the result, so resolving it again changes nothing.
WorldState ResolvedAt(const WorldState& state, double time);

// The camera's true pose in tracking space. A camera on a device that is not
// connected has no pose: false, and out_pose is left alone.
bool CameraPoseInTracking(const WorldState& state, Pose* out_pose);

}  // namespace Sim
}  // namespace KST

namespace KST {
namespace Sim {

// Builds a pose from seven numbers: quaternion x, y, z, w, then position x, y,
// z. The quaternion is normalised. False when a number is not finite, the
// quaternion has no length, or a position is further than 10 km out.
bool PoseFromValues(const double (&values)[7], Pose* out_pose);

}  // namespace Sim
}  // namespace KST
