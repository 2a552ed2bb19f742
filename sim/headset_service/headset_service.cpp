/*
 * Serves the headset link over TCP from one background thread. Start opens the listener and runs
 * ServeLoop, which polls for a client, may greet it with a version frame, and streams pose frames
 * until the client hangs up or Stop is called. sendMutex_ guards the client socket and every
 * write, so streamed and commanded frames never interleave; stateMutex_ guards the pose values,
 * rate, greeting and provider. The two locks are never held together. Commands run on the caller's
 * thread: they change state, wake the stream through rateChanged_, or write straight to the
 * client.
 */
#include "sim/headset_service/headset_service.h"

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "headset_link/frame_format.h"
#include "headset_link/headset_poses.h"
#include "kernel/thread_start.h"

namespace KST {

namespace {

// The longest the serve thread waits at once, in poll or on rateChanged_, so a stop is noticed
// within about this time.
constexpr auto kIdleWait = std::chrono::milliseconds(20);

// One complete frame, header included, of the given type and payload.
std::vector<uint8_t> FrameBytes(FrameType type, const void* payload, size_t length) {
    std::vector<uint8_t> bytes;
    AppendFrame(bytes, static_cast<int32_t>(type), payload, length);
    return bytes;
}

std::vector<uint8_t> VersionFrame(int32_t version) {
    std::vector<uint8_t> payload;
    AppendLittleEndianU32(payload, static_cast<uint32_t>(version));
    return FrameBytes(FrameType::Version, payload.data(), payload.size());
}

// Tries only the first address getaddrinfo returns. On any failure out_error gets the reason,
// whatever was opened is freed, and the result is -1.
int OpenListener(const HeadsetServiceOptions& options, uint16_t* out_port, std::string* out_error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* list = nullptr;
    const std::string portText = std::to_string(options.port);
    const int resolved = getaddrinfo(options.bindAddress.c_str(), portText.c_str(), &hints, &list);
    if (resolved != 0) {
        *out_error = std::string("cannot resolve ") + options.bindAddress + ": " + gai_strerror(resolved);
        return -1;
    }
    const int fd = socket(list->ai_family, list->ai_socktype | SOCK_CLOEXEC, list->ai_protocol);
    if (fd < 0) {
        *out_error = std::string("socket: ") + std::strerror(errno);
        freeaddrinfo(list);
        return -1;
    }
    const int reuse = 1;
    // Lets a restarted service bind the port again while old connections linger in TIME_WAIT; a
    // failure here is ignored.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    // Up to 4 connections may wait in the backlog, though only one is served at a time.
    if (bind(fd, list->ai_addr, list->ai_addrlen) != 0 || listen(fd, 4) != 0) {
        *out_error =
            std::string("cannot listen on ") + options.bindAddress + ":" + portText + ": " + std::strerror(errno);
        freeaddrinfo(list);
        close(fd);
        return -1;
    }
    freeaddrinfo(list);

    sockaddr_storage bound{};
    socklen_t boundSize = sizeof bound;
    // With port 0 the kernel picks a free port; getsockname reads back the port actually bound,
    // for Port().
    getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &boundSize);
    *out_port = bound.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                                            : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    return fd;
}

}  // namespace

// Stopping joins the serve thread before its members are destroyed.
HeadsetService::~HeadsetService() { Stop(); }

bool HeadsetService::Start(const HeadsetServiceOptions& options, std::string* out_error) {
    // A second Start while listening fails and changes nothing.
    if (listenSocket_ >= 0) {
        *out_error = "already started";
        return false;
    }
    listenSocket_ = OpenListener(options, &boundPort_, out_error);
    if (listenSocket_ < 0) {
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        poseRateHz_ = options.poseRateHz;
        sendVersion_ = options.sendVersion;
        version_ = options.version;
        startTime_ = std::chrono::steady_clock::now();
    }
    // Cleared so that a service stopped earlier can be started again.
    stopping_ = false;
    // The thread is started last, so ServeLoop sees the listener and the options already set.
    thread_ = StartThread([this] { ServeLoop(); });
    return true;
}

