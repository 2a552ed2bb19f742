/*
 * Keeps one simulated world under a single mutex. It holds the current WorldState, the scenario
 * state that Reset returns to, and a time-stamped history for StateAt. It also keeps per-device
 * latched button presses, and an optional control server whose lines run through Execute,
 * ParseControlCommand and Apply. Every mutator goes through Modify, which changes state_, raises
 * its revision and records the result. Readers receive copies resolved for a time with ResolvedAt.
 * Acquire builds the process-wide instance and loads its scenario once.
 */
#include "sim/world/world.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <sstream>

#include "common/monotonic_clock.h"
#include "kernel/log.h"
#include "sim/world/control_server.h"
#include "sim/world/scenario_reader.h"

namespace KST {
namespace Sim {
namespace {

kstlog::Channel logger("Sim:World");

// A variable set to an empty value counts as unset.
const char* EnvOrNull(const char* name) {
    const char* value = std::getenv(name);
    return (value != nullptr && value[0] != '\0') ? value : nullptr;
}

// "ok <frames> <mean> <min> <max>", latencies in milliseconds.
std::string DescribeFrames(const FrameLatencies& f) {
    char line[128];
    // Mean, min and max are printed with three decimals, after the frame count.
    std::snprintf(line, sizeof line, "ok %zu %.3f %.3f %.3f", f.frames, f.meanMs, f.minMs, f.maxMs);
    return line;
}

// Seven numbers: the orientation quaternion as x y z w, then the position as x y z.
void AppendPose(std::ostringstream& out, const Pose& p) {
    out << p.orientation.x << ' ' << p.orientation.y << ' ' << p.orientation.z << ' ' << p.orientation.w << ' '
        << p.position.x << ' ' << p.position.y << ' ' << p.position.z;
}

}  // namespace

World* World::Acquire(std::string* out_error) {
    static std::mutex acquireMutex;
    // Built with the default scenario on first use. The mutex below guards only the one-time setup
    // after that.
    static World world;
    static bool ready = false;

    std::lock_guard<std::mutex> lock(acquireMutex);
    if (ready) {
        return &world;
    }
    std::string error;
    if (const char* scenario = EnvOrNull("CT_SIM_SCENARIO")) {
        logger.LogInfo("reading scenario ", scenario);
        // ready stays false on failure, so a later call reads the scenario again. LoadScenarioFile
        // leaves the default state in place meanwhile.
        if (!world.LoadScenarioFile(scenario, &error)) {
            if (out_error != nullptr) {
                *out_error = "cannot read the world scenario " + error;
            }
            return nullptr;
        }
    }
    if (const char* control = EnvOrNull("CT_SIM_CONTROL")) {
        // A socket that fails to open is only logged; the world is still marked ready.
        if (!world.StartControlServer(control, &error)) {
            logger.LogWarning("no control socket: ", error);
        }
    }
    ready = true;
    return &world;
}

// loaded_ is declared after state_, so it copies the state that is already built. The lock is
// taken only because LogChange expects mutex_ to be held.
World::World() : state_(DefaultWorldState()), loaded_(state_) {
    std::lock_guard<std::mutex> lock(mutex_);
    LogChange();
}

// The history drops an entry only once the one after it started at or before now -
// kHistorySeconds. With changes at 0, 1 and 5 and now = 5, the cutoff is 2, so 0 goes and 1, still
// in force at 2, stays. At least one entry always remains.
void World::LogChange() {
    const double now = MonotonicSeconds();
    changes_.emplace_back(now, state_);
    // Keep the change that was in force kHistorySeconds ago, and all after it.
    while (changes_.size() > 1 && changes_[1].first <= now - kHistorySeconds) {
        changes_.pop_front();
    }
}

World::~World() { StopControlServer(); }

// The scenario is read onto a fresh default state, not the current one, so changes made earlier do
// not leak into it. On failure the world is untouched.
bool World::LoadScenarioFile(const std::string& path, std::string* out_error) {
    WorldState state = DefaultWorldState();
    if (!ReadScenarioFile(path, &state, out_error)) {
        return false;
    }
    AdoptScenario(state);
    return true;
}

bool World::LoadScenarioText(const std::string& text, std::string* out_error) {
    WorldState state = DefaultWorldState();
    if (!ReadScenarioText(text, &state, out_error)) {
        return false;
    }
    AdoptScenario(state);
    return true;
}

// The revision goes on from the current one, so a reader watching it sees a change. Latches and
// history are cleared, so StateAt cannot return a state from before the scenario.
void World::AdoptScenario(WorldState state) {
    std::lock_guard<std::mutex> lock(mutex_);
    state.revision = state_.revision + 1;
    state_ = loaded_ = state;
    std::fill(std::begin(latchedPresses_), std::end(latchedPresses_), 0u);
    changes_.clear();
    LogChange();
}

WorldState World::Snapshot() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return ResolvedAt(state_, MonotonicSeconds());
}

// upper_bound finds the first change after time, and the entry before it is the state in force
// then. With changes at 1 and 4, time 3 gives the state of 1, and time 0.5 gives the oldest.
// changes_ is never empty here, because every clear is followed by LogChange.
WorldState World::StateAt(double time) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = std::upper_bound(changes_.begin(), changes_.end(), time,
                               [](double t, const std::pair<double, WorldState>& c) { return t < c.first; });
    const WorldState& base = it == changes_.begin() ? changes_.front().second : std::prev(it)->second;
    return ResolvedAt(base, time);
}

