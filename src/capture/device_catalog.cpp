/*
 * Collects capture devices from the registered providers into one table, and readers copy entries
 * out of it under a mutex. Refresh asks every provider outside the lock, cuts the list to
 * kMaxDevices and swaps it in under the lock, so a lookup never sees a half-filled table.
 */
#include "capture/device_catalog.h"

namespace KST {

void DeviceCatalog::AddProvider(std::unique_ptr<DeviceProvider> provider) { providers_.push_back(std::move(provider)); }

int32_t DeviceCatalog::Refresh() {
    std::vector<DeviceEntry> listed;
    for (auto& provider : providers_) {
        provider->Enumerate(&listed);
    }
    if (listed.size() > static_cast<size_t>(kMaxDevices)) {
        listed.resize(kMaxDevices);
    }
    std::lock_guard<std::mutex> guard(lock_);
    entries_ = std::move(listed);
    return static_cast<int32_t>(entries_.size());
}

int32_t DeviceCatalog::count() const {
    std::lock_guard<std::mutex> guard(lock_);
    return static_cast<int32_t>(entries_.size());
}

DeviceEntry DeviceCatalog::Entry(int32_t index) const {
    std::lock_guard<std::mutex> guard(lock_);
    if (index < 0 || static_cast<size_t>(index) >= entries_.size()) {
        return DeviceEntry();
    }
    return entries_[static_cast<size_t>(index)];
}

}  // namespace KST
