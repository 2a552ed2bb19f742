#include "headset_link/headset_link.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/monotonic_clock.h"
#include "headset_link/frame_dispatch.h"
#include "kernel/debug_print.h"

namespace KST {

namespace {

// Frees the resolver's address list on every path out of the connect.
class AddressList {
  public:
    explicit AddressList(addrinfo* list) : list_(list) {}
    ~AddressList() {
        if (list_ != nullptr) {
            freeaddrinfo(list_);
        }
    }
    AddressList(const AddressList&) = delete;
    AddressList& operator=(const AddressList&) = delete;

    const addrinfo* First() const { return list_; }

  private:
    addrinfo* list_;
};

// connect() on a blocking socket that a signal may interrupt: the connection
// then goes on in the background, so its outcome is waited for rather than
// taken as a failure.
bool ConnectBlocking(int fd, const sockaddr* address, socklen_t length) {
    if (connect(fd, address, length) == 0) {
        return true;
    }
    if (errno != EINTR) {
        return false;
    }
    pollfd entry{};
    entry.fd = fd;
    entry.events = POLLOUT;
    int ready;
    do {
        ready = poll(&entry, 1, -1);
    } while (ready < 0 && errno == EINTR);
    int error = 0;
    socklen_t errorLength = sizeof error;
    return ready == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &errorLength) == 0 && error == 0;
}

}  // namespace

HeadsetLink::~HeadsetLink() {
    // The owner disconnects (with its log lines) before it goes; this only
    // makes sure the descriptor never outlives the link.
    if (socket_ != kInvalidSocket) {
        close(socket_);
    }
}

void HeadsetLink::ConnectToHeadset(const std::string& address, int32_t port) {
    if (socket_ != kInvalidSocket) {
        return;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;

    const std::string portText = std::to_string(port);
    addrinfo* resolved = nullptr;
    const int resolveResult = getaddrinfo(address.c_str(), portText.c_str(), &hints, &resolved);
    if (resolveResult != 0) {
        DebugPrint("getaddrinfo failed: %d", resolveResult);
        return;
    }
    const AddressList addresses(resolved);

    // Only the first address is tried; the others are never used.
    const addrinfo* first = addresses.First();
    if (first->ai_addrlen <= sizeof address_) {
        std::memcpy(&address_, first->ai_addr, first->ai_addrlen);
        addressLength_ = first->ai_addrlen;
        addressFamily_ = first->ai_family;
    }
    socket_ = socket(first->ai_family, first->ai_socktype | SOCK_CLOEXEC, first->ai_protocol);
    if (socket_ < 0) {
        DebugPrint("Error at socket(): %d", errno);
        socket_ = kInvalidSocket;
        return;
    }
    if (!ConnectBlocking(socket_, first->ai_addr, first->ai_addrlen)) {
        DebugPrint("Unable to connect");
        close(socket_);
        socket_ = kInvalidSocket;
        return;
    }
    DebugPrint("Socket connected to %s:%d", address.c_str(), port);
}

bool HeadsetLink::SocketReadable() const {
    // poll rather than select: select's descriptor set cannot hold descriptors
    // of 1024 and above. A zero time-out: the check never waits.
    pollfd entry{};
    entry.fd = socket_;
    entry.events = POLLIN;
    return poll(&entry, 1, 0) >= 1;
}

void HeadsetLink::ReceiveWaitingData() {
    // The kernel copies each chunk straight into the parser's buffer, where
    // the frames are then read in place. A peer that sends faster than the
    // tool reads cannot keep one poll going for ever: past kMaxBytesPerPoll the
    // rest waits for the next poll.
    size_t receivedThisPoll = 0;
    while (receivedThisPoll < kMaxBytesPerPoll && SocketReadable()) {
        const size_t wanted = std::min(kHeadsetReceiveChunkSize, kMaxBytesPerPoll - receivedThisPoll);
        uint8_t* space = parser_.ReceiveSpace(wanted);
        if (space == nullptr) {
            // The buffer is full of queued frames: they are acted on now, which
            // frees it, rather than the buffer growing.
            DispatchQueuedFrames();
            space = parser_.ReceiveSpace(wanted);
        }
        if (space == nullptr) {
            return;  // a stream stopped by an error: nothing more is taken in
        }
        ssize_t received;
        do {
            received = recv(socket_, space, wanted, 0);
        } while (received < 0 && errno == EINTR);
        if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;  // a reconnected socket does not block; nothing more is waiting
        }
        if (received < 0) {
            DebugPrint("recv error %d, closing socket", static_cast<int>(received));
            DisconnectFromHeadset();
            return;
        }
        if (received == 0) {
            DebugPrint("recv 0 bytes, closing socket");
            DisconnectFromHeadset();
            return;
        }
        parser_.Commit(static_cast<size_t>(received));
        receivedThisPoll += static_cast<size_t>(received);
    }
}

bool HeadsetLink::StartReconnect() {
    if (socket_ != kInvalidSocket || addressLength_ == 0) {
        return false;
    }
    parser_.Reset();
    clock_.Reset();
    poses_.protocolVersion = 0;
    poses_.confirmPending = false;
    poses_.previousPending = false;
    socket_ = socket(addressFamily_, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
    if (socket_ < 0) {
        DebugPrint("Error at socket(): %d", errno);
        socket_ = kInvalidSocket;
        return false;
    }
    if (connect(socket_, reinterpret_cast<const sockaddr*>(&address_), addressLength_) != 0 && errno != EINPROGRESS) {
        close(socket_);
        socket_ = kInvalidSocket;
        return false;
    }
    connecting_ = true;
    return true;
}

bool HeadsetLink::FinishConnect() {
    pollfd entry{};
    entry.fd = socket_;
    entry.events = POLLOUT;
    if (poll(&entry, 1, 0) < 1) {
        return false;
    }
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(socket_, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
        close(socket_);
        socket_ = kInvalidSocket;
        connecting_ = false;
        return false;
    }
    connecting_ = false;
    DebugPrint("Socket reconnected");
    return true;
}

void HeadsetLink::PollHeadset() {
    if (socket_ == kInvalidSocket) {
        return;
    }
    if (connecting_ && !FinishConnect()) {
        return;
    }
    // Everything already waiting (up to the poll's budget) is taken in, and
    // every frame acted on, before the pass goes on, so that it sees the newest
    // poses; frames completed before a disconnection are still dispatched.
    const uint64_t posesBefore = poses_.poseFrames;
    ReceiveWaitingData();
    const double readTime = MonotonicSeconds();
    DispatchQueuedFrames();
    if (poses_.poseFrames != posesBefore) {
        poses_.sampleTime = poses_.headsetTimeGiven ? clock_.Stamp(poses_.headsetTime, readTime) : readTime;
    }
    if (parser_.HasError()) {
        parser_.Reset();
        DisconnectFromHeadset();
    }
    if (socket_ == kInvalidSocket) {
        // With the link down nothing is known to be tracked: the last poses
        // stay, but no point is taken and no controller is shown as tracked
        // on poses the headset may no longer see.
        poses_.leftHandTracked = false;
        poses_.rightHandTracked = false;
    }
}

void HeadsetLink::DispatchQueuedFrames() { framesReceived_ += DispatchHeadsetFrames(parser_, poses_, host_); }

void HeadsetLink::DisconnectFromHeadset() {
    if (socket_ == kInvalidSocket) {
        DebugPrint("Not connected");
        return;
    }
    if (close(socket_) != 0) {
        DebugPrint("closesocket error %d", errno);
    }
    socket_ = kInvalidSocket;
    connecting_ = false;
    DebugPrint("Socket disconnected");
}

}  // namespace KST
