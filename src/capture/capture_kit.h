#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "capture/camera_control.h"
#include "capture/device_catalog.h"
#include "capture/sample_grabber_callback.h"
#include "capture/video_device.h"

namespace KST {

// The capture kit: sets up devices of the shared device tables, streams each into
// its one-frame buffer and hands frames to the tool. One object holds up to
// kMaxDevices set-up devices; destroying it stops and releases all of them.
class CaptureKit {
  public:
    static constexpr int32_t kMaxDevices = DeviceCatalog::kMaxDevices;
    // How long a copy waits for the frame event.
    static constexpr int32_t kFrameWaitMs = 1000;

    explicit CaptureKit(std::shared_ptr<DeviceCatalog> catalog);
    ~CaptureKit();

    CaptureKit(const CaptureKit&) = delete;
    CaptureKit& operator=(const CaptureKit&) = delete;

    // Refills the shared device tables and returns the device count. Unless silent,
    // reports the listing on standard output.
    int32_t ListDevices(bool silent);
    // A silent listing, then the names from entry 0 up, stopping at the first empty one.
    std::vector<std::string> GetDeviceList();
    // Entry `index` of the path table; empty outside the table.
    std::string GetDevicePath(int32_t index) const;

    // Frames arrive through the sample callback into the kit's buffer. Only the first
    // call on an object takes effect.
    void setUseCallback(bool useCallback);

    // Sets up and starts device `index` at the wanted size or the closest size it
    // offers. Whether it worked is asked with IsDeviceSetup.
    void SetupDevice(int32_t index, int32_t width, int32_t height);
    bool IsDeviceSetup(int32_t index) const;
    void StopDevice(int32_t index);
    int32_t GetWidth(int32_t index) const;
    int32_t GetHeight(int32_t index) const;

    // The size the window shows frames at, for every device set up now or
    // later (see SampleGrabberCallback::SetShownSize).
    void SetShownSize(FrameSize shown);

    // Whether a frame arrived since the last copy; never waits.
    bool IsFrameNew(int32_t index);
    // Copies the waiting frame (width × height × 3 bytes) into `out_pixels`, after a
    // wait of at most kFrameWaitMs for it; `out_arrival` (optional) gets the time
    // it landed, on the monotonic clock.
    bool GetPixels(int32_t index, uint8_t* out_pixels, bool swapRedBlue, bool flipRows,
                   SampleGrabberCallback::Clock::time_point* out_arrival = nullptr);
    // The waiting frame itself, after the same wait; null when none came.
    KST::FramePtr TakeFrame(int32_t index);
    // Frames the device delivered, and those replaced unread (zero when not set up).
    SampleGrabberCallback::Counts FrameCounts(int32_t index) const;

    // A device that delivers nothing for `missedFrames` frame queries (after its
    // first 400) is restarted at its size. Off unless switched on.
    void SetAutoReconnectOnFreeze(int32_t index, bool enabled, int32_t missedFrames);

    // The modes the set-up device offers and the one it streams in (empty and
    // zero when it is not set up).
    std::vector<VideoMode> Modes(int32_t index) const;
    VideoMode Mode(int32_t index) const;

    // The device's settings, readable and settable while it streams.
    bool ListControls(int32_t index, std::vector<CameraControl>* out_controls);
    bool SetControl(int32_t index, uint32_t id, int32_t value);

  private:
    struct Slot;

    Slot* SetUpSlot(int32_t index) const;
    void RestartDevice(int32_t index);

    std::shared_ptr<DeviceCatalog> catalog_;
    std::array<std::unique_ptr<Slot>, kMaxDevices> slots_;
    FrameSize shownSize_;
    bool useCallback_ = false;
    bool callbackModeChosen_ = false;
};

}  // namespace KST
