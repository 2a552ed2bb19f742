#pragma once

// The control socket's command language: one command per line, words
// separated by blanks. sim/README.md lists the commands.

#include <cstdint>
#include <string>

#include "sim/world/world_state.h"

namespace KST {
namespace Sim {

enum class CommandKind {
    Ping,        // ping
    Get,         // get <device> [<time>]
    Read,        // read <device>  (as "get", the buttons as an input read sees them)
    Move,        // move <device> <pose>
    Press,       // press <device> <button>
    Release,     // release <device> <button>
    ShowBoard,   // board <pose>
    HideBoard,   // board hide
    Mount,       // mount <pose>   (the camera's static or relative pose)
    Track,       // track <device> on|off
    Connect,     // connect <device> on|off
    Worn,        // worn on|off
    Quit,        // quit
    Reset,       // reset          (back to the scenario as loaded)
    Motion,      // motion <device> <ax> <ay> <az> <period> [<start>] | motion <device> off
    CarryBoard,  // board carry <left|right|object|static> <pose>
    Backdrop,    // backdrop grey|green
    Frames,      // frames <from> <to>   (the latencies of the camera's frames that landed then)
};

struct ControlCommand {
    CommandKind kind = CommandKind::Ping;
    Device device = Device::Head;
    uint32_t button = 0;
    Pose pose;
    bool on = false;
    Vector3f amplitude;
    double periodSeconds = 0.0;
    double time = -1.0;   // "get": the moment asked about; "motion": when it started; negative for now
    double until = -1.0;  // "frames": the span's end (its start is `time`)
    MountKind carrier = MountKind::Static;
    Backdrop backdrop = Backdrop::Grey;
};

// Longest line the socket accepts, line end excluded.
constexpr size_t kMaxCommandLength = 1024;

// Parses one line (without its line end; a trailing '\r' is ignored). On
// failure out_error holds a short reason for the "error: " reply.
bool ParseControlCommand(const std::string& line, ControlCommand* out_command, std::string* out_error);

}  // namespace Sim
}  // namespace KST
