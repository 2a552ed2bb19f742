#pragma once

#include <memory>
#include <vector>

#include "capture/device_catalog.h"
#include "capture/jpeg_codec.h"
#include "capture/video_device.h"
#include "capture/virtual_camera_options.h"

namespace KST {

// A virtual camera that sends its frames as motion JPEG, like a USB camera:
// each BGR frame of the device it wraps is compressed on that device's thread
// before it reaches the sink.
class MjpegVirtualDevice : public VideoDevice, private FrameSink {
  public:
    explicit MjpegVirtualDevice(std::unique_ptr<VideoDevice> inner);
    ~MjpegVirtualDevice() override;

    bool Setup(int32_t wantedWidth, int32_t wantedHeight) override;
    bool Start(FrameSink* sink) override;
    void Stop() override;
    int32_t width() const override { return inner_->width(); }
    int32_t height() const override { return inner_->height(); }
    SampleFormat sampleFormat() const override { return SampleFormat::Mjpeg; }
    bool ListControls(std::vector<CameraControl>* out_controls) override;
    bool SetControl(uint32_t id, int32_t value) override;

  private:
    void OnSample(const uint8_t* data, size_t bytes, size_t stride,
                  std::chrono::steady_clock::time_point landed) override;

    std::unique_ptr<VideoDevice> inner_;
    FrameSink* sink_ = nullptr;
    JpegEncoder encoder_;
    std::vector<uint8_t> jpeg_;
};

// Lists the devices of `inner`, those of the virtual camera requests that ask
// for motion JPEG (by the ordinal in their path) wrapped in MjpegVirtualDevice.
class MjpegVirtualProvider : public DeviceProvider {
  public:
    MjpegVirtualProvider(std::unique_ptr<DeviceProvider> inner, std::vector<VirtualCameraRequest> requests);
    void Enumerate(std::vector<DeviceEntry>* out_entries) override;

  private:
    std::unique_ptr<DeviceProvider> inner_;
    std::vector<VirtualCameraRequest> requests_;
};

}  // namespace KST
