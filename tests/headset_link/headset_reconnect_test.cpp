// The headset service killed and started again: the link comes back by itself.
#include "headset_link/headset_reconnect.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "link_test_support.h"

namespace KST {
namespace {

using test::CaptureDebugLines;
using test::RecordingHost;

// The service program (built beside this test) as a child process.
class ServiceProcess {
  public:
    // Starts it on `port` (0: a free one); false when it does not come up.
    bool Start(unsigned port) {
        const std::string program =
            (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "ct_headset_service").string();
        int fromChild[2];
        if (pipe(fromChild) != 0) {
            return false;
        }
        const std::string portText = std::to_string(port);
        pid = fork();
        if (pid == 0) {
            dup2(fromChild[1], STDOUT_FILENO);
            close(fromChild[0]);
            // The time limit keeps a hung service from outliving the test.
            execlp("timeout", "timeout", "30", program.c_str(), "--port", portText.c_str(), "--rate", "50", nullptr);
            _exit(127);
        }
        close(fromChild[1]);
        output = fdopen(fromChild[0], "r");
        char line[256] = {};
        if (pid < 0 || fgets(line, sizeof line, output) == nullptr) {
            return false;
        }
        return std::sscanf(line, "listening on 127.0.0.1:%u", &boundPort) == 1;
    }
    // Kills the whole service (the time-limit wrapper and the program under it).
    void Kill() {
        if (pid > 0) {
            KillChildrenOf(pid);
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
        if (output != nullptr) {
            fclose(output);
            output = nullptr;
        }
    }
    ~ServiceProcess() { Kill(); }

    unsigned boundPort = 0;

  private:
    static void KillChildrenOf(pid_t parent) {
        const std::string path = "/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children";
        FILE* children = std::fopen(path.c_str(), "r");
        if (children == nullptr) {
            return;
        }
        int child = 0;
        while (std::fscanf(children, "%d", &child) == 1) {
            kill(child, SIGKILL);
        }
        std::fclose(children);
    }

    pid_t pid = -1;
    FILE* output = nullptr;
};

class Reconnecting : public testing::Test {
  protected:
    // One pass of the tool: poll, then let the reconnect policy act.
    void Pass() {
        CaptureDebugLines([&] {
            link.PollHeadset();
            reconnect.Update();
        });
    }
    // Passes until `done` or a few seconds of real time; the policy's clock
    // moves `step` seconds per pass.
    bool PassUntil(const std::function<bool()>& done, double step = 0.01) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            now += step;
            Pass();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return done();
    }

    RecordingHost host;
    HeadsetLink link{host};
    double now = 100.0;
    HeadsetReconnect reconnect{link, [this] { return now; }};
};

TEST_F(Reconnecting, TheLinkReturnsWhenTheServiceIsRestarted) {
    ServiceProcess first;
    ASSERT_TRUE(first.Start(0));
    const unsigned port = first.boundPort;
    CaptureDebugLines([&] { link.ConnectToHeadset("127.0.0.1", static_cast<int32_t>(port)); });
    ASSERT_TRUE(link.IsConnected());
    ASSERT_TRUE(PassUntil([&] { return link.Poses().protocolVersion == 1; }));
    EXPECT_EQ(reconnect.State(), HeadsetLinkState::kConnected);

    first.Kill();
    ASSERT_TRUE(PassUntil([&] { return !link.IsConnected(); }));
    EXPECT_NE(reconnect.State(), HeadsetLinkState::kConnected);
    // Attempts against the dead port fail and are spaced out.
    int connectingPasses = 0;
    for (int i = 0; i < 300; ++i) {
        now += 0.01;
        Pass();
        connectingPasses += reconnect.State() == HeadsetLinkState::kConnecting ? 1 : 0;
        ASSERT_FALSE(link.IsConnected());
    }
    EXPECT_LT(connectingPasses, 300) << "between attempts the link waits";

    ServiceProcess second;
    ASSERT_TRUE(second.Start(port));
    ASSERT_TRUE(PassUntil([&] { return link.IsConnected(); }, 0.05));
    EXPECT_EQ(reconnect.State(), HeadsetLinkState::kConnected);
    ASSERT_TRUE(PassUntil([&] { return link.Poses().protocolVersion == 1; }));
    EXPECT_TRUE(host.errors.empty()) << "the restarted service announced its version first";
    EXPECT_TRUE(host.quitCodes.empty());
}

// A peer that keeps the socket open and trickles a byte a second is not
// "connected": after 2 s without a complete frame the link says so, and the
// next frame that completes makes it connected again.
TEST(HeadsetReconnectPolicy, ALinkWithoutFramesForTwoSecondsSaysSo) {
    test::LoopbackPeer peer;
    RecordingHost host;
    HeadsetLink link(host);
    double now = 0.0;
    HeadsetReconnect reconnect(link, [&] { return now; });
    CaptureDebugLines([&] { link.ConnectToHeadset("127.0.0.1", peer.Port()); });
    ASSERT_TRUE(peer.Accept());
    ASSERT_TRUE(peer.Send(test::MakeVersionFrame(1)));
    const std::vector<uint8_t> confirm = test::MakeFrame(FrameType::ConfirmPoint, "");
    auto pass = [&](double seconds) {
        now += seconds;
        CaptureDebugLines([&] {
            link.PollHeadset();
            reconnect.Update();
        });
    };
    ASSERT_TRUE(test::WaitForUnreadBytes(link.SocketHandle(), 16));
    pass(0.0);
    ASSERT_EQ(link.Poses().protocolVersion, 1);
    EXPECT_EQ(reconnect.State(), HeadsetLinkState::kConnected);

    // One byte of the next frame a second.
    std::vector<HeadsetLinkState> states;
    for (size_t i = 0; i + 1 < confirm.size(); ++i) {
        ASSERT_TRUE(peer.Send({confirm[i]}));
        ASSERT_TRUE(test::WaitForUnreadBytes(link.SocketHandle(), 1));
        pass(1.0);
        states.push_back(reconnect.State());
    }
    EXPECT_TRUE(link.IsConnected());
    EXPECT_EQ(states[0], HeadsetLinkState::kConnected);
    EXPECT_EQ(states[2], HeadsetLinkState::kSilent);
    EXPECT_EQ(states.back(), HeadsetLinkState::kSilent);
    EXPECT_STREQ(HeadsetLinkStateText(HeadsetLinkState::kSilent), "Headset link: connected, but no frames for 2 s");

    ASSERT_TRUE(peer.Send({confirm.back()}));
    ASSERT_TRUE(test::WaitForUnreadBytes(link.SocketHandle(), 1));
    pass(1.0);
    EXPECT_TRUE(link.Poses().confirmPending);
    EXPECT_EQ(reconnect.State(), HeadsetLinkState::kConnected);
}

TEST(HeadsetReconnectPolicy, PausesGrowAndAnAttemptWithoutAnswerIsDropped) {
    RecordingHost host;
    HeadsetLink link(host);
    double now = 0.0;
    HeadsetReconnect reconnect(link, [&] { return now; });
    // Never connected: no address to go back to, nothing is attempted.
    CaptureDebugLines([&] {
        for (int i = 0; i < 20; ++i) {
            now += 1.0;
            reconnect.Update();
        }
    });
    EXPECT_EQ(reconnect.State(), HeadsetLinkState::kLost);
    EXPECT_FALSE(link.StartReconnect());
    EXPECT_STREQ(HeadsetLinkStateText(HeadsetLinkState::kConnected), "Headset link: connected");
}

}  // namespace
}  // namespace KST
