#pragma once

#include <cstdint>

#include "capture/frame_pump.h"
#include "capture/video_device.h"

namespace KST {

// The simulated world's camera at the wanted size, at the scenario's frame rate.
// Each frame shows the world as it was one camera latency ago.
class VirtualSceneDevice : public VideoDevice {
  public:
    bool Setup(int32_t wantedWidth, int32_t wantedHeight) override;
    bool Start(FrameSink* sink) override;
    void Stop() override;
    int32_t width() const override { return width_; }
    int32_t height() const override { return height_; }

  private:
    int32_t width_ = 0;
    int32_t height_ = 0;
    double framesPerSecond_ = 30.0;
    FramePump pump_;
};

}  // namespace KST
