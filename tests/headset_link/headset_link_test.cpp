#include "headset_link/headset_link.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/monotonic_clock.h"
#include "headset_link/pose_record.h"
#include "link_test_support.h"

namespace KST {
namespace {

using test::AppendBytes;
using test::CaptureDebugLines;
using test::CountOccurrences;
using test::LoopbackPeer;
using test::MakeFrame;
using test::MakeVersionFrame;
using test::RecordingHost;
using test::WaitForUnreadBytes;

// A link connected to a scripted loopback peer. Every Poll first waits until
// the bytes the peer sent are all readable, so a poll sees them in full.
class LinkOverLoopback : public testing::Test {
  protected:
    void SetUp() override {
        const std::string lines = CaptureDebugLines([&] { link.ConnectToHeadset("127.0.0.1", peer.Port()); });
        ASSERT_TRUE(link.IsConnected());
        EXPECT_NE(lines.find("Socket connected to 127.0.0.1:" + std::to_string(peer.Port()) + "\n"), std::string::npos)
            << lines;
        ASSERT_TRUE(peer.Accept());
    }

    void Send(const std::vector<uint8_t>& bytes) {
        ASSERT_TRUE(peer.Send(bytes));
        ASSERT_TRUE(WaitForUnreadBytes(link.SocketHandle(), static_cast<int>(bytes.size())));
    }

    std::string Poll() {
        return CaptureDebugLines([&] { link.PollHeadset(); });
    }

    std::string PoseRecordWithRightHandAt(float x) {
        PoseRecordValues values;
        values.rightHand.position = {x, 1.0f, -0.5f};
        values.rightHandTracked = true;
        return WritePoseRecord(values);
    }