// Gives held buttons OR latched presses, then clears the latch. If A is pressed and released
// between reads, this read gives A and the next gives 0. It does not change the revision or the
// history.
uint32_t World::ReadButtons(Device device) {
    std::lock_guard<std::mutex> lock(mutex_);
    const size_t i = static_cast<size_t>(device);
    const uint32_t seen = state_.devices[i].buttons | latchedPresses_[i];
    latchedPresses_[i] = 0;
    return seen;
}

// The change, the revision bump and the history entry all happen under one lock, so a reader sees
// either none of them or all of them.
template <typename Change>
void World::Modify(Change change) {
    std::lock_guard<std::mutex> lock(mutex_);
    change(state_);
    ++state_.revision;
    LogChange();
}

void World::MoveDevice(Device device, const Pose& pose) {
    Modify([&](WorldState& s) { s.Get(device).pose = pose; });
}

// A release clears only the held bit. The latch set on press survives until the next ReadButtons
// of this device.
void World::SetButton(Device device, uint32_t buttonBits, bool pressed) {
    Modify([&](WorldState& s) {
        uint32_t& held = s.Get(device).buttons;
        if (pressed) {
            held |= buttonBits;
            latchedPresses_[static_cast<size_t>(device)] |= buttonBits;
        } else {
            held &= ~buttonBits;
        }
    });
}

void World::SetTracked(Device device, bool tracked) {
    Modify([&](WorldState& s) { s.Get(device).tracked = tracked; });
}

void World::SetConnected(Device device, bool connected) {
    Modify([&](WorldState& s) { s.Get(device).connected = connected; });
}

void World::ShowBoard(const Pose& pose) {
    Modify([&](WorldState& s) {
        s.board.pose = pose;
        s.board.visible = true;
    });
}

void World::HideBoard() {
    Modify([&](WorldState& s) { s.board.visible = false; });
}

void World::SetMountPose(const Pose& pose) {
    Modify([&](WorldState& s) { s.mount.pose = pose; });
}

void World::SetWorn(bool worn) {
    Modify([&](WorldState& s) { s.headsetWorn = worn; });
}

void World::SetMotion(Device device, const Vector3f& amplitude, double periodSeconds, double startTime) {
    // The start time is taken before the lock. Amplitude and period are stored even when they
    // leave the motion inactive.
    const double start = startTime >= 0.0 ? startTime : MonotonicSeconds();
    Modify([&](WorldState& s) {
        DeviceMotion& m = s.Get(device).motion;
        m.active = Length(amplitude) > 0.0f && periodSeconds > 0.0;
        m.amplitude = amplitude;
        m.periodSeconds = periodSeconds;
        m.startTime = start;
    });
}

