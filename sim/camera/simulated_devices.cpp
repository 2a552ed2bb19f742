/*
 * Turns the command line's virtual camera requests into catalogue entries. A scenario request
 * becomes an openable virtual scene device, a stereo request is listed by name and path only, and
 * every other kind is skipped.
 */
#include "sim/camera/simulated_devices.h"

#include <algorithm>
#include <memory>

#include "sim/camera/scene_device.h"

namespace KST {

SimulatedDeviceProvider::SimulatedDeviceProvider(std::vector<VirtualCameraRequest> requests)
    : requests_(std::move(requests)) {}

bool SimulatedDeviceProvider::Serves(const std::vector<VirtualCameraRequest>& requests) {
    // True when at least one request is of a simulated kind; an empty list gives false.
    return std::any_of(requests.begin(), requests.end(), [](const VirtualCameraRequest& request) {
        return request.kind == VirtualCameraRequest::Kind::Scenario ||
               request.kind == VirtualCameraRequest::Kind::Stereo;
    });
}

void SimulatedDeviceProvider::Enumerate(std::vector<DeviceEntry>* out_entries) {
    // i is the request's place among all requests, skipped ones included, so each path keeps its
    // command-line position.
    for (size_t i = 0; i < requests_.size(); ++i) {
        DeviceEntry entry;
        switch (requests_[i].kind) {
            case VirtualCameraRequest::Kind::Scenario:
                entry.name = "Virtual Camera";
                entry.path = VirtualDevicePath("0001", i, requests_[i].source);
                entry.create = [] { return std::unique_ptr<VideoDevice>(new VirtualSceneDevice()); };
                break;
            case VirtualCameraRequest::Kind::Stereo:
                // Opened through the stereo SDK, never by the capture kit.
                entry.name = "ZED";
                entry.path = VirtualDevicePath("0004", i, requests_[i].source);
                break;
            // Any other kind adds no entry.
            default:
                continue;
        }
        out_entries->push_back(std::move(entry));
    }
}

}  // namespace KST
