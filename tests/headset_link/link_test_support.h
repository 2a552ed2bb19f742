#pragma once

// Shared pieces of the headset link tests: a host that records what the link
// reports, capture of the debug lines, and a scripted loopback peer.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "headset_link/frame_format.h"
#include "headset_link/headset_link_host.h"
#include "headset_link/headset_poses.h"

namespace KST::test {

class RecordingHost : public HeadsetLinkHost {
  public:
    void ReportError(const char* text) override { errors.emplace_back(text); }
    void Quit(int32_t exitCode) override { quitCodes.push_back(exitCode); }

    std::vector<std::string> errors;
    std::vector<int32_t> quitCodes;
};

// Runs `action` and returns what it wrote to standard output (the debug lines).
inline std::string CaptureDebugLines(const std::function<void()>& action) {
    testing::internal::CaptureStdout();
    action();
    return testing::internal::GetCapturedStdout();
}

inline size_t CountOccurrences(const std::string& text, const std::string& needle) {
    size_t count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) {
        ++count;
    }
    return count;
}

inline std::vector<uint8_t> MakeFrame(FrameType type, const std::string& payload) {
    std::vector<uint8_t> bytes;
    AppendFrame(bytes, static_cast<int32_t>(type), payload.data(), payload.size());
    return bytes;
}

inline std::vector<uint8_t> MakeVersionFrame(int32_t version) {
    std::vector<uint8_t> payload;
    AppendLittleEndianU32(payload, static_cast<uint32_t>(version));
    std::vector<uint8_t> bytes;
    AppendFrame(bytes, static_cast<int32_t>(FrameType::Version), payload.data(), payload.size());
    return bytes;
}

inline void AppendBytes(std::vector<uint8_t>& out_bytes, const std::vector<uint8_t>& more) {
    out_bytes.insert(out_bytes.end(), more.begin(), more.end());
}

// Waits until the socket `fd` holds at least `count` unread bytes, so that a
// poll of the link is certain to see everything the peer sent.
inline bool WaitForUnreadBytes(int fd, int count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        int waiting = 0;
        if (ioctl(fd, FIONREAD, &waiting) == 0 && waiting >= count) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// A listening loopback socket that accepts one connection, on which the test
// writes exactly the bytes it wants the link to see.
class LoopbackPeer {
  public:
    LoopbackPeer() {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener_, 1);
        socklen_t size = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
    }
    ~LoopbackPeer() {
        CloseConnection();
        close(listener_);
    }
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    int32_t Port() const { return port_; }

    // Call after the link connected: the connection waits in the backlog.
    bool Accept() {
        connection_ = accept(listener_, nullptr, nullptr);
        return connection_ >= 0;
    }

    bool Send(const std::vector<uint8_t>& bytes) {
        size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = send(connection_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) {
                return false;
            }
            sent += static_cast<size_t>(n);
        }
        return true;
    }

    void CloseConnection() {
        if (connection_ >= 0) {
            close(connection_);
            connection_ = -1;
        }
    }

  private:
    int listener_ = -1;
    int connection_ = -1;
    int32_t port_ = 0;
};

}  // namespace KST::test