void World::CarryBoard(MountKind carrier, const Pose& relativePose) {
    Modify([&](WorldState& s) {
        s.board.carrier = carrier;
        s.board.pose = relativePose;
        s.board.visible = true;
    });
}

void World::SetBackdrop(Backdrop backdrop) {
    Modify([&](WorldState& s) { s.camera.backdrop = backdrop; });
}

void World::RequestQuit() {
    Modify([&](WorldState& s) { s.shouldQuit = true; });
}

// Unlike AdoptScenario, this keeps the history, so StateAt for earlier times still shows the state
// from before the reset.
void World::Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    const uint64_t revision = state_.revision + 1;
    state_ = loaded_;
    state_.revision = revision;
    std::fill(std::begin(latchedPresses_), std::end(latchedPresses_), 0u);
    LogChange();
}

std::string World::Describe(Device device, double time, int64_t buttons) const {
    // A negative time means now.
    const DeviceState d = (time < 0.0 ? Snapshot() : StateAt(time)).Get(device);
    std::ostringstream out;
    out << "ok ";
    AppendPose(out, d.pose);
    out << ' ' << (d.connected ? 1 : 0) << ' ' << (d.tracked ? 1 : 0) << ' ' << (buttons < 0 ? d.buttons : buttons);
    return out.str();
}

// Ping and every change fall through to a plain "ok"; only Get, Read and Frames have values in the
// reply.
std::string World::Apply(const ControlCommand& c) {
    switch (c.kind) {
        case CommandKind::Ping:
            break;
        case CommandKind::Get:
            return Describe(c.device, c.time);
        case CommandKind::Read:
            // For a process that plays the device's own input to another
            // runtime: it must see a press that came and went between its reads.
            return Describe(c.device, -1.0, ReadButtons(c.device));
        case CommandKind::Move:
            MoveDevice(c.device, c.pose);
            break;
        case CommandKind::Press:
        case CommandKind::Release:
            SetButton(c.device, c.button, c.kind == CommandKind::Press);
            break;
        case CommandKind::ShowBoard:
            ShowBoard(c.pose);
            break;
        case CommandKind::HideBoard:
            HideBoard();
            break;
        case CommandKind::Mount:
            SetMountPose(c.pose);
            break;
        case CommandKind::Track:
            SetTracked(c.device, c.on);
            break;
        case CommandKind::Connect:
            SetConnected(c.device, c.on);
            break;
        case CommandKind::Worn:
            SetWorn(c.on);
            break;
        case CommandKind::Quit:
            RequestQuit();
            break;
        case CommandKind::Reset:
            Reset();
            break;
        case CommandKind::Motion:
            SetMotion(c.device, c.amplitude, c.periodSeconds, c.time);
            break;
        case CommandKind::CarryBoard:
            CarryBoard(c.carrier, c.pose);
            break;
        case CommandKind::Backdrop:
            SetBackdrop(c.backdrop);
            break;
        case CommandKind::Frames:
            // Reads the frame log without mutex_, which relies on the log's own locking.
            return DescribeFrames(cameraFrames_.Between(c.time, c.until));
    }
    return "ok";
}

std::string World::Execute(const std::string& line) {
    ControlCommand command;
    std::string error;
    // Parse errors come back as a reply line, not as a failure of the call.
    if (!ParseControlCommand(line, &command, &error)) {
        return "error: " + error;
    }
    return Apply(command);
}

bool World::StartControlServer(const std::string& path, std::string* out_error) {
    // The server is started before mutex_ is taken. If one is already installed, the new one is
    // dropped when `server` leaves scope.
    auto server = std::make_unique<ControlServer>([this](const std::string& line) { return Execute(line); });
    if (!server->Start(path, out_error)) {
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (server_) {
        if (out_error != nullptr) {
            *out_error = "control server already running on " + server_->Path();
        }
        return false;
    }
    server_ = std::move(server);
    logger.LogInfo("control socket open at ", path);
    return true;
}

void World::StopControlServer() {
    std::unique_ptr<ControlServer> server;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Moving out under the lock leaves server_ empty for any concurrent Start.
        server = std::move(server_);
    }
    // Stopped outside the lock: the serving thread may be inside Execute.
    server.reset();
}

}  // namespace Sim
}  // namespace KST
