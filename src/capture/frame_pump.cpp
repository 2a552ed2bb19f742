/*
 * Runs a producer on its own thread at a fixed rate and passes each valid frame to a sink. Start
 * stops any earlier thread before it replaces the producer and sink. Stop sets a flag under the
 * mutex and wakes the thread, which then exits at its next wait.
 */
#include "capture/frame_pump.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "kernel/thread_start.h"

namespace KST {

FramePump::~FramePump() { Stop(); }

void FramePump::Start(double framesPerSecond, Producer producer, FrameSink* sink) {
    Stop();
    producer_ = std::move(producer);
    sink_ = sink;
    stopRequested_ = false;
    thread_ = KST::StartThread([this, framesPerSecond] { Run(framesPerSecond); });
}

void FramePump::Stop() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopRequested_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void FramePump::Run(double framesPerSecond) {
    // Non-finite rates fall back to 30 fps, and the rest are clamped. For example, 1000 becomes
    // 240, a period of about 4.17 ms.
    const double fps = std::isfinite(framesPerSecond) ? std::clamp(framesPerSecond, kMinPumpFps, kMaxPumpFps) : 30.0;
    const auto period =
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(1.0 / fps));
    auto next = std::chrono::steady_clock::now();
    cv::Mat frame;
    for (;;) {
        std::chrono::steady_clock::time_point landed{};
        // A frame that is empty or not 8-bit with 3 channels is dropped without notice. The byte
        // count passed on is the row stride times the rows, so any row padding is included.
        if (producer_(&frame, &landed) && frame.type() == CV_8UC3 && !frame.empty()) {
            if (landed == std::chrono::steady_clock::time_point{}) {
                landed = std::chrono::steady_clock::now();
            }
            sink_->OnSample(frame.data, frame.step[0] * static_cast<size_t>(frame.rows), frame.step[0], landed);
        }
        next += period;
        const auto now = std::chrono::steady_clock::now();
        if (next < now) {
            next = now;  // running late: do not try to catch up with a burst
        }
        std::unique_lock<std::mutex> guard(lock_);
        // The predicate is checked before waiting, so a stop requested while a frame was being
        // produced still ends the loop at once.
        if (wake_.wait_until(guard, next, [this] { return stopRequested_; })) {
            return;
        }
    }
}

}  // namespace KST
