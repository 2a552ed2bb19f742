#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "capture/video_device.h"

namespace KST {

// One listed capture device: its display name, its device path (from which the
// camera identity is cut) and how to create a driver object for it. `create` is
// empty for devices the capture kit does not drive itself (the stereo camera).
struct DeviceEntry {
    std::string name;
    std::string path;
    std::function<std::unique_ptr<VideoDevice>()> create;
};

// A source of capture devices: the machine's video devices, or virtual ones.
class DeviceProvider {
  public:
    virtual ~DeviceProvider() = default;
    // Appends the devices present now, in a stable order.
    virtual void Enumerate(std::vector<DeviceEntry>* out_entries) = 0;
};

// The device name and path tables that every capture kit object shares. A listing
// asks each provider in turn and keeps the first kMaxDevices devices.
class DeviceCatalog {
  public:
    static constexpr int32_t kMaxDevices = 20;

    void AddProvider(std::unique_ptr<DeviceProvider> provider);

    // Refills the tables; returns the number of devices listed.
    int32_t Refresh();

    int32_t count() const;
    // Entry `index`; an empty entry for an index outside the tables.
    DeviceEntry Entry(int32_t index) const;

  private:
    std::vector<std::unique_ptr<DeviceProvider>> providers_;
    mutable std::mutex lock_;
    std::vector<DeviceEntry> entries_;
};

}  // namespace KST
