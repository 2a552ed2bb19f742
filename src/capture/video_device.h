#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "capture/camera_control.h"
#include "capture/video_mode.h"

namespace KST {

// Receives the frames of a streaming device, on the device's own thread.
class FrameSink {
  public:
    virtual ~FrameSink() = default;
    // One frame in the device's sampleFormat() (for BGR24: top-first rows,
    // `stride` bytes apart, three bytes per pixel in blue, green, red order;
    // for MJPEG one picture of `bytes` bytes), with the time it landed on the
    // monotonic clock.
    // A device that stamps its frames itself (a driver's buffer time) gives that
    // stamp: this thread may get to hand the frame over a while later.
    virtual void OnSample(const uint8_t* data, size_t bytes, size_t stride,
                          std::chrono::steady_clock::time_point landed) = 0;
};

// One capture device as the capture kit drives it: a real video device or a
// virtual one. Start negotiates the size, then streams frames to the sink on a
// thread of its own until Stop (or destruction).
class VideoDevice {
  public:
    virtual ~VideoDevice() = default;

    // Opens the device at the wanted size or the closest size it offers. On
    // success width() and height() give the delivered size.
    virtual bool Setup(int32_t wantedWidth, int32_t wantedHeight) = 0;
    // Starts streaming into `sink`, which must outlive Stop.
    virtual bool Start(FrameSink* sink) = 0;
    // Stops streaming and releases the device; safe to call more than once.
    virtual void Stop() = 0;

    virtual int32_t width() const = 0;
    virtual int32_t height() const = 0;
    // How the samples handed to the sink are laid out; set by Setup.
    virtual SampleFormat sampleFormat() const { return SampleFormat::Bgr24; }
    // The modes the device offers (empty when it does not say), and the one
    // Setup chose.
    virtual std::vector<VideoMode> modes() const { return {}; }
    virtual VideoMode mode() const {
        VideoMode chosen;
        chosen.size = FrameSize{width(), height()};
        chosen.fourcc = FourccOf(sampleFormat());
        return chosen;
    }

    // The device's settings with their current values; readable while streaming.
    virtual bool ListControls(std::vector<CameraControl>* out_controls) { return false; }
    virtual bool SetControl(uint32_t id, int32_t value) { return false; }
};

}  // namespace KST
