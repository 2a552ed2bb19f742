/*
 * Tests the OpenXR tracking backend in two settings. In the first, the runtime manifest points at
 * a path that does not exist, and the backend must report lost tracking, empty reads and its fixed
 * traits without asking to quit. In the second, CT_TEST_OPENXR_RUNTIME names a manifest, and the
 * fixture starts a real headless runtime in a temporary home folder. PollUntilTracking calls Poll
 * every 10 ms until Status reports ok or the limit passes. The real-runtime case then checks head,
 * both hands, buttons, and that sample times use the same monotonic clock the camera frames do.
 */
#include "tracking/openxr_backend.h"

#include <gtest/gtest.h>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "common/monotonic_clock.h"
#include "openxr_test_runtime.h"
#include "temp_folder.h"

namespace KST::Tracking {
namespace {

// Polls until the status is good or the time is up.
bool PollUntilTracking(TrackingBackend& backend, std::chrono::seconds limit) {
    // The deadline is on steady_clock, so a change to the wall clock can neither stretch nor cut
    // the wait.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        backend.Poll();
        if (backend.Status().ok) {
            return true;
        }
        // At 10 ms per try, a 20-second limit allows about 2000 polls.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(OpenXrBackend, WithoutARuntimeSaysTrackingIsLostAndKeepsRunning) {
    // The last argument 1 overwrites any manifest path already in the environment, so the OpenXR
    // loader finds no runtime.
    setenv("XR_RUNTIME_JSON", "/nonexistent/camera_tool_test/openxr_runtime.json", 1);
    std::unique_ptr<TrackingBackend> backend = CreateOpenXrBackend();
    backend->Poll();
    const ConnectionStatus status = backend->Status();
    EXPECT_FALSE(status.ok);
    EXPECT_NE(status.text.find("Tracking lost"), std::string::npos) << status.text;
    Calibration::ExtrinsicsFrameContext context;
    // readOk is preset to true so the expectation below proves Read cleared it, not that it was
    // merely left false.
    context.buttons.readOk = true;
    backend->Read(&context);
    EXPECT_FALSE(context.runtime.hmdPresent);
    EXPECT_FALSE(context.buttons.readOk);
    Calibration::RuntimeTracking earlier;
    // Without a session, even a moment only 10 ms back cannot be read.
    EXPECT_FALSE(backend->ReadAt(backend->Now() - 0.01, &earlier));
    EXPECT_FALSE(backend->QuitRequested());

    // The traits are checked while no runtime is present, so they must not depend on a running
    // session.
    const BackendTraits& traits = backend->Traits();
    EXPECT_EQ(traits.kind, BackendKind::kOpenXr);
    EXPECT_FALSE(traits.storesCamera);
    EXPECT_NE(traits.noCameraStoreReason.find("OpenXR"), std::string::npos);
    EXPECT_FALSE(traits.offersTrackedObject);
    EXPECT_NE(traits.noTrackedObjectReason.find("XR_HTCX_vive_tracker_interaction"), std::string::npos);
    EXPECT_FALSE(traits.headsetRelative);
}

// On a real runtime (CT_TEST_OPENXR_RUNTIME names its manifest), started the
// way Monado runs without a display: its null compositor and remote driver.
class OpenXrRuntime : public ::testing::Test {
  protected:
    void SetUp() override {
        // With no manifest named, the cases are skipped rather than failed.
        if (KST::testing::TestOpenXrRuntimeManifest().empty()) {
            GTEST_SKIP() << "CT_TEST_OPENXR_RUNTIME names no OpenXR runtime manifest: the cases on a real "
                            "runtime were skipped.";
        }
        std::string why;
        // If the runtime cannot be set up, ASSERT ends the case and why gives the reason.
        ASSERT_TRUE(KST::testing::UseTestOpenXrRuntime(home_.Path(), &why)) << why;
    }
    // The runtime gets its own home folder, created with the fixture before SetUp runs.
    KST::testing::TempFolder home_{"ct_openxr_test"};
};

TEST_F(OpenXrRuntime, AHeadlessSessionDeliversHeadAndHandsOnTheMonotonicClock) {
    std::unique_ptr<TrackingBackend> backend = CreateOpenXrBackend();
    // On timeout, the status text shows why tracking never started.
    ASSERT_TRUE(PollUntilTracking(*backend, std::chrono::seconds(20))) << backend->Status().text;

    Calibration::ExtrinsicsFrameContext context;
    backend->Read(&context);
    const Calibration::RuntimeTracking& t = context.runtime;
    EXPECT_TRUE(t.hmdPresent);
    EXPECT_TRUE(t.head.tracked);
    // Masking with both bits and comparing to both requires both hands to be connected; any other
    // bits are ignored.
    EXPECT_EQ(t.connectedControllers & (Calibration::LeftHandController | Calibration::RightHandController),
              Calibration::LeftHandController | Calibration::RightHandController);
    EXPECT_TRUE(context.buttons.readOk);
    EXPECT_TRUE(context.buttons.leftConnected);
    EXPECT_TRUE(context.buttons.rightConnected);
    EXPECT_EQ(context.buttons.buttons, 0u) << "nothing pressed";
    // Samples are stamped on the clock the camera's frames are stamped on.
    EXPECT_NEAR(t.trackingTime, MonotonicSeconds(), 0.5);
    // Now is compared within 10 ms because it reads the clock directly, while a sample time may
    // lag by up to the 0.5 s allowed above.
    EXPECT_NEAR(backend->Now(), MonotonicSeconds(), 0.01);

    // A frame's moment a little earlier is asked for; one far back is not.
    Calibration::RuntimeTracking earlier;
    // 30 ms back stands for a camera frame's capture moment; the sample must land within 10 ms of
    // it.
    EXPECT_TRUE(backend->ReadAt(backend->Now() - 0.03, &earlier));
    EXPECT_NEAR(earlier.trackingTime, backend->Now() - 0.03, 0.01);
    EXPECT_TRUE(earlier.head.tracked);
    // Five seconds back lies outside what the backend can answer, so ReadAt refuses it.
    EXPECT_FALSE(backend->ReadAt(backend->Now() - 5.0, &earlier));
    EXPECT_FALSE(backend->QuitRequested());
}

}  // namespace
}  // namespace KST::Tracking