    LoopbackPeer peer;
    RecordingHost host;
    HeadsetLink link{host};
};

TEST_F(LinkOverLoopback, FramesSplitAcrossChunksAreDispatchedWhenComplete) {
    std::vector<uint8_t> chunk = MakeVersionFrame(1);
    AppendBytes(chunk, MakeFrame(FrameType::ConfirmPoint, ""));
    const auto third = MakeFrame(FrameType::Pose, PoseRecordWithRightHandAt(0.25f));
    chunk.insert(chunk.end(), third.begin(), third.begin() + 5);
    Send(chunk);
    Poll();
    EXPECT_EQ(link.Poses().protocolVersion, 1);
    EXPECT_TRUE(link.Poses().confirmPending);
    EXPECT_EQ(link.Parser().BufferedBytes(), 5u);
    EXPECT_FALSE(link.Poses().rightHandTracked);

    // The rest of the header, then the payload, in separate polls.
    Send(std::vector<uint8_t>(third.begin() + 5, third.begin() + 12));
    Poll();
    EXPECT_FALSE(link.Poses().rightHandTracked);
    EXPECT_EQ(link.Parser().BufferedBytes(), 12u);

    Send(std::vector<uint8_t>(third.begin() + 12, third.end()));
    const std::string lines = Poll();
    EXPECT_TRUE(link.Poses().rightHandTracked);
    EXPECT_FLOAT_EQ(link.Poses().rightHandPose.position.x, 0.25f);
    EXPECT_EQ(lines, "");
    EXPECT_TRUE(host.errors.empty());
    EXPECT_TRUE(link.IsConnected());
}

// One poll reads everything waiting, in 4096-byte chunks, before dispatching:
// of many pose frames only the last one's values remain.
TEST_F(LinkOverLoopback, OnePollTakesInAllWaitingData) {
    std::vector<uint8_t> bytes = MakeVersionFrame(1);
    for (int i = 1; i <= 200; ++i) {
        AppendBytes(bytes, MakeFrame(FrameType::Pose, PoseRecordWithRightHandAt(static_cast<float>(i))));
    }
    ASSERT_GT(bytes.size(), 10 * kHeadsetReceiveChunkSize);
    Send(bytes);
    Poll();
    EXPECT_FLOAT_EQ(link.Poses().rightHandPose.position.x, 200.0f);
    EXPECT_EQ(link.Parser().BufferedBytes(), 0u);
    EXPECT_FALSE(link.Parser().HasFrames());
}

// Each pose is stamped with the moment the headset sampled it, on the
// monotonic clock: a pose that waited in the link keeps its moment, and one
// whose record gives no time is stamped when it is read.
TEST_F(LinkOverLoopback, PosesKeepTheMomentTheHeadsetSampledThem) {
    auto poseSampledAt = [](double headsetTime) {
        PoseRecordValues values;
        values.time = static_cast<float>(headsetTime);
        return MakeFrame(FrameType::Pose, WritePoseRecord(values));
    };
    std::vector<uint8_t> first = MakeVersionFrame(1);
    AppendBytes(first, poseSampledAt(100.0));
    Send(first);
    const double beforeFirst = MonotonicSeconds();
    Poll();
    const double firstStamp = link.Poses().sampleTime;
    EXPECT_GE(firstStamp, beforeFirst);  // all that is known yet: when it was read
    EXPECT_LE(firstStamp, MonotonicSeconds());

    Send(poseSampledAt(100.010));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Poll();
    EXPECT_NEAR(link.Poses().sampleTime, firstStamp + 0.010, 5e-4);

    Send(MakeFrame(FrameType::Pose, "frame 9"));
    const double beforeUntimed = MonotonicSeconds();
    Poll();
    EXPECT_GE(link.Poses().sampleTime, beforeUntimed);
    EXPECT_LE(link.Poses().sampleTime, MonotonicSeconds());
}

// A bad identifier: the mismatch message, no frame, the further chunk of the
// same poll ignored, and the link closed at the end of that poll.
TEST_F(LinkOverLoopback, BadIdentifierClosesTheLinkAtTheEndOfThePoll) {
    std::vector<uint8_t> bytes = MakeFrame(FrameType::ConfirmPoint, "");
    AppendFrameHeader(bytes, 0xDEADBEEFu, static_cast<int32_t>(FrameType::PreviousPoint), 0);
    // Enough bytes behind it that the poll needs a second receive.
    bytes.resize(kHeadsetReceiveChunkSize + 100, 0);
    Send(bytes);
    const std::string lines = Poll();
    EXPECT_EQ(CountOccurrences(lines, "Data error: protocolIdentifier mismatch\n"), 1u) << lines;
    EXPECT_EQ(CountOccurrences(lines, "Error detected. New data ignored\n"), 1u) << lines;
    EXPECT_TRUE(link.Poses().confirmPending);  // the frame before the bad header
    EXPECT_FALSE(link.Poses().previousPending);
    EXPECT_FALSE(link.IsConnected());
    EXPECT_FALSE(link.Parser().HasError());
    EXPECT_EQ(link.Parser().BufferedBytes(), 0u);
    EXPECT_NE(lines.find("Socket disconnected\n"), std::string::npos);
    EXPECT_LT(lines.find("Error detected"), lines.find("Socket disconnected"));

    // Later polls do nothing; the poses stay as they were.
    EXPECT_EQ(Poll(), "");
    EXPECT_TRUE(link.Poses().confirmPending);
}

// Resident memory of this process, in bytes.
size_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0;
    size_t resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// A peer announcing a frame of 2 GiB and then sending as fast as it can: the
// header alone ends the stream (message, link closed at the end of that
// poll), and the process's memory stays flat while the peer keeps sending.
TEST_F(LinkOverLoopback, HugeLengthClosesTheLinkAndHoldsNoMemory) {
    constexpr size_t kPeerBytes = 64u << 20;
    const std::vector<uint8_t> filler(1u << 20, 'x');
    const size_t residentBefore = ResidentBytes();
    std::thread sender([&] {
        std::vector<uint8_t> header = MakeVersionFrame(1);
        AppendFrameHeader(header, kFrameProtocolIdentifier, static_cast<int32_t>(FrameType::Pose), INT32_MAX);
        if (!peer.Send(header)) {
            return;
        }
        // Stops once the link has closed and the send fails.
        for (size_t sent = 0; sent < kPeerBytes && peer.Send(filler); sent += filler.size()) {
        }
    });
    std::string lines;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (link.IsConnected() && std::chrono::steady_clock::now() < deadline) {
        lines += Poll();
    }
    const bool closedByThePoll = !link.IsConnected();
    const size_t residentAfter = ResidentBytes();
    if (!closedByThePoll) {
        CaptureDebugLines([&] { link.DisconnectFromHeadset(); });  // lets the sender's send fail
    }
    sender.join();

    // In the XML report, for the record: what the peer pushed against what was kept.
    RecordProperty("resident_growth_bytes",
                   std::to_string(static_cast<long long>(residentAfter) - static_cast<long long>(residentBefore)));
    EXPECT_TRUE(closedByThePoll);
    EXPECT_EQ(CountOccurrences(lines, "Data error: frame length 2147483647 above the limit of 65536\n"), 1u)
        << lines.substr(0, 2000);
    EXPECT_EQ(link.Poses().protocolVersion, 1);  // the frame before it was still read
    EXPECT_LT(residentAfter, residentBefore + (16u << 20))
        << "resident before " << residentBefore << ", after " << residentAfter;
}

// A peer sending valid pose frames as fast as the socket allows: every poll
// takes in at most its budget, dispatches what that completed, and the parser
// never holds more than one poll's bytes plus one frame, nor allocates more.
TEST_F(LinkOverLoopback, AFloodOfValidFramesIsHeldToOnePollPlusOneFrame) {
    constexpr size_t kPeerBytes = 48u << 20;
    const size_t heldBound = kMaxBytesPerPoll + kFrameHeaderSize + FrameParser::kMaxFramePayload;
    const std::vector<uint8_t> pose = MakeFrame(FrameType::Pose, PoseRecordWithRightHandAt(3.0f));
    std::vector<uint8_t> batch;
    while (batch.size() < (1u << 20)) {
        AppendBytes(batch, pose);
    }
    std::atomic<bool> sending{true};
    std::thread sender([&] {
        if (peer.Send(MakeVersionFrame(1))) {
            for (size_t sent = 0; sent < kPeerBytes && peer.Send(batch); sent += batch.size()) {
            }
        }
        sending = false;
    });
    const size_t capacity = link.Parser().Capacity();
    size_t mostHeld = 0;
    uint64_t mostFramesInAPoll = 0;
    uint64_t frames = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((sending || frames < kPeerBytes / pose.size()) && link.IsConnected() &&
           std::chrono::steady_clock::now() < deadline) {
        const uint64_t before = link.Poses().poseFrames;
        Poll();
        frames = link.Poses().poseFrames;
        mostFramesInAPoll = std::max(mostFramesInAPoll, frames - before);
        mostHeld = std::max(mostHeld, link.Parser().HeldBytes());
    }
    CaptureDebugLines([&] { link.DisconnectFromHeadset(); });  // lets a blocked send fail
    sender.join();

    EXPECT_GE(frames, kPeerBytes / pose.size()) << "the link kept reading the whole flood";
    EXPECT_LE(mostHeld, heldBound);
    EXPECT_EQ(link.Parser().Capacity(), capacity) << "the buffer never grew";
    EXPECT_LE(capacity, heldBound);
    EXPECT_LE(mostFramesInAPoll, kMaxBytesPerPoll / pose.size() + 1) << "one poll's work is bounded";
    EXPECT_FLOAT_EQ(link.Poses().rightHandPose.position.x, 3.0f);
    EXPECT_TRUE(host.errors.empty());
}

TEST_F(LinkOverLoopback, PoseBeforeVersionReportsAndQuitsWithCodeOne) {
    Send(MakeFrame(FrameType::Pose, PoseRecordWithRightHandAt(0.75f)));
    Poll();
    EXPECT_EQ(host.errors, std::vector<std::string>{"Unmatched Tarsa VyrnCameraCalibration version"});
    EXPECT_EQ(host.quitCodes, std::vector<int32_t>{1});
    EXPECT_FLOAT_EQ(link.Poses().rightHandPose.position.x, 0.75f);
    EXPECT_TRUE(link.IsConnected());
}

// The peer closes in the middle of a frame: the frames completed before are
// dispatched in the same poll, the partial one never. The last poses stay,
// but nothing counts as tracked any more.
TEST_F(LinkOverLoopback, PeerCloseMidFrameDispatchesCompletedFramesOnly) {
    std::vector<uint8_t> bytes = MakeVersionFrame(1);
    AppendBytes(bytes, MakeFrame(FrameType::Pose, PoseRecordWithRightHandAt(2.0f)));
    const auto cut = MakeFrame(FrameType::Pose, PoseRecordWithRightHandAt(9.0f));
    bytes.insert(bytes.end(), cut.begin(), cut.begin() + static_cast<long>(cut.size() / 2));
    Send(bytes);
    peer.CloseConnection();

    const std::string lines = Poll();
    EXPECT_NE(lines.find("recv 0 bytes, closing socket\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find("Socket disconnected\n"), std::string::npos) << lines;
    EXPECT_FALSE(link.IsConnected());
    EXPECT_FLOAT_EQ(link.Poses().rightHandPose.position.x, 2.0f);
    EXPECT_FALSE(link.Poses().rightHandTracked);

    EXPECT_EQ(Poll(), "");
    EXPECT_FLOAT_EQ(link.Poses().rightHandPose.position.x, 2.0f);
    EXPECT_NE(CaptureDebugLines([&] { link.DisconnectFromHeadset(); }).find("Not connected\n"), std::string::npos);
}

TEST_F(LinkOverLoopback, NothingWaitingMeansNothingHappens) {
    EXPECT_EQ(Poll(), "");
    EXPECT_TRUE(link.IsConnected());
    const std::string lines = CaptureDebugLines([&] { link.DisconnectFromHeadset(); });
    EXPECT_NE(lines.find("Socket disconnected\n"), std::string::npos);
    EXPECT_FALSE(link.IsConnected());
}

TEST(HeadsetLinkConnect, FailuresLeaveTheLinkDown) {
    // A port held by a socket that does not listen: a connection to it is
    // refused, and no other program can start listening on it meanwhile.
    struct HeldPort {
        int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ~HeldPort() { close(socket); }
    } held;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(held.socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t size = sizeof address;
    ASSERT_EQ(getsockname(held.socket, reinterpret_cast<sockaddr*>(&address), &size), 0);
    const int32_t closedPort = ntohs(address.sin_port);
    struct Case {
        std::string address;
        int32_t port;
        std::string expectedLine;
    };
    const Case cases[] = {
        {"127.0.0.1", closedPort, "Unable to connect\n"},
        {"no-such-host.invalid", 25671, "getaddrinfo failed: "},
        {"", 25671, "getaddrinfo failed: "},
    };
    for (const Case& c : cases) {
        RecordingHost host;
        HeadsetLink link(host);
        const std::string lines = CaptureDebugLines([&] { link.ConnectToHeadset(c.address, c.port); });
        EXPECT_NE(lines.find(c.expectedLine), std::string::npos) << c.address << ": " << lines;
        EXPECT_FALSE(link.IsConnected());
        EXPECT_EQ(CaptureDebugLines([&] { link.PollHeadset(); }), "");
    }
}

TEST(HeadsetLinkConnect, ASignalDuringTheConnectDoesNotFailIt) {
    // A listener whose queue is full: the link's connect waits for the
    // kernel's next SYN, and a signal (handled without SA_RESTART, as some
    // libraries install theirs) interrupts it meanwhile. The connection goes on
    // in the background and is made once the queue has room.
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), size), 0);
    ASSERT_EQ(listen(listener, 0), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
    const int filler = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(connect(filler, reinterpret_cast<sockaddr*>(&address), size), 0);

    struct sigaction interrupting {};
    interrupting.sa_handler = [](int) {};
    struct sigaction previous {};
    ASSERT_EQ(sigaction(SIGUSR1, &interrupting, &previous), 0);
    const pthread_t connecting = pthread_self();
    std::atomic<bool> signalled{false};
    std::thread other([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        pthread_kill(connecting, SIGUSR1);
        signalled = true;
        // Room in the queue: the connect's retried SYN is taken.
        close(accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
    });
    RecordingHost host;
    HeadsetLink link(host);
    const std::string lines = CaptureDebugLines([&] { link.ConnectToHeadset("127.0.0.1", ntohs(address.sin_port)); });
    other.join();
    sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_TRUE(signalled);
    EXPECT_TRUE(link.IsConnected()) << lines;
    pollfd waiting{};
    waiting.fd = listener;
    waiting.events = POLLIN;
    EXPECT_EQ(poll(&waiting, 1, 2000), 1) << "the link's connection never reached the listener";

    close(filler);
    close(listener);
}

TEST(HeadsetLinkConnect, ReachesAnIpv6Peer) {
    const int listener = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (listener >= 0) close(listener);
        GTEST_SKIP() << "no IPv6 loopback on this machine";
    }
    listen(listener, 1);
    socklen_t size = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);

    RecordingHost host;
    HeadsetLink link(host);
    const std::string lines = CaptureDebugLines([&] { link.ConnectToHeadset("::1", ntohs(address.sin6_port)); });
    EXPECT_TRUE(link.IsConnected()) << lines;
    close(listener);
}

}  // namespace
}  // namespace KST
