#pragma once

// The receive-only TCP connection to the headset's calibration service: one
// blocking connect at start-up, a non-blocking poll on every idle pass, and
// disconnection. Nothing is ever written to the socket. A link that went down
// can be connected again to the same address without blocking (StartReconnect);
// when to try is HeadsetReconnect's decision.

#include <sys/socket.h>

#include <cstdint>
#include <string>

#include "headset_link/frame_parser.h"
#include "headset_link/headset_link_host.h"
#include "headset_link/headset_poses.h"
#include "headset_link/pose_clock.h"

namespace KST {

constexpr int kInvalidSocket = -1;
constexpr size_t kHeadsetReceiveChunkSize = 4096;
// Received bytes one poll takes in at most before it dispatches: far more than
// the service sends between two idle passes (pose frames of a few hundred
// bytes at the headset's rate), so only a flooding peer ever meets it. It
// bounds both the link's memory (the parser holds this plus one frame) and the
// work of one pass: what a flood sends beyond it waits in the socket, whose
// buffer the kernel bounds.
constexpr size_t kMaxBytesPerPoll = FrameParser::kDefaultReceiveLimit;

class HeadsetLink {
  public:
    explicit HeadsetLink(HeadsetLinkHost& host) : host_(host) {}
    ~HeadsetLink();

    HeadsetLink(const HeadsetLink&) = delete;
    HeadsetLink& operator=(const HeadsetLink&) = delete;

    // Resolves `address` (host name, IPv4 or IPv6 text) with `port` and
    // connects to the first address returned. Blocks for as long as the
    // connect takes. The outcome is IsConnected().
    void ConnectToHeadset(const std::string& address, int32_t port);

    // Takes in everything already waiting on the socket (up to
    // kMaxBytesPerPoll), dispatches the complete frames (some already while it
    // receives, when the parser's buffer is full of them), and stamps the
    // newest poses with their sampling moment on the monotonic clock (see
    // PoseClock; the moment they were read when the record gives no time).
    // Never blocks.
    // Closes the link on end of stream, on a receive failure and on a corrupt
    // stream.
    void PollHeadset();

    void DisconnectFromHeadset();

    // Starts connecting again to the address the first connect resolved, without
    // waiting; a later PollHeadset completes the connect or drops it. The stream
    // starts afresh: a partial frame of the old connection is dropped, and the
    // service must announce its version again. False when no address is known
    // or the attempt failed at once.
    bool StartReconnect();

    bool IsConnected() const { return socket_ != kInvalidSocket && !connecting_; }
    // A connect started by StartReconnect is still in progress.
    bool IsConnecting() const { return socket_ != kInvalidSocket && connecting_; }

    // The connected socket's descriptor, or kInvalidSocket.
    int SocketHandle() const { return socket_; }

    // The readers of the poses clear the one-shot event flags, hence mutable.
    HeadsetPoses& Poses() { return poses_; }
    const HeadsetPoses& Poses() const { return poses_; }

    const FrameParser& Parser() const { return parser_; }

    // Complete frames received over the link's life; whoever judges whether
    // frames are still arriving watches it change.
    uint64_t FramesReceived() const { return framesReceived_; }

  private:
    // Reads every waiting chunk (up to kMaxBytesPerPoll) into the parser;
    // stops early when the link goes down.
    void ReceiveWaitingData();
    bool SocketReadable() const;
    void DispatchQueuedFrames();
    // Completes a connect in progress; false while it is still in progress or
    // when it failed (the link is then down).
    bool FinishConnect();

    HeadsetLinkHost& host_;
    int socket_ = kInvalidSocket;
    bool connecting_ = false;
    sockaddr_storage address_{};
    socklen_t addressLength_ = 0;
    int addressFamily_ = 0;
    FrameParser parser_{kMaxBytesPerPoll};
    uint64_t framesReceived_ = 0;
    HeadsetPoses poses_;
    PoseClock clock_;
};

}  // namespace KST
