// Sets a device up and lists its controls against a driver whose every answer
// comes from the fuzzer's bytes: whatever the driver says, the kit must neither
// crash nor read out of bounds.
#include <linux/videodev2.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "capture/v4l2_device.h"

namespace {

class FuzzedDriver : public KST::V4l2Io {
  public:
    FuzzedDriver(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    int Open(const std::string&) override { return Take() == 0xFF ? Fail(EBUSY) : 3; }
    void Close(int) override {}

    int Ioctl(int, unsigned long request, void* arg) override {
        if (offset_ >= size_ || (Take() & 1) != 0) {
            return Fail(EINVAL);
        }
        // The driver writes the whole structure, with bytes of its own choosing.
        const size_t bytes = _IOC_SIZE(request);
        std::vector<uint8_t> answer(bytes, 0);
        for (size_t i = 0; i < bytes && offset_ < size_; ++i) {
            answer[i] = Take();
        }
        std::memcpy(arg, answer.data(), bytes);
        return 0;
    }

    void* Map(int, size_t length, int64_t) override {
        // A mapping is as long as the driver said its buffer is. Set-up and
        // the control calls never read or write a mapping's bytes (frames are
        // never waited for here), so every mapping shares one arena made once:
        // a fresh 16 MiB block per input cost more than all the rest.
        if (length > kMaxMapping) {
            return nullptr;
        }
        static uint8_t* const arena = new uint8_t[kMaxMapping];
        return arena;
    }
    void Unmap(void*, size_t) override {}
    int WaitReadable(int, int32_t) override { return -1; }

  private:
    static constexpr size_t kMaxMapping = 1 << 24;

    uint8_t Take() { return offset_ < size_ ? data_[offset_++] : 0; }
    static int Fail(int error) {
        errno = error;
        return -1;
    }

    const uint8_t* data_;
    size_t size_;
    size_t offset_ = 0;
};

}  // namespace

// The kit reports set-up failures on standard output; one line per input would
// slow the run and bury the fuzzer's own output.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::freopen("/dev/null", "w", stdout);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto driver = std::make_shared<FuzzedDriver>(data, size);
    KST::V4l2Device device(driver, "/dev/video0");
    if (device.Setup(1920, 1080)) {
        // A set-up device reports a size it can hold.
        if (device.width() <= 0 || device.height() <= 0) {
            __builtin_trap();
        }
    }
    std::vector<KST::CameraControl> controls;
    device.ListControls(&controls);
    device.SetControl(1, 2);
    device.Stop();
    return 0;
}