void HeadsetService::Stop() {
    // Returns at once when the service was never started or is already stopped.
    if (!thread_.joinable()) {
        return;
    }
    {
        // Setting the flag and notifying wakes a stream that is waiting for its next pose; a
        // notify that comes before the wait is covered by the wait's kIdleWait bound.
        std::lock_guard<std::mutex> lock(stateMutex_);
        stopping_ = true;
    }
    rateChanged_.notify_all();
    // Joined before the sockets are closed, so the serve thread never uses a closed descriptor.
    thread_.join();
    {
        std::lock_guard<std::mutex> lock(sendMutex_);
        CloseClientLocked();
    }
    close(listenSocket_);
    listenSocket_ = -1;
}

void HeadsetService::SetPoseProvider(PoseProvider provider) {
    std::lock_guard<std::mutex> lock(stateMutex_);
    poseProvider_ = std::move(provider);
}

bool HeadsetService::HasClient() const {
    std::lock_guard<std::mutex> lock(sendMutex_);
    return clientSocket_ >= 0;
}

bool HeadsetService::WaitForClient(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(sendMutex_);
    // True at once when a client is already connected; AcceptClient and CloseClientLocked wake the
    // wait.
    return clientChanged_.wait_for(lock, timeout, [this] { return clientSocket_ >= 0; });
}

void HeadsetService::ServeLoop() {
    // Alternates between waiting up to kIdleWait for a client and streaming to that client until
    // it is gone.
    while (!stopping_) {
        AcceptClient();
        if (HasClient()) {
            StreamToClient();
        }
    }
}

void HeadsetService::AcceptClient() {
    pollfd entry{listenSocket_, POLLIN, 0};
    if (poll(&entry, 1, static_cast<int>(kIdleWait.count())) < 1) {
        return;
    }
    // Only reached with no client connected, because ServeLoop streams until the current client
    // has been closed.
    const int client = accept4(listenSocket_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
        return;
    }
    // The greeting settings are copied and stateMutex_ is released before sendMutex_ is taken.
    bool greet;
    int32_t version;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        greet = sendVersion_;
        version = version_;
    }
    std::lock_guard<std::mutex> lock(sendMutex_);
    clientSocket_ = client;
    if (greet) {
        // Sent before waiters are woken, so a caller of WaitForClient cannot send a command ahead
        // of the version frame.
        SendLocked(VersionFrame(version));
    }
    clientChanged_.notify_all();
}

// True when no client is left. Any bytes the client did send (up to 256) are read and dropped, and
// the client is kept; a read of 0, an orderly close, or an error closes it.
bool HeadsetService::ClientHungUp() {
    // The link never writes, so a readable client socket means it closed.
    std::lock_guard<std::mutex> lock(sendMutex_);
    if (clientSocket_ < 0) {
        return true;
    }
    pollfd entry{clientSocket_, POLLIN, 0};
    if (poll(&entry, 1, 0) < 1) {
        return false;
    }
    char scratch[256];
    if (recv(clientSocket_, scratch, sizeof scratch, MSG_DONTWAIT) > 0) {
        return false;
    }
    CloseClientLocked();
    return true;
}

// Sends one pose frame every 1/rate seconds and checks for a hang-up or a stop on each pass. A
// rate of 0 or below pauses the stream in kIdleWait steps, and SetRate's notify wakes it early.
void HeadsetService::StreamToClient() {
    auto nextPose = std::chrono::steady_clock::now();
    while (!stopping_ && !ClientHungUp()) {
        double rate;
        {
            std::unique_lock<std::mutex> lock(stateMutex_);
            rate = poseRateHz_;
            const auto now = std::chrono::steady_clock::now();
            if (rate <= 0.0 || now < nextPose) {
                const auto wakeAt = rate <= 0.0 ? now + kIdleWait : std::min(nextPose, now + kIdleWait);
                // wait_until releases stateMutex_, so commands can change the rate meanwhile;
                // continue reads it again.
                rateChanged_.wait_until(lock, wakeAt);
                continue;
            }
        }
        const std::vector<uint8_t> frame = NextPoseFrame();
        {
            std::lock_guard<std::mutex> lock(sendMutex_);
            SendLocked(frame);
        }
        const auto period =
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(1.0 / rate));
        // Counting from the previous deadline rather than from now keeps the average rate even
        // when wake-ups jitter.
        nextPose += period;
        // After a stall, carry on at the rate rather than sending a burst.
        const auto now = std::chrono::steady_clock::now();
        // Example: after a 100 ms stall at 72 Hz, about 7 overdue frames would otherwise go out
        // back to back.
        if (nextPose < now) {
            nextPose = now + period;
        }
    }
}

