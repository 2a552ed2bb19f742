// SIGTERM and SIGINT end the program cleanly wherever it is, and a machine with
// no display is told so.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/application.h"
#include "platform/message_dialog.h"
#include "platform/sdl_platform.h"
#include "platform/termination_signal.h"

namespace KST::KstPlatform {
namespace {

class SignalledApp : public Application {
  public:
    int32_t OnStartup(int, const char**) override { return 0; }
    void OnIdle() override {
        if (++idles == 3) {
            raise(signalNumber);
        }
        if (idles > 1000) {
            platform->Quit(99);  // the signal was not seen
        }
    }
    int signalNumber = SIGTERM;
    int idles = 0;
};

class Termination : public ::testing::Test {
  protected:
    void SetUp() override {
        InstallTerminationHandlers();
        ClearTerminationForTest();
    }
    void TearDown() override { ClearTerminationForTest(); }
};

TEST_F(Termination, TheLoopEndsCleanlyOnSigtermAndSigint) {
    for (const int signalNumber : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signalNumber);
        ClearTerminationForTest();
        SignalledApp app;
        app.signalNumber = signalNumber;
        SdlPlatformCore platform(&app);
        EXPECT_EQ(platform.Run(), 0);
        EXPECT_EQ(app.idles, 3) << "the pass that saw the signal was the last";
        EXPECT_EQ(TerminationSignalNumber(), signalNumber);
        pollfd entry{TerminationDescriptor(), POLLIN, 0};
        EXPECT_EQ(poll(&entry, 1, 0), 1) << "waiters on the descriptor wake up";
    }
}

TEST_F(Termination, AModalDialogClosesOnSigterm) {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "the dialog needs a display (run under Xvfb)";
    }
    std::atomic<bool> signalSent{false};
    std::thread sender([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        signalSent = true;
        kill(getpid(), SIGTERM);
    });
    ShowMessageDialog("CameraTool", "A dialog nobody answers.");
    // Had the dialog not come up, it would have returned before the signal.
    EXPECT_TRUE(signalSent.load());
    EXPECT_TRUE(TerminationRequested());
    sender.join();
}

TEST(NoDisplay, NeitherTheWindowNorADialogOpensUnseen) {
    // No display and no driver asked for: SDL would fall back to its
    // window-less driver, where nobody sees the window or answers the dialog.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("SDL_VIDEODRIVER");
    SignalledApp app;
    SdlPlatformCore platform(&app);
    ::testing::internal::CaptureStderr();
    SDL_Window* window = platform.CreateAppWindow(640, 360);
    std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(window, nullptr);
    EXPECT_NE(said.find("cannot open a window"), std::string::npos) << said;

    ::testing::internal::CaptureStderr();
    ShowMessageDialog("CameraTool", "Unable to initialize rendering");  // returns at once
    said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("CameraTool: Unable to initialize rendering"), std::string::npos) << said;
}

}  // namespace
}  // namespace KST::KstPlatform
