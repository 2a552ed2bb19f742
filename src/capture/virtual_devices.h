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

namespace KST {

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

// Lists the playback cameras (video files, image folders) among the virtual
// cameras of the command line, with vid/pid-style paths (VirtualDevicePath).
// The simulated world's cameras come from their own module (device_module.h).
class VirtualDeviceProvider : public DeviceProvider {
  public:
    explicit VirtualDeviceProvider(std::vector<VirtualCameraRequest> requests);
    void Enumerate(std::vector<DeviceEntry>* out_entries) override;

  private:
    std::vector<VirtualCameraRequest> requests_;
};

// The device tables of the tool: the machine's video devices, then the virtual
// cameras the argument vector asks for: the simulated ones from the module found
// through DeviceModuleFolders(executableFolder), then the playback ones. Unknown
// virtual camera values, and simulated cameras asked for without their module,
// are reported as debug lines.
std::shared_ptr<DeviceCatalog> CreateCaptureDeviceCatalog(const std::vector<std::string>& args,
                                                          const std::string& executableFolder);

}  // namespace KST
