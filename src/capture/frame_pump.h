#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <opencv2/core.hpp>
#include <thread>

#include "capture/video_device.h"

namespace KST {

// The streaming thread of a virtual device: produces a frame at a steady rate and
// hands it to the sink, like a camera's driver would.
class FramePump {
  public:
    // Fills `out_frame` with the next 8-bit BGR frame; false to skip this tick.
    // A producer that knows when its frame lands sets `out_landed`; left alone,
    // the frame is stamped when the producer returns.
    using Producer = std::function<bool(cv::Mat* out_frame, std::chrono::steady_clock::time_point* out_landed)>;

    ~FramePump();

    void Start(double framesPerSecond, Producer producer, FrameSink* sink);
    // Stops the thread; safe to call more than once.
    void Stop();

  private:
    void Run(double framesPerSecond);

    Producer producer_;
    FrameSink* sink_ = nullptr;
    std::thread thread_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool stopRequested_ = false;
};

// Frame rates outside this range are taken as the nearest end.
constexpr double kMinPumpFps = 0.5;
constexpr double kMaxPumpFps = 240.0;

}  // namespace KST
