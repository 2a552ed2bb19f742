// Feeds arbitrary bytes to the headset link two ways.
//
// 1. To the frame parser and the frame dispatcher the way the link's poll
//    does: in chunks, dispatching after each chunk and resetting after an
//    error, stamping the newest poses with the pose clock. The first byte picks
//    the chunk size.
// 2. Through the real link over a loopback socket, as a flood: the input is
//    sent again and again, as fast as the socket takes it, while the link
//    polls. After every poll the parser holds at most one poll's bytes plus
//    one frame, and its buffer never grows.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "headset_link/frame_dispatch.h"
#include "headset_link/frame_parser.h"
#include "headset_link/headset_link.h"
#include "headset_link/headset_poses.h"
#include "headset_link/pose_clock.h"

namespace {

// A broken promise of the link: says which, and stops the run.
[[noreturn]] void Fail(const char* why) {
    std::fprintf(stderr, "frame stream fuzz: %s\n", why);
    std::abort();
}

class CountingHost : public KST::HeadsetLinkHost {
  public:
    void ReportError(const char*) override { ++reports; }
    void Quit(int32_t) override { ++quits; }
    int reports = 0;
    int quits = 0;
};

void FeedParser(const uint8_t* data, size_t size, size_t chunkSize) {
    // One parser for the whole run, reset per input: its buffer is allocated
    // once, as in the link.
    static KST::FrameParser parser;
    parser.Reset();
    KST::HeadsetPoses poses;
    KST::PoseClock clock;
    CountingHost host;
    double readTime = 1000.0;
    for (size_t at = 0; at < size; at += chunkSize) {
        const size_t count = size - at < chunkSize ? size - at : chunkSize;
        parser.Append(data + at, count);
        const uint64_t posesBefore = poses.poseFrames;
        KST::DispatchHeadsetFrames(parser, poses, host);
        readTime += 0.01;
        if (poses.poseFrames != posesBefore && poses.headsetTimeGiven &&
            !(clock.Stamp(poses.headsetTime, readTime) <= readTime)) {
            Fail("a pose was stamped after it was read");
        }
        if (parser.HasError()) {
            parser.Reset();
        }
    }
    if (host.reports != host.quits) {
        Fail("a version report came without its quit");
    }
}

// A loopback listener for the whole run.
int Listener(int32_t* out_port) {
    static int32_t port = 0;
    static const int listener = [] {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(fd, 4) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            Fail("no loopback listener");
        }
        port = ntohs(address.sin_port);
        return fd;
    }();
    *out_port = port;
    return listener;
}

// Bytes the flood sends in all: several polls' worth.
constexpr size_t kFloodBytes = 2 * KST::kMaxBytesPerPoll + KST::FrameParser::kMaxFrameSize;

void FloodLink(const uint8_t* data, size_t size) {
    int32_t port = 0;
    const int listener = Listener(&port);
    CountingHost host;
    KST::HeadsetLink link(host);
    link.ConnectToHeadset("127.0.0.1", port);
    // The fuzzer's own timer signal can interrupt the accept: it is retried.
    int peer;
    do {
        peer = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    } while (peer < 0 && errno == EINTR);
    if (!link.IsConnected() || peer < 0) {
        Fail(link.IsConnected() ? "the listener accepted nothing" : "the link did not connect to the listener");
    }
    const size_t capacity = link.Parser().Capacity();
    const size_t heldBound = KST::kMaxBytesPerPoll + KST::FrameParser::kMaxFrameSize;
    // The input repeated to a block of at least 64 KiB, sent block after block.
    std::vector<uint8_t> block;
    while (block.size() < 64 * 1024) {
        block.insert(block.end(), data, data + size);
    }
    size_t sent = 0;
    size_t at = 0;
    // Polls until everything was sent and read, or the link closed. The bound
    // is time, not a count of polls: on a loaded machine loopback delivery can
    // lag the sender by far more than a hundred thousand quick polls take.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (link.IsConnected() && std::chrono::steady_clock::now() < deadline) {
        while (sent < kFloodBytes) {
            const ssize_t n = send(peer, block.data() + at, block.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n <= 0) {
                break;
            }
            sent += static_cast<size_t>(n);
            at = (at + static_cast<size_t>(n)) % block.size();
        }
        if (sent >= kFloodBytes) {
            shutdown(peer, SHUT_WR);  // end of stream once the rest is read
        }
        link.PollHeadset();
        if (link.Parser().HeldBytes() > heldBound) {
            Fail("the parser held more than one poll's bytes plus one frame");
        }
        if (link.Parser().Capacity() != capacity) {
            Fail("the parser's buffer grew");
        }
    }
    if (link.IsConnected()) {
        Fail("the stream ended but the link stayed open for 5 s");
    }
    close(peer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const size_t chunkSize = static_cast<size_t>(data[0]) + 1;
    FeedParser(data + 1, size - 1, chunkSize);
    FloodLink(data, size);
    return 0;
}