// Writes every byte, repeating partial sends and sends interrupted by EINTR. MSG_NOSIGNAL turns a
// dead peer into an error instead of SIGPIPE. A failed or zero-byte send closes the client.
// Returns false when no client is left, including when none was connected to begin with.
bool HeadsetService::SendLocked(const std::vector<uint8_t>& bytes) {
    size_t sent = 0;
    while (clientSocket_ >= 0 && sent < bytes.size()) {
        const ssize_t n = send(clientSocket_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            CloseClientLocked();
            return false;
        }
        sent += static_cast<size_t>(n);
    }
    return clientSocket_ >= 0;
}

void HeadsetService::CloseClientLocked() {
    // Does nothing when no client is connected; the notify makes WaitForClient check again.
    if (clientSocket_ >= 0) {
        close(clientSocket_);
        clientSocket_ = -1;
        clientChanged_.notify_all();
    }
}

bool HeadsetService::SendToClient(const std::vector<uint8_t>& bytes, std::string* out_error) {
    std::lock_guard<std::mutex> lock(sendMutex_);
    if (clientSocket_ < 0) {
        *out_error = "no client connected";
        return false;
    }
    if (!SendLocked(bytes)) {
        *out_error = "client went away";
        return false;
    }
    return true;
}

// Every call advances the frame counter, including calls made for SendPose and CutFrame commands.
std::vector<uint8_t> HeadsetService::NextPoseFrame() {
    std::string record;
    ButtonEvents events;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        values_.frame += 1;
        // Seconds since Start, as a float.
        values_.time = std::chrono::duration<float>(std::chrono::steady_clock::now() - startTime_).count();
        if (poseProvider_) {
            // The provider edits values_ in place, so its changes carry into later frames; without
            // a provider the last commanded values are sent.
            poseProvider_(values_, events);
        }
        // Serialised under the lock, so a concurrent SetPose lands wholly before or wholly after
        // this record.
        record = WritePoseRecord(values_);
    }
    std::vector<uint8_t> bytes = FrameBytes(FrameType::Pose, record.data(), record.size());
    // Event frames go into the same buffer, so one send puts them right behind their pose.
    if (events.confirm) {
        AppendFrame(bytes, static_cast<int32_t>(FrameType::ConfirmPoint), nullptr, 0);
    }
    if (events.previous) {
        AppendFrame(bytes, static_cast<int32_t>(FrameType::PreviousPoint), nullptr, 0);
    }
    return bytes;
}

void HeadsetService::SetDeviceValue(const ServiceCommand& command) {
    std::lock_guard<std::mutex> lock(stateMutex_);
    // The flags go to the left hand only for LeftHand; any other device sets the right hand's
    // flags.
    const bool left = command.device == SimDevice::LeftHand;
    switch (command.kind) {
        case ServiceCommandKind::SetPose:
            switch (command.device) {
                case SimDevice::Head:
                    values_.head = command.pose;
                    break;
                case SimDevice::LeftHand:
                    values_.leftHand = command.pose;
                    break;
                case SimDevice::RightHand:
                    values_.rightHand = command.pose;
                    break;
                case SimDevice::Raw:
                    values_.raw = command.pose;
                    break;
            }
            break;
        case ServiceCommandKind::SetTracked:
            (left ? values_.leftHandTracked : values_.rightHandTracked) = command.flag;
            break;
        case ServiceCommandKind::SetSecondFlag:
            (left ? values_.leftHandSecondFlag : values_.rightHandSecondFlag) = command.flag;
            break;
        // Execute passes only the three kinds above to this method.
        default:
            break;
    }
}

