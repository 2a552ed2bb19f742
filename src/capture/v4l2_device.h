#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "capture/device_catalog.h"
#include "capture/frame_size.h"
#include "capture/v4l2_io.h"
#include "capture/video_device.h"

namespace KST {

// A video4linux capture device streaming from memory-mapped buffers on a thread
// of its own. Setup lists the device's own modes (formats, sizes, frame
// intervals) and streams in the one ChooseVideoMode picks, asking the driver
// for its frame interval; formats the capture does not decode itself come as
// 24-bit BGR through the system library's conversion.
class V4l2Device : public VideoDevice {
  public:
    V4l2Device(std::shared_ptr<V4l2Io> io, std::string nodePath);
    ~V4l2Device() override;

    bool Setup(int32_t wantedWidth, int32_t wantedHeight) override;
    bool Start(FrameSink* sink) override;
    void Stop() override;

    int32_t width() const override { return width_; }
    int32_t height() const override { return height_; }
    SampleFormat sampleFormat() const override { return format_; }
    std::vector<VideoMode> modes() const override { return modes_; }
    VideoMode mode() const override { return mode_; }

    bool ListControls(std::vector<CameraControl>* out_controls) override;
    bool SetControl(uint32_t id, int32_t value) override;

  private:
    struct MappedBuffer {
        void* address = nullptr;
        size_t length = 0;
    };

    std::vector<VideoMode> OfferedModes(int32_t wantedWidth, int32_t wantedHeight);
    void AddModesOfSize(uint32_t fourcc, FrameSize size, std::vector<VideoMode>* out_modes);
    bool SetFormat(FrameSize size, uint32_t fourcc);
    void SetFrameInterval(const VideoMode& wanted);
    bool MapBuffers();
    void ReleaseBuffers();
    void StreamLoop();
    bool ReadControl(uint32_t id, CameraControl* out_control);

    std::shared_ptr<V4l2Io> io_;
    std::string nodePath_;
    int fd_ = -1;
    int32_t width_ = 0;
    int32_t height_ = 0;
    size_t stride_ = 0;
    size_t minimumBufferBytes_ = 0;
    SampleFormat format_ = SampleFormat::Bgr24;
    std::vector<VideoMode> modes_;
    VideoMode mode_;
    std::vector<MappedBuffer> buffers_;
    bool streaming_ = false;
    std::atomic<bool> stopRequested_{false};
    FrameSink* sink_ = nullptr;
    std::thread thread_;
};

// Lists the machine's video capture devices from sysfs (class/video4linux under
// `sysfsRoot`), keeping the nodes under `deviceRoot` that can capture video.
class V4l2DeviceProvider : public DeviceProvider {
  public:
    V4l2DeviceProvider(std::string sysfsRoot, std::string deviceRoot, std::shared_ptr<V4l2Io> io);
    void Enumerate(std::vector<DeviceEntry>* out_entries) override;

  private:
    std::string sysfsRoot_;
    std::string deviceRoot_;
    std::shared_ptr<V4l2Io> io_;
};

}  // namespace KST
