#include <vector>

#include "capture/device_module.h"
#include "sim/camera/simulated_devices.h"

// The module's entry points (device_module.h).
extern "C" __attribute__((visibility("default"))) int ct_device_module_abi() { return kDeviceModuleAbi; }

extern "C" __attribute__((visibility("default"))) DeviceProvider* ct_device_module_create(
    const std::vector<VirtualCameraRequest>* requests) {
    if (requests == nullptr || !SimulatedDeviceProvider::Serves(*requests)) {
        return nullptr;
    }
    return new SimulatedDeviceProvider(*requests);
}