bool HeadsetService::Execute(const ServiceCommand& command, std::string* out_error) {
    // SetPose, SetTracked, SetSecondFlag, SetGreeting and SetRate only change state; the event,
    // pose, version and broken-data kinds write to the client at once and fail when none is
    // connected.
    switch (command.kind) {
        case ServiceCommandKind::SetPose:
        case ServiceCommandKind::SetTracked:
        case ServiceCommandKind::SetSecondFlag:
            SetDeviceValue(command);
            return true;
        case ServiceCommandKind::Confirm:
            return SendToClient(FrameBytes(FrameType::ConfirmPoint, nullptr, 0), out_error);
        case ServiceCommandKind::Previous:
            return SendToClient(FrameBytes(FrameType::PreviousPoint, nullptr, 0), out_error);
        case ServiceCommandKind::SendPose:
            return SendToClient(NextPoseFrame(), out_error);
        case ServiceCommandKind::SendVersion:
            return SendToClient(VersionFrame(command.number), out_error);
        // Affects only clients accepted later; the current client has already been greeted.
        case ServiceCommandKind::SetGreeting: {
            std::lock_guard<std::mutex> lock(stateMutex_);
            sendVersion_ = command.flag;
            version_ = command.number;
            return true;
        }
        case ServiceCommandKind::SetRate: {
            {
                std::lock_guard<std::mutex> lock(stateMutex_);
                poseRateHz_ = command.rateHz;
            }
            // Wakes a paused or waiting stream so it takes up the new rate at once.
            rateChanged_.notify_all();
            return true;
        }
        case ServiceCommandKind::BadIdentifier: {
            std::vector<uint8_t> bytes;
            // The real identifier with its low eight bits inverted, so the header can never match;
            // it has a zero length and no payload.
            AppendFrameHeader(bytes, kFrameProtocolIdentifier ^ 0xFFu, static_cast<int32_t>(FrameType::Pose), 0);
            return SendToClient(bytes, out_error);
        }
        case ServiceCommandKind::NegativeLength: {
            std::vector<uint8_t> bytes;
            // A valid identifier with a length of -16 and no payload.
            AppendFrameHeader(bytes, kFrameProtocolIdentifier, static_cast<int32_t>(FrameType::Pose), -16);
            return SendToClient(bytes, out_error);
        }
        case ServiceCommandKind::CutFrame: {
            std::vector<uint8_t> frame = NextPoseFrame();
            // The length comes from the pose frame's header, so any event frames appended behind
            // it are cut away too. Example: a 100-byte payload is sent as the header plus 50
            // bytes, and then the client is closed.
            const size_t poseFrameSize = kFrameHeaderSize + ReadLittleEndianU32(frame.data() + kFrameLengthOffset);
            frame.resize(kFrameHeaderSize + (poseFrameSize - kFrameHeaderSize) / 2);
            if (!SendToClient(frame, out_error)) {
                return false;
            }
            std::lock_guard<std::mutex> lock(sendMutex_);
            CloseClientLocked();
            return true;
        }
        case ServiceCommandKind::Flood: {
            std::vector<uint8_t> bytes;
            bytes.reserve(static_cast<size_t>(command.number) * kFrameHeaderSize);
            // Empty ConfirmPoint frames, header only, sent in one write so they arrive back to
            // back.
            for (int32_t i = 0; i < command.number; ++i) {
                AppendFrame(bytes, static_cast<int32_t>(FrameType::ConfirmPoint), nullptr, 0);
            }
            return SendToClient(bytes, out_error);
        }
        case ServiceCommandKind::Close: {
            std::lock_guard<std::mutex> lock(sendMutex_);
            if (clientSocket_ < 0) {
                *out_error = "no client connected";
                return false;
            }
            CloseClientLocked();
            return true;
        }
        case ServiceCommandKind::WaitForClient:
            // Blocks the calling thread for up to number milliseconds.
            if (!WaitForClient(std::chrono::milliseconds(command.number))) {
                *out_error = "no client within " + std::to_string(command.number) + " ms";
                return false;
            }
            return true;
    }
    *out_error = "unhandled command";
    // Reached only for a kind that the switch does not list.
    return false;
}

std::string HeadsetService::ExecuteLine(const std::string& line) {
    ServiceCommand command;
    std::string error;
    // Example: Close with no client connected replies "error: no client connected".
    if (!ParseServiceCommand(line, &command, &error) || !Execute(command, &error)) {
        return "error: " + error;
    }
    return "ok";
}

}  // namespace KST
