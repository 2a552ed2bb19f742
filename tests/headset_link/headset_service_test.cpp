/*
 * Tests the headset link against a simulated headset service, both run in this process and run as
 * a separate program. The LinkToSimulator fixture starts a HeadsetService on a free port, connects
 * a HeadsetLink to it and waits until the service holds the client; each test then drives the
 * service with text command lines and polls the link until the expected pose state shows. Other
 * tests check command parsing on its own, and the standalone program taking commands on standard
 * input and answering one line each. Every wait has a deadline, so a frame that never comes fails
 * an expectation instead of hanging.
 */
#include "sim/headset_service/headset_service.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "headset_link/headset_link.h"
#include "link_test_support.h"
#include "sim/headset_service/world_source.h"

namespace KST {
namespace {

using test::CaptureDebugLines;
using test::RecordingHost;

// Polls the link until `done` holds or a few seconds pass; returns the debug
// lines written meanwhile.
std::string PollUntil(HeadsetLink& link, const std::function<bool()>& done) {
    // The whole loop runs inside one capture, so the returned text holds the debug lines of every
    // poll in the loop, not only the last one's.
    return CaptureDebugLines([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // done is checked before each poll, so no poll happens if it already holds; after 5 s the
        // loop gives up and the caller's expectations report the state reached.
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            link.PollHeadset();
            // The short sleep keeps the loop from spinning while the service has sent nothing yet.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
}

class LinkToSimulator : public testing::Test {
  protected:
    // Starts the simulator with `options` (on a free port) and connects the link.
    void Connect(HeadsetServiceOptions options) {
        // Whatever port the caller set is overridden with 0, so the service binds a free one and
        // Port() gives the port to connect to.
        options.port = 0;
        std::string error;
        ASSERT_TRUE(service.Start(options, &error)) << error;
        CaptureDebugLines([&] { link.ConnectToHeadset("127.0.0.1", service.Port()); });
        ASSERT_TRUE(link.IsConnected());
        // Connect returns only once the service reports the client, so the commands a test issues
        // afterwards are issued with this client present.
        ASSERT_TRUE(service.WaitForClient(std::chrono::seconds(5)));
    }

    // Any reply other than "ok" fails the test and names the command line that caused it.
    void Command(const std::string& line) { ASSERT_EQ(service.ExecuteLine(line), "ok") << line; }

    // Members are destroyed in reverse order: the link goes first, then the host it refers to,
    // then the service.
    HeadsetService service;
    RecordingHost host;
    HeadsetLink link{host};
};

TEST_F(LinkToSimulator, GreetsWithVersionThenStreamsCommandedPoses) {
    HeadsetServiceOptions options;
    options.poseRateHz = 500.0;
    Connect(options);
    // Three position values, then four orientation values with w last: the checks below read y as
    // 1.2 and w as 0.7071068.
    Command("pose right 0.1 1.2 -0.3 0 0.7071068 0 0.7071068");
    Command("tracked right 1");
    Command("second-flag left 1");
    // Waiting on rightHandTracked means a pose frame sent after the tracked command has been
    // dispatched.
    PollUntil(link, [&] { return link.Poses().rightHandTracked; });

    const HeadsetPoses& poses = link.Poses();
    EXPECT_EQ(poses.protocolVersion, 1);
    EXPECT_TRUE(poses.rightHandTracked);
    EXPECT_TRUE(poses.leftHandSecondFlag);
    EXPECT_FALSE(poses.leftHandTracked);
    EXPECT_FLOAT_EQ(poses.rightHandPose.position.y, 1.2f);
    EXPECT_FLOAT_EQ(poses.rightHandPose.orientation.w, 0.7071068f);
    EXPECT_TRUE(host.errors.empty());
    EXPECT_TRUE(link.IsConnected());
}

TEST_F(LinkToSimulator, EventFramesOnCommand) {
    HeadsetServiceOptions options;
    // A rate of 0 streams no poses, so only the frames the commands cause arrive.
    options.poseRateHz = 0.0;
    Connect(options);
    Command("confirm");
    PollUntil(link, [&] { return link.Poses().confirmPending; });
    EXPECT_TRUE(link.Poses().confirmPending);
    EXPECT_FALSE(link.Poses().previousPending);
    Command("previous");
    PollUntil(link, [&] { return link.Poses().previousPending; });
    EXPECT_TRUE(link.Poses().previousPending);
}

TEST_F(LinkToSimulator, MissingOrZeroVersionEndsTheTool) {
    // "none" sends no version frame and "0" sends version zero; in both cases the pose that
    // follows must produce the version error and quit code 1.
    for (const char* greeting : {"none", "0"}) {
        SCOPED_TRACE(greeting);
        // Each case uses its own service, host and link, so one case's quit request cannot carry
        // into the next.
        HeadsetService localService;
        HeadsetServiceOptions options;
        options.port = 0;
        options.poseRateHz = 0.0;
        std::string error;
        ASSERT_TRUE(localService.Start(options, &error)) << error;
        ASSERT_EQ(localService.ExecuteLine(std::string("greeting ") + greeting), "ok");
        RecordingHost localHost;
        HeadsetLink localLink(localHost);
        CaptureDebugLines([&] { localLink.ConnectToHeadset("127.0.0.1", localService.Port()); });
        ASSERT_TRUE(localService.WaitForClient(std::chrono::seconds(5)));
        // With the rate at 0 no pose comes unless one is commanded, and the version error only
        // appears once a pose arrives.
        ASSERT_EQ(localService.ExecuteLine("send-pose"), "ok");
        PollUntil(localLink, [&] { return !localHost.quitCodes.empty(); });
        EXPECT_EQ(localHost.errors, std::vector<std::string>{"Unmatched Tarsa VyrnCameraCalibration version"});
        EXPECT_EQ(localHost.quitCodes, std::vector<int32_t>{1});
    }
}

TEST_F(LinkToSimulator, BrokenStreamsCloseTheLink) {
    struct Case {
        const char* command;
        const char* expectedLine;
    };
    // "cut" and "close" both end with the peer closing, so both expect the zero-byte receive line;
    // the other two break the header itself.
    const Case cases[] = {
        {"bad-id", "Data error: protocolIdentifier mismatch\n"},
        {"negative-length", "Data error: negative frame length -16\n"},
        {"cut", "recv 0 bytes, closing socket\n"},
        {"close", "recv 0 bytes, closing socket\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        HeadsetService localService;
        HeadsetServiceOptions options;
        options.port = 0;
        options.poseRateHz = 0.0;
        std::string error;
        ASSERT_TRUE(localService.Start(options, &error)) << error;
        RecordingHost localHost;
        HeadsetLink localLink(localHost);
        CaptureDebugLines([&] { localLink.ConnectToHeadset("127.0.0.1", localService.Port()); });
        ASSERT_TRUE(localService.WaitForClient(std::chrono::seconds(5)));
        // A complete tracked pose at x = 0.5 goes out before the fault, so the checks below can
        // tell whether it was dispatched.
        ASSERT_EQ(localService.ExecuteLine("tracked right 1"), "ok");
        ASSERT_EQ(localService.ExecuteLine("pose right 0.5 1 -0.5 0 0 0 1"), "ok");
        ASSERT_EQ(localService.ExecuteLine("send-pose"), "ok");
        ASSERT_EQ(localService.ExecuteLine(c.command), "ok");
        const std::string lines = PollUntil(localLink, [&] { return !localLink.IsConnected(); });
        EXPECT_FALSE(localLink.IsConnected());
        EXPECT_NE(lines.find(c.expectedLine), std::string::npos) << lines;
        // The whole pose frame sent before the fault was still dispatched;
        // with the link down its controller no longer counts as tracked.
        EXPECT_FLOAT_EQ(localLink.Poses().rightHandPose.position.x, 0.5f);
        EXPECT_FALSE(localLink.Poses().rightHandTracked);
        EXPECT_TRUE(localHost.errors.empty());
    }
}

TEST_F(LinkToSimulator, FloodOfSmallFramesIsTakenInWhole) {
    HeadsetServiceOptions options;
    options.poseRateHz = 0.0;
    Connect(options);
    // The flood is commanded before the final pose, so seeing leftHandTracked means every flood
    // frame ahead of it was read.
    Command("flood 50000");
    Command("tracked left 1");
    Command("send-pose");  // arrives after every flood frame
    PollUntil(link, [&] { return link.Poses().leftHandTracked; });
    EXPECT_TRUE(link.Poses().leftHandTracked);
    EXPECT_TRUE(link.Poses().confirmPending);
    // The final pose was the last frame, so nothing may stay queued in the parser.
    EXPECT_FALSE(link.Parser().HasFrames());
    EXPECT_TRUE(link.IsConnected());
}

TEST_F(LinkToSimulator, PosesAndButtonsFromTheWorld) {
    Sim::World world;
    // The orientation comes first, x y z w, then the position: the checks below read 0.31 as
    // position.x and 0.38268343 as orientation.z.
    const Pose rightPose{{0.0f, 0.0f, 0.38268343f, 0.9238795f}, {0.31f, 1.25f, -0.9f}};
    world.MoveDevice(Sim::Device::RightHand, rightPose);
    world.SetTracked(Sim::Device::LeftHand, false);
    // The provider is set before Connect starts the service, so every streamed pose comes from
    // this world.
    service.SetPoseProvider(MakeWorldPoseProvider(world));
    HeadsetServiceOptions options;
    options.poseRateHz = 500.0;
    Connect(options);

    PollUntil(link, [&] { return link.Poses().rightHandTracked; });
    const HeadsetPoses& poses = link.Poses();
    EXPECT_FLOAT_EQ(poses.rightHandPose.position.x, 0.31f);
    EXPECT_FLOAT_EQ(poses.rightHandPose.orientation.z, 0.38268343f);
    // The head is never moved here, so its expected height is read from the world instead of
    // written as a number.
    EXPECT_FLOAT_EQ(poses.headPose.position.y, world.Snapshot().Get(Sim::Device::Head).pose.position.y);
    EXPECT_FALSE(poses.leftHandTracked);
    EXPECT_TRUE(poses.leftHandSecondFlag);  // still connected

    // A quick press and release of A between two pose frames is a confirm; B is previous.
    world.SetButton(Sim::Device::RightHand, Sim::kButtonA, true);
    // Press and release happen with no poll between them; the check below relies on the service
    // turning that into a confirm on its own.
    world.SetButton(Sim::Device::RightHand, Sim::kButtonA, false);
    PollUntil(link, [&] { return link.Poses().confirmPending; });
    EXPECT_TRUE(link.Poses().confirmPending);
    EXPECT_FALSE(link.Poses().previousPending);
    world.SetButton(Sim::Device::RightHand, Sim::kButtonB, true);
    // At 500 Hz a pose frame goes out every 2 ms, so 20 ms lets frames with B held arrive before
    // the single poll.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    CaptureDebugLines([&] { link.PollHeadset(); });
    EXPECT_FALSE(link.Poses().previousPending);  // held, not yet released
    world.SetButton(Sim::Device::RightHand, Sim::kButtonB, false);
    PollUntil(link, [&] { return link.Poses().previousPending; });
    EXPECT_TRUE(link.Poses().previousPending);

    world.SetTracked(Sim::Device::RightHand, false);
    PollUntil(link, [&] { return !link.Poses().rightHandTracked; });
    EXPECT_FALSE(link.Poses().rightHandTracked);
    EXPECT_TRUE(host.errors.empty());
}

TEST(ServiceCommand, ParsesAndRejects) {
    struct Case {
        std::string line;
        bool ok;
        ServiceCommandKind kind;
    };
    // The rejected lines cover an unknown device, a missing or malformed number, a device that
    // cannot be tracked, a non-numeric flag, a negative or NaN rate, an oversized flood count, and
    // unknown commands or extra words.
    const Case cases[] = {
        {"pose raw 1 2 3 0 0 0 1", true, ServiceCommandKind::SetPose},
        {"  tracked left 0 ", true, ServiceCommandKind::SetTracked},
        {"rate 90", true, ServiceCommandKind::SetRate},
        {"greeting none", true, ServiceCommandKind::SetGreeting},
        {"flood 3", true, ServiceCommandKind::Flood},
        {"cut", true, ServiceCommandKind::CutFrame},
        {"", false, {}},
        {"pose hand 1 2 3 0 0 0 1", false, {}},
        {"pose head 1 2 3 0 0 0", false, {}},
        {"pose head 1 2 3 0 0 0 1x", false, {}},
        {"tracked head 1", false, {}},
        {"tracked left yes", false, {}},
        {"rate -1", false, {}},
        {"rate nan", false, {}},
        {"flood 99999999999", false, {}},
        {"version", false, {}},
        {"confirm now", false, {}},
        {"launch", false, {}},
    };
    for (const Case& c : cases) {
        ServiceCommand command;
        std::string error;
        EXPECT_EQ(ParseServiceCommand(c.line, &command, &error), c.ok) << "'" << c.line << "': " << error;
        if (c.ok) {
            EXPECT_EQ(command.kind, c.kind) << c.line;
        } else {
            // A rejected line must always say why.
            EXPECT_FALSE(error.empty()) << c.line;
        }
    }
    ServiceCommand pose;
    std::string error;
    // The device word maps to SimDevice::LeftHand and the numbers fill the pose in order, so 3
    // lands in position.z and the last 0.5 in orientation.w.
    ASSERT_TRUE(ParseServiceCommand("pose left 1 2 3 0.5 0.5 0.5 0.5", &pose, &error));
    EXPECT_EQ(pose.device, SimDevice::LeftHand);
    EXPECT_FLOAT_EQ(pose.pose.position.z, 3.0f);
    EXPECT_FLOAT_EQ(pose.pose.orientation.w, 0.5f);
}

// The service program is built into the same folder as this test.
std::string ServiceProgramPath() {
    // Reading /proc/self/exe ties this to Linux.
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "ct_headset_service").string();
}

TEST(HeadsetServiceProgram, ServesCommandsFromStandardInput) {
    const std::string program = ServiceProgramPath();
    int toChild[2];
    int fromChild[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(fromChild), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child reads commands from one pipe and writes replies into the other; it closes the
        // ends it does not use.
        dup2(toChild[0], STDIN_FILENO);
        dup2(fromChild[1], STDOUT_FILENO);
        close(toChild[1]);
        close(fromChild[0]);
        // The time limit keeps a hung service from hanging the test.
        execlp("timeout", "timeout", "20", program.c_str(), "--port", "0", "--rate", "0", nullptr);
        // Reached only if exec fails; _exit ends the child without running the parent's exit
        // handlers or test teardown.
        _exit(127);
    }
    // The parent closes the child's ends so that only the child holds them.
    close(toChild[0]);
    close(fromChild[1]);
    FILE* replies = fdopen(fromChild[0], "r");
    char line[256] = {};
    // The first line the program prints names the port it bound.
    ASSERT_NE(fgets(line, sizeof line, replies), nullptr);
    unsigned port = 0;
    ASSERT_EQ(std::sscanf(line, "listening on 127.0.0.1:%u", &port), 1) << line;

    RecordingHost host;
    HeadsetLink link(host);
    CaptureDebugLines([&] { link.ConnectToHeadset("127.0.0.1", static_cast<int32_t>(port)); });
    ASSERT_TRUE(link.IsConnected());
    // Three replies are expected: wait-client and confirm answer "ok", bogus answers an error, and
    // quit ends the service without a line being read.
    const std::string commands = "wait-client 5000\nconfirm\nbogus\nquit\n";
    ASSERT_EQ(write(toChild[1], commands.data(), commands.size()), static_cast<ssize_t>(commands.size()));
    ASSERT_NE(fgets(line, sizeof line, replies), nullptr);
    EXPECT_STREQ(line, "ok\n");
    ASSERT_NE(fgets(line, sizeof line, replies), nullptr);
    EXPECT_STREQ(line, "ok\n");
    ASSERT_NE(fgets(line, sizeof line, replies), nullptr);
    EXPECT_STREQ(line, "error: unknown command 'bogus'\n");

    // The confirm frame sent before quit must still be dispatched before the link sees the close.
    PollUntil(link, [&] { return !link.IsConnected(); });
    EXPECT_TRUE(link.Poses().confirmPending);
    EXPECT_EQ(link.Poses().protocolVersion, 1);
    EXPECT_FALSE(link.IsConnected());  // "quit" ended the service

    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // timeout passes on the program's own exit status, so 0 means the service exited cleanly on
    // quit rather than being stopped by the time limit.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    fclose(replies);
    close(toChild[1]);
}

}  // namespace
}  // namespace KST
