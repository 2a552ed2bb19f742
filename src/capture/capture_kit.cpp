/*
 * Keeps up to kMaxDevices set-up devices in slots indexed like the catalog's entries. Each slot
 * owns a driver object, the SampleGrabberCallback that buffers its frames, and a SampleSink that
 * forwards the driver's samples into that callback. SetupDevice builds a slot from the catalog
 * entry's factory and stores it only when setup and start both succeed, so a stored slot means a
 * started device. Every per-device query goes through SetUpSlot, so a bad or unset index yields
 * zero, empty or false. IsFrameNew counts queries and, when auto-reconnect is on, rebuilds a
 * device whose callback reports too many freezes.
 */
#include "capture/capture_kit.h"

#include <chrono>
#include <cstdio>
#include <mutex>

namespace KST {

namespace {

// Frame queries a freshly started device is given before it can count as frozen.
constexpr int32_t kFreezeGraceQueries = 400;

// Prints the library banner once per process, however many kits are built; std::call_once keeps
// this correct across threads.
void AnnounceOnce() {
    static std::once_flag announced;
    std::call_once(announced, [] { std::printf("\nVIDEOINPUT LIBRARY - 0.2 (V4L2)\n\n"); });
}

// Adapts the driver's FrameSink interface to the slot's SampleGrabberCallback. It does not own the
// callback; the slot keeps both alive together.
class SampleSink : public FrameSink {
  public:
    explicit SampleSink(SampleGrabberCallback* callback) : callback_(callback) {}
    void OnSample(const uint8_t* data, size_t bytes, size_t stride,
                  std::chrono::steady_clock::time_point landed) override {
        callback_->OnSample(data, bytes, stride, landed);
    }

  private:
    SampleGrabberCallback* callback_;
};

}  // namespace

// Members are destroyed in reverse order, so the device goes before the sink and callback it
// writes into.
struct CaptureKit::Slot {
    std::unique_ptr<SampleGrabberCallback> callback;
    std::unique_ptr<SampleSink> sink;
    std::unique_ptr<VideoDevice> device;
    bool autoReconnect = false;
    int32_t missedFramesLimit = 0;
    int32_t queries = 0;

