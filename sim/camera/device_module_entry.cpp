/*
 * Exports the module's ABI number and a factory that builds a simulated device provider from the
 * command line's virtual camera requests.
 */
#include <vector>

#include "capture/device_module.h"
#include "sim/camera/simulated_devices.h"

// The module's entry points (device_module.h).
extern "C" __attribute__((visibility("default"))) int ct_device_module_abi() { return KST::kDeviceModuleAbi; }

extern "C" __attribute__((visibility("default"))) KST::DeviceProvider* ct_device_module_create(
    const std::vector<KST::VirtualCameraRequest>* requests) {
    // Returns null when there are no requests or none asks for a simulated camera.
    if (requests == nullptr || !KST::SimulatedDeviceProvider::Serves(*requests)) {
        return nullptr;
    }
    return new KST::SimulatedDeviceProvider(*requests);
}
