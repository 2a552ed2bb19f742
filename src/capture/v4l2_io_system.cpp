/*
 * Implements the V4l2Io interface with libv4l2 calls and poll, so the device code's opens, ioctls,
 * mappings and waits reach real device nodes. Ioctl and WaitReadable repeat a call that a signal
 * interrupted (EINTR), and Map turns MAP_FAILED into nullptr to match the interface's failure
 * convention.
 */
#include <fcntl.h>
#include <libv4l2.h>
#include <poll.h>
#include <sys/mman.h>

#include <cerrno>

#include "capture/v4l2_io.h"

namespace KST {

namespace {

class SystemV4l2Io : public V4l2Io {
  public:
    int Open(const std::string& path) override { return v4l2_open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC); }

    void Close(int fd) override { v4l2_close(fd); }

    int Ioctl(int fd, unsigned long request, void* arg) override {
        int result;
        do {
            result = v4l2_ioctl(fd, request, arg);
        } while (result == -1 && errno == EINTR);
        return result;
    }

    void* Map(int fd, size_t length, int64_t offset) override {
        void* address = v4l2_mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, offset);
        return address == MAP_FAILED ? nullptr : address;
    }

    void Unmap(void* address, size_t length) override { v4l2_munmap(address, length); }

    int WaitReadable(int fd, int32_t timeoutMs) override {
        pollfd entry{fd, POLLIN, 0};
        int result;
        do {
            result = poll(&entry, 1, timeoutMs);
        } while (result == -1 && errno == EINTR);
        // Poll can report an fd as ready with only an error, hang-up or invalid bit set; without
        // POLLIN that counts as an error, so the caller does not try to dequeue from a dead node.
        if (result > 0 && (entry.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 && (entry.revents & POLLIN) == 0) {
            return -1;
        }
        return result;
    }
};

}  // namespace

std::shared_ptr<V4l2Io> CreateSystemV4l2Io() { return std::make_shared<SystemV4l2Io>(); }

}  // namespace KST
