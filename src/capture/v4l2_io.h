#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace KST {

// The calls the capture kit makes on video device nodes. Behind this seam so that
// listing and streaming can run against a scripted device where no camera exists.
// Failures return -1 (or nullptr) with errno set, as the system calls do.
class V4l2Io {
  public:
    virtual ~V4l2Io() = default;
    // Opens a device node for reading and writing, non-blocking; returns a handle.
    virtual int Open(const std::string& path) = 0;
    virtual void Close(int fd) = 0;
    virtual int Ioctl(int fd, unsigned long request, void* arg) = 0;
    virtual void* Map(int fd, size_t length, int64_t offset) = 0;
    virtual void Unmap(void* address, size_t length) = 0;
    // Waits until a frame can be dequeued: > 0 ready, 0 time-out, < 0 error.
    virtual int WaitReadable(int fd, int32_t timeoutMs) = 0;
};

// The real calls, through libv4l2, which converts every camera format the device
// offers into 24-bit BGR on request.
std::shared_ptr<V4l2Io> CreateSystemV4l2Io();

}  // namespace KST
