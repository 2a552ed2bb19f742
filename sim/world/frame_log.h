#pragma once

// What the world's camera really delivered: for each frame, the moment its
// picture shows (its exposure) and the arrival its stamp carries (its
// landing), both on the monotonic clock. A test judges a latency measurement
// against the latency the frames had, not against the scenario's figure.

#include <cstddef>
#include <deque>
#include <mutex>

namespace KST {
namespace Sim {

// The latency (landing minus exposure) of the frames that landed in a span.
struct FrameLatencies {
    size_t frames = 0;  // none: the other fields are 0
    double meanMs = 0.0;
    double minMs = 0.0;
    double maxMs = 0.0;
};

class FrameLog {
  public:
    // Frames older than this (by landing, against the newest) are dropped, and
    // at most kMaxFrames are kept: a measurement's whole span at any frame rate
    // up to 240 frames a second.
    static constexpr double kKeepSeconds = 60.0;
    static constexpr size_t kMaxFrames = 16384;

    // Frames are recorded in the order they land; thread-safe.
    void Record(double exposed, double landed);
    // The frames that landed within [from, to] (monotonic seconds).
    FrameLatencies Between(double from, double to) const;

  private:
    struct Frame {
        double exposed;
        double landed;
    };
    mutable std::mutex mutex_;
    std::deque<Frame> frames_;  // oldest first
};

}  // namespace Sim
}  // namespace KST
