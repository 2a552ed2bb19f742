#pragma once

#include <cstdint>
#include <memory>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "capture/device_catalog.h"
#include "capture/frame_pump.h"
#include "capture/video_device.h"
#include "capture/virtual_camera_options.h"

// Virtual cameras take any size within these bounds; a wanted size outside them
// is brought to the nearest one inside.
constexpr int32_t kVirtualMinSize = 16;
constexpr int32_t kVirtualMaxWidth = 7680;
constexpr int32_t kVirtualMaxHeight = 4320;

// The simulated world's camera at the wanted size, at the scenario's frame rate.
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

// Plays a video file or a folder of images, looping, scaled to the wanted size.
class VirtualPlaybackDevice : public VideoDevice {
  public:
    VirtualPlaybackDevice(VirtualCameraRequest::Kind kind, std::string source);
    ~VirtualPlaybackDevice() override;

    bool Setup(int32_t wantedWidth, int32_t wantedHeight) override;
    bool Start(FrameSink* sink) override;
    void Stop() override;
    int32_t width() const override { return width_; }
    int32_t height() const override { return height_; }

  private:
    struct Reader;

    VirtualCameraRequest::Kind kind_;
    std::string source_;
    int32_t width_ = 0;
    int32_t height_ = 0;
    std::unique_ptr<Reader> reader_;
    FramePump pump_;
};

// The image files of a folder (by extension), sorted by name.
std::vector<std::string> ImageFilesInFolder(const std::string& folder);

// Lists the virtual cameras of the command line, with vid/pid-style paths
// ("virtual#vid_ffff&pid_000N&mi_00#<ordinal>#{virtual}<source>").
class VirtualDeviceProvider : public DeviceProvider {
  public:
    explicit VirtualDeviceProvider(std::vector<VirtualCameraRequest> requests);
    void Enumerate(std::vector<DeviceEntry>* out_entries) override;

  private:
    std::vector<VirtualCameraRequest> requests_;
};

// The device tables of the tool: the machine's video devices, then the virtual
// cameras the argument vector asks for. Unknown virtual camera values are reported
// as debug lines.
std::shared_ptr<DeviceCatalog> CreateCaptureDeviceCatalog(const std::vector<std::string>& args);
