#pragma once

#include <vector>

#include "capture/device_catalog.h"
#include "capture/virtual_camera_options.h"

namespace KST {

// Lists the simulated cameras among the command line's virtual cameras: the
// world's camera as "Virtual Camera" (driven here) and the stereo camera as
// "ZED" (opened by the tool through the stereo SDK, whose stand-in serves the
// same world). Paths carry each request's place on the command line.
class SimulatedDeviceProvider : public DeviceProvider {
  public:
    explicit SimulatedDeviceProvider(std::vector<VirtualCameraRequest> requests);
    void Enumerate(std::vector<DeviceEntry>* out_entries) override;

    // True when any request is for a simulated camera.
    static bool Serves(const std::vector<VirtualCameraRequest>& requests);

  private:
    std::vector<VirtualCameraRequest> requests_;
};

}  // namespace KST