    ~Slot() {
        // The device's thread writes into the callback: stop it first.
        if (device) {
            device->Stop();
        }
    }
};

// The catalog is shared, so every kit built on it sees the same device tables.
CaptureKit::CaptureKit(std::shared_ptr<DeviceCatalog> catalog) : catalog_(std::move(catalog)) { AnnounceOnce(); }

// Destroying each slot stops its device before that slot's callback is freed.
CaptureKit::~CaptureKit() {
    for (int32_t i = 0; i < kMaxDevices; ++i) {
        StopDevice(i);
    }
}

int32_t CaptureKit::ListDevices(bool silent) {
    if (!silent) {
        std::printf("\nVIDEOINPUT SPY MODE!\n\n");
        std::printf("SETUP: Looking For Capture Devices\n");
    }
    const int32_t count = catalog_->Refresh();
    if (!silent) {
        for (int32_t i = 0; i < count; ++i) {
            const DeviceEntry entry = catalog_->Entry(i);
            std::printf("SETUP: %i) %s \n", i, entry.name.c_str());
            std::printf("SETUP: %i) %s \n", i, entry.path.c_str());
        }
        std::printf("SETUP: %i Device(s) found\n\n", count);
    }
    return count;
}

// Names are fetched again after the listing, with one locked Entry call each. An empty name ends
// the list early, so later entries are dropped even when the count is higher.
std::vector<std::string> CaptureKit::GetDeviceList() {
    const int32_t count = ListDevices(true);
    std::vector<std::string> names;
    for (int32_t i = 0; i < count; ++i) {
        std::string name = catalog_->Entry(i).name;
        if (name.empty()) {
            break;
        }
        names.push_back(std::move(name));
    }
    return names;
}

// Entry returns an empty entry for a bad index, so this gives an empty path instead of failing.
std::string CaptureKit::GetDevicePath(int32_t index) const { return catalog_->Entry(index).path; }

// SetupDevice also marks the mode as chosen, so after any setup this only prints an error.
// useCallback_ decides whether GetPixels and TakeFrame wait for a frame.
void CaptureKit::setUseCallback(bool useCallback) {
    if (callbackModeChosen_) {
        std::printf("ERROR: setUseCallback can only be called before setup\n");
        return;
    }
    useCallback_ = useCallback;
    callbackModeChosen_ = true;
}

// Stored for devices set up later, and pushed into every callback that exists now.
void CaptureKit::SetShownSize(FrameSize shown) {
    shownSize_ = shown;
    for (const std::unique_ptr<Slot>& slot : slots_) {
        if (slot && slot->callback) {
            slot->callback->SetShownSize(shown);
        }
    }
}

void CaptureKit::SetupDevice(int32_t index, int32_t width, int32_t height) {
    callbackModeChosen_ = true;
    if (index < 0 || index >= kMaxDevices) {
        std::printf("SETUP: device %i is out of range\n", index);
        return;
    }
    // Any slot at this index is dropped first, so even a failed setup leaves the device stopped
    // and IsDeviceSetup false.
    StopDevice(index);
    const DeviceEntry entry = catalog_->Entry(index);
    if (!entry.create) {
        std::printf("SETUP: device %i can not be set up by the capture kit\n", index);
        return;
    }
    std::printf("SETUP: Setting up device %i\n", index);
    auto slot = std::make_unique<Slot>();
    slot->device = entry.create();
    // On either failure the local slot is destroyed on return, which stops the device through
    // Slot's destructor.
    if (!slot->device || !slot->device->Setup(width, height)) {
        std::printf("ERROR: Could not set up device %i\n", index);
        return;
    }
    // Sized from what the device accepted, which can differ from the requested width and height.
    slot->callback = std::make_unique<SampleGrabberCallback>(slot->device->width(), slot->device->height(),
                                                             slot->device->sampleFormat());
    slot->callback->SetShownSize(shownSize_);
    slot->sink = std::make_unique<SampleSink>(slot->callback.get());
    if (!slot->device->Start(slot->sink.get())) {
        std::printf("ERROR: Could not start device %i\n", index);
        return;
    }
    std::printf("SETUP: Device is setup and ready to capture %ix%i.\n\n", slot->device->width(),
                slot->device->height());
    // Reached only when setup and start both succeed, so a stored slot always has a started
    // device.
    slots_[static_cast<size_t>(index)] = std::move(slot);
}

// Null for an index outside 0..kMaxDevices-1 or one with no set-up device. Every accessor relies
// on this check.
CaptureKit::Slot* CaptureKit::SetUpSlot(int32_t index) const {
    if (index < 0 || index >= kMaxDevices) {
        return nullptr;
    }
    return slots_[static_cast<size_t>(index)].get();
}

bool CaptureKit::IsDeviceSetup(int32_t index) const { return SetUpSlot(index) != nullptr; }

void CaptureKit::StopDevice(int32_t index) {
    if (index >= 0 && index < kMaxDevices) {
        slots_[static_cast<size_t>(index)].reset();
    }
}

int32_t CaptureKit::GetWidth(int32_t index) const {
    const Slot* slot = SetUpSlot(index);
    return slot ? slot->callback->width() : 0;
}

int32_t CaptureKit::GetHeight(int32_t index) const {
    const Slot* slot = SetUpSlot(index);
    return slot ? slot->callback->height() : 0;
}

bool CaptureKit::IsFrameNew(int32_t index) {
    Slot* slot = SetUpSlot(index);
    if (slot == nullptr) {
        return false;
    }
    const bool isNew = slot->callback->IsFrameNew();
    // The counter grows on each call and starts again at zero only when a restart builds a new
    // slot. So the freeze check stays off for a device's first kFreezeGraceQueries (400) queries.
    ++slot->queries;
    if (slot->autoReconnect && slot->queries > kFreezeGraceQueries &&
        slot->callback->freezeCount() > slot->missedFramesLimit) {
        std::printf("SETUP: Device %i seems frozen, restarting it\n", index);
        // The old slot is gone after this call and the new device has no frame yet, so the result
        // is false.
        RestartDevice(index);
        return false;
    }
    return isNew;
}

// With useCallback_ set, the copy waits up to kFrameWaitMs (1000 ms) for a frame. Otherwise it
// takes only one already buffered.
bool CaptureKit::GetPixels(int32_t index, uint8_t* out_pixels, bool swapRedBlue, bool flipRows,
                           SampleGrabberCallback::Clock::time_point* out_arrival) {
    Slot* slot = SetUpSlot(index);
    if (slot == nullptr || out_pixels == nullptr) {
        return false;
    }
    // Without callback mode the copy takes only a frame that is already there.
    const std::chrono::milliseconds wait(useCallback_ ? kFrameWaitMs : 0);
    return slot->callback->CopyFrame(out_pixels, swapRedBlue, flipRows, wait, out_arrival);
}

KST::FramePtr CaptureKit::TakeFrame(int32_t index) {
    Slot* slot = SetUpSlot(index);
    if (slot == nullptr) {
        return nullptr;
    }
    const std::chrono::milliseconds wait(useCallback_ ? kFrameWaitMs : 0);
    return slot->callback->TakeFrame(wait);
}

SampleGrabberCallback::Counts CaptureKit::FrameCounts(int32_t index) const {
    const Slot* slot = SetUpSlot(index);
    return slot ? slot->callback->counts() : SampleGrabberCallback::Counts{};
}

// Ignored for a device that is not set up. SetupDevice creates slots with reconnect off, so the
// setting has to be applied again after each setup.
void CaptureKit::SetAutoReconnectOnFreeze(int32_t index, bool enabled, int32_t missedFrames) {
    Slot* slot = SetUpSlot(index);
    if (slot != nullptr) {
        slot->autoReconnect = enabled;
        slot->missedFramesLimit = missedFrames;
    }
}

// Expects a set-up index: the slot is read without a check. The size and reconnect settings are
// copied out before SetupDevice destroys the slot that holds them. Afterwards the reconnect
// settings are applied to the new slot.
void CaptureKit::RestartDevice(int32_t index) {
    Slot* slot = SetUpSlot(index);
    const int32_t width = slot->callback->width();
    const int32_t height = slot->callback->height();
    const bool autoReconnect = slot->autoReconnect;
    const int32_t missedFrames = slot->missedFramesLimit;
    SetupDevice(index, width, height);
    SetAutoReconnectOnFreeze(index, autoReconnect, missedFrames);
}

std::vector<VideoMode> CaptureKit::Modes(int32_t index) const {
    const Slot* slot = SetUpSlot(index);
    return slot ? slot->device->modes() : std::vector<VideoMode>{};
}

VideoMode CaptureKit::Mode(int32_t index) const {
    const Slot* slot = SetUpSlot(index);
    return slot ? slot->device->mode() : VideoMode{};
}

// Both return false when the device is not set up, and otherwise whatever the driver reports.
bool CaptureKit::ListControls(int32_t index, std::vector<CameraControl>* out_controls) {
    Slot* slot = SetUpSlot(index);
    return slot != nullptr && slot->device->ListControls(out_controls);
}

bool CaptureKit::SetControl(int32_t index, uint32_t id, int32_t value) {
    Slot* slot = SetUpSlot(index);
    return slot != nullptr && slot->device->SetControl(id, value);
}

}  // namespace KST
