#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "capture/frame_size.h"
#include "capture/v4l2_io.h"
#include "capture/video_mode.h"
#include "temp_folder.h"

namespace KST {

// A scripted stand-in for video device nodes: answers the ioctls the capture kit
// makes, like a driver behind libv4l2 would, and streams the frames a test
// pushes into it. Without `modes` it offers `sizes` in YUYV and BGR24, both
// without frame rates, and always answers BGR24 (the library's conversion).
// With `modes` it offers exactly those as the driver's own (with their frame
// intervals) plus BGR24 at every size flagged as converted, streams in the
// format asked for when a mode has it at that size (BGR24 otherwise), and
// takes the frame intervals that mode offers.
struct FakeCameraSetup {
    std::string nodePath;
    std::string card = "Fake Camera";
    uint32_t deviceCaps = 0x04000001;  // video capture + streaming
    std::vector<FrameSize> sizes = {{640, 480}, {1280, 720}};
    std::vector<VideoMode> modes;
    // Auto focus and focus, auto exposure and exposure time among the controls.
    bool focusAndExposure = false;
};

class FakeV4l2Io : public V4l2Io {
  public:
    void AddCamera(const FakeCameraSetup& setup);

    // Fills the next queued buffer of the streaming device at `nodePath` with
    // `bytes` (or its own size when `bytesUsed` is 0). False when none is queued.
    // A non-zero `monotonicMicros` is handed out as the driver's monotonic stamp.
    bool PushFrame(const std::string& nodePath, const std::vector<uint8_t>& bytes, uint32_t bytesUsed = 0,
                   int64_t monotonicMicros = 0);
    // Whether the device at `nodePath` is streaming.
    bool IsStreaming(const std::string& nodePath);
    // Whether the streaming device has every buffer back, so the kit has seen
    // every frame pushed so far.
    bool AllBuffersQueued(const std::string& nodePath);
    int32_t OpenHandles();
    // How many times a device node was opened.
    int32_t OpenCount();
    int32_t ControlValue(const std::string& nodePath, uint32_t id);
    // Changes a control as the camera itself would (autofocus moving the focus).
    void SetControlValue(const std::string& nodePath, uint32_t id, int32_t value);
    // The pixel format and frame interval the device streams in (0/0 when unset).
    uint32_t StreamingFourcc(const std::string& nodePath);
    VideoMode StreamingMode(const std::string& nodePath);

    int Open(const std::string& path) override;
    void Close(int fd) override;
    int Ioctl(int fd, unsigned long request, void* arg) override;
    void* Map(int fd, size_t length, int64_t offset) override;
    void Unmap(void* address, size_t length) override;
    int WaitReadable(int fd, int32_t timeoutMs) override;

  private:
    struct Control {
        uint32_t id;
        const char* name;
        uint32_t type;
        int32_t minimum, maximum, step, defaultValue;
        uint32_t flags;
        int32_t value;
    };
    struct Camera {
        FakeCameraSetup setup;
        int owner = -1;  // handle that holds the streaming buffers
        bool streaming = false;
        FrameSize format;
        uint32_t fourcc = 0;
        uint32_t intervalNumerator = 0;
        uint32_t intervalDenominator = 0;
        std::vector<std::vector<uint8_t>> buffers;
        std::deque<uint32_t> queued;
        struct Filled {
            uint32_t index;
            uint32_t bytesUsed;
            int64_t monotonicMicros;
        };
        std::deque<Filled> filled;
        std::vector<Control> controls;
    };

    int HandleIoctl(Camera& camera, int fd, unsigned long request, void* arg);
    int HandleModes(Camera& camera, unsigned long request, void* arg);
    int HandleControl(Camera& camera, unsigned long request, void* arg);

    std::mutex lock_;
    std::condition_variable frameReady_;
    std::map<std::string, Camera> cameras_;
    std::map<int, std::string> handles_;
    int nextHandle_ = 100;
    int32_t openCount_ = 0;
};

// Builds a throw-away sysfs tree in a folder of the test's own.
class FakeSysfs {
  public:
    const std::string& root() const { return root_.Path(); }

    // A node of a USB camera: interface folder with its number under a device
    // folder with ids (and a serial unless empty).
    void AddUsbNode(int number, const std::string& name, const std::string& vendor, const std::string& product,
                    const std::string& interfaceNumber, const std::string& serial, const std::string& port);
    void AddPciNode(int number, const std::string& name, const std::string& slot);
    void AddPlainNode(int number, const std::string& name);

  private:
    void Write(const std::string& relative, const std::string& text);
    void LinkDevice(int number, const std::string& name, const std::string& deviceRelative);
    testing::TempFolder root_{"ct_sysfs"};
};

}  // namespace KST
