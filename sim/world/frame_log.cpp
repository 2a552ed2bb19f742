/*
 * Keeps a bounded log of frame exposure and landing times and summarises the latencies of the
 * frames that landed in a span, under one mutex.
 */
#include "sim/world/frame_log.h"

#include <algorithm>

namespace KST {
namespace Sim {

void FrameLog::Record(double exposed, double landed) {
    std::lock_guard<std::mutex> lock(mutex_);
    frames_.push_back({exposed, landed});
    // The newest frame can never be older than itself, so the loop always stops before emptying
    // the deque. 16384 frames at 240 frames a second cover about 68 seconds, more than
    // kKeepSeconds.
    while (frames_.size() > kMaxFrames || frames_.front().landed < landed - kKeepSeconds) {
        frames_.pop_front();
    }
}

FrameLatencies FrameLog::Between(double from, double to) const {
    FrameLatencies out;
    double sumMs = 0.0;
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Frame& frame : frames_) {
        if (frame.landed < from || frame.landed > to) {
            continue;
        }
        // A frame exposed at 10.000 s that lands at 10.035 s counts as 35 ms.
        const double ms = (frame.landed - frame.exposed) * 1000.0;
        out.minMs = out.frames == 0 ? ms : std::min(out.minMs, ms);
        out.maxMs = out.frames == 0 ? ms : std::max(out.maxMs, ms);
        sumMs += ms;
        ++out.frames;
    }
    out.meanMs = out.frames > 0 ? sumMs / static_cast<double>(out.frames) : 0.0;
    return out;
}

}  // namespace Sim
}  // namespace KST
