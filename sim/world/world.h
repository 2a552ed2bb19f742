#pragma once

// The simulated world that every stand-in of this machine's missing hardware
// shares: the runtime stand-in, the virtual camera, the stereo camera SDK
// stand-in and the headset service simulator read their devices, camera and
// board from it, and tests change it through its commands or its control
// socket. One world per process (this is a shared library for that reason).
//
// Environment:
//   CT_SIM_SCENARIO  scenario file to start from (built-in default when unset)
//   CT_SIM_CONTROL   path of the Unix-domain control socket (none when unset)

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "sim/world/control_command.h"
#include "sim/world/frame_log.h"
#include "sim/world/world_state.h"

namespace KST {
namespace Sim {

class ControlServer;

class World {
  public:
    // The process-wide world. The first successful call reads the scenario
    // named by CT_SIM_SCENARIO and opens the control socket named by
    // CT_SIM_CONTROL. Null with out_error when the scenario cannot be read (a
    // later call tries again). A control socket that cannot be opened is
    // reported on the debug output and leaves the world usable without it.
    static World* Acquire(std::string* out_error);

    // A private world, starting from the built-in default scenario.
    World();
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // Replaces the whole state with the default scenario overlaid by the
    // given one; that state also becomes what "reset" returns to.
    bool LoadScenarioFile(const std::string& path, std::string* out_error);
    bool LoadScenarioText(const std::string& text, std::string* out_error);

    // One consistent copy of everything, as it is now (device motions applied,
    // a carried board placed; see ResolvedAt).
    WorldState Snapshot() const;
    // The same as it was at `time` (monotonic clock, seconds) within the last
    // kHistorySeconds: what a camera with latency shows. Older times give the
    // oldest state kept.
    WorldState StateAt(double time) const;
    static constexpr double kHistorySeconds = 3.0;

    // The buttons of a device as an input read sees them: the ones held now,
    // plus any pressed since the last read of this device, so that a press
    // and release between two reads still shows as down, then up.
    uint32_t ReadButtons(Device device);

    void MoveDevice(Device device, const Pose& pose);
    void SetButton(Device device, uint32_t buttonBits, bool pressed);
    void SetTracked(Device device, bool tracked);
    void SetConnected(Device device, bool connected);
    void ShowBoard(const Pose& pose);
    void HideBoard();
    void SetMountPose(const Pose& pose);
    void SetWorn(bool worn);
    // Sways a device about its pose (zero amplitude stops it); see DeviceMotion.
    // The sway starts at startTime (monotonic clock, seconds), or now when it
    // is negative: worlds of other processes given the same start move in step.
    void SetMotion(Device device, const Vector3f& amplitude, double periodSeconds, double startTime = -1.0);
    // The board rides on a device at a pose relative to it (Static: put down
    // where it is now, in tracking space).
    void CarryBoard(MountKind carrier, const Pose& relativePose);
    void SetBackdrop(Backdrop backdrop);
    void RequestQuit();
    void Reset();

    // The frames the world's camera handed over, as it records them: what
    // latency each really had (the "frames" command reads it).
    FrameLog& CameraFrames() { return cameraFrames_; }
    const FrameLog& CameraFrames() const { return cameraFrames_; }

    // Applies a parsed command; the reply line (without line end) is "ok",
    // "ok <values>" for queries, or "error: <reason>".
    std::string Apply(const ControlCommand& command);
    // Parses and applies one line of the control language.
    std::string Execute(const std::string& line);

    // Serves the control language on a Unix-domain socket at path.
    bool StartControlServer(const std::string& path, std::string* out_error);
    void StopControlServer();

  private:
    // Makes a freshly read scenario the current and the reset state.
    void AdoptScenario(WorldState state);
    template <typename Change>
    void Modify(Change change);
    // "ok <pose> connected tracked buttons"; the buttons given, or the held ones when negative.
    std::string Describe(Device device, double time, int64_t buttons = -1) const;

    // Records the state after a change, for StateAt; called with mutex_ held.
    void LogChange();

    mutable std::mutex mutex_;
    WorldState state_;
    std::deque<std::pair<double, WorldState>> changes_;  // oldest first
    WorldState loaded_;                                  // the state "reset" returns to
    uint32_t latchedPresses_[kDeviceCount] = {};
    std::unique_ptr<ControlServer> server_;
    FrameLog cameraFrames_;  // locks on its own: the camera records while commands run
};

// Sends one command line to a control socket and waits (5 s at most) for its
// reply line. False with out_error when the socket cannot be reached.
bool SendControlCommand(const std::string& socketPath, const std::string& line, std::string* out_reply,
                        std::string* out_error);

}  // namespace Sim
}  // namespace KST
