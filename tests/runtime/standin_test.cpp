// The runtime stand-in, reached the way the tool reaches it: through the
// client shim, with the world driven over its control socket.

#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <string>

#include "runtime/kst_capi.h"
#include "sim/world/world.h"
#include "temp_folder.h"

namespace {

// The world of this process is made on first use; name its scenario and
// control socket, in a folder of this process's own, before any test runs.
class WorldEnvironment : public ::testing::Environment {
  public:
    // The object pose has seven numbers; the fifth, 0.4, is read back later as position x,
    // matching the move command, whose last three numbers are x, y and z.
    void SetUp() override {
        folder_ = std::make_unique<KST::testing::TempFolder>("ct_standin");
        const std::string scenario = folder_->File("scenario.yml");
        std::ofstream(scenario) << "%YAML:1.0\n"
                                   "devices:\n"
                                   "  object: { connected: 1, tracked: 1, pose: [0, 0, 0, 1, 0.4, 1.0, -1.0] }\n";
        setenv("CT_SIM_SCENARIO", scenario.c_str(), 1);
        setenv("CT_SIM_CONTROL", ControlPath().c_str(), 1);
        unsetenv("LIBKST_DLL_DIR");  // the stand-in in this build tree
    }
    // Dropping the folder removes the scenario file and the socket path with it.
    void TearDown() override { folder_.reset(); }
    std::string ControlPath() const { return folder_->File("world.sock"); }

  private:
    std::unique_ptr<KST::testing::TempFolder> folder_;
};
// Google Test takes ownership of the environment and returns the same pointer, which is kept here
// so tests can reach ControlPath.
auto* const kEnvironment = static_cast<WorldEnvironment*>(::testing::AddGlobalTestEnvironment(new WorldEnvironment));

std::string LastErrorText() {
    kstErrorInfo info{};
    kst_GetLastErrorInfo(&info);
    return info.errorString;
}

class StandIn : public ::testing::Test {
  protected:
    // The world lives as long as the process, so the reset after each initialise undoes the
    // commands of earlier tests and returns the world to the scenario state.
    void SetUp() override {
        kstInitParams params{};
        params.flags = kstInit_Invisible;
        ASSERT_EQ(kst_Initialize(&params), kstSuccess) << LastErrorText();
        Command("reset");
        ASSERT_EQ(kst_Create(&session_, &luid_), kstSuccess) << LastErrorText();
    }
    void TearDown() override {
        kst_Destroy(session_);
        kst_Shutdown();
    }
    // A failed ASSERT only leaves this helper; the calling test keeps running but is already
    // marked failed. Any reply other than "ok" fails.
    static void Command(const std::string& line) {
        std::string reply, error;
        ASSERT_TRUE(KST::Sim::SendControlCommand(kEnvironment->ControlPath(), line, &reply, &error)) << error;
        ASSERT_EQ(reply, "ok") << line;
    }
    // Asks for tracking at the time the runtime itself predicts, so a test never picks a
    // timestamp.
    kstTrackingState Tracking() { return kst_GetTrackingState(session_, kst_GetPredictedDisplayTime(session_, 0), 0); }
    uint32_t Buttons() {
        kstInputState input{};
        EXPECT_EQ(kst_GetInputState(session_, kstControllerType_Touch, &input), kstSuccess);
        return input.buttons;
    }

    kstSession session_ = nullptr;
    kstGraphicsLuid luid_{};
};

TEST_F(StandIn, SessionDescribesASimulatedHeadsetFromTheScenario) {
    EXPECT_NE(session_, nullptr);
    // The adapter id filled in by kst_Create must not be all zero bytes.
    EXPECT_NE(std::string(luid_.reserved, sizeof luid_.reserved), std::string(8, '\0'));
    const kstHmdDesc desc = kst_GetHmdDesc(session_);
    EXPECT_STREQ(desc.productName, "Simulated Headset");
    kstSessionStatus status{};
    ASSERT_EQ(kst_GetSessionStatus(session_, &status), kstSuccess);
    EXPECT_TRUE(status.hmdPresent);
    EXPECT_TRUE(status.hmdMounted);
    EXPECT_FALSE(status.shouldQuit);
    // Both hands and the scenario's object must be reported as connected.
    EXPECT_EQ(kst_GetConnectedControllerTypes(session_),
              uint32_t(kstControllerType_LTouch | kstControllerType_RTouch | kstControllerType_Object0));
    EXPECT_EQ(kst_ConfigureTracking(session_, 0x50, 0), kstSuccess);
    EXPECT_EQ(kst_SetTrackingOriginType(session_, kstTrackingOrigin_FloorLevel), kstSuccess);
}

TEST_F(StandIn, AMovedDeviceShowsInTheNextTrackingRead) {
    // The command names the device, then four orientation values and the x, y and z position;
    // index 1 of handPoses is the right hand, as these reads show.
    Command("move right 0 0 0 1 0.5 1.25 -2");
    const kstTrackingState state = Tracking();
    EXPECT_FLOAT_EQ(state.handPoses[1].thePose.position.x, 0.5f);
    EXPECT_FLOAT_EQ(state.handPoses[1].thePose.position.y, 1.25f);
    EXPECT_FLOAT_EQ(state.handPoses[1].thePose.position.z, -2.0f);
    EXPECT_TRUE(state.handStatusFlags[1] & kstStatus_PositionTracked);
    EXPECT_TRUE(state.statusFlags & kstStatus_PositionTracked);

    // Turning tracking off clears every status flag of that hand, not only the position bit.
    Command("track right off");
    EXPECT_EQ(Tracking().handStatusFlags[1], 0u);
    Command("track right on");
    EXPECT_TRUE(Tracking().handStatusFlags[1] & kstStatus_PositionTracked);
}

TEST_F(StandIn, TrackedObjectPoseComesFromDevicePoses) {
    kstTrackedDeviceType type = kstTrackedDevice_Object0;
    kstPoseStatef pose{};
    const double t = kst_GetPredictedDisplayTime(session_, 0);
    // A negative result means failure, as the untracked read below shows; the pose's time must
    // equal the requested time exactly.
    ASSERT_GE(kst_GetDevicePoses(session_, &type, 1, t, &pose), 0) << LastErrorText();
    EXPECT_FLOAT_EQ(pose.thePose.position.x, 0.4f);  // from the scenario file
    EXPECT_EQ(pose.timeInSeconds, t);

    Command("track object off");
    EXPECT_LT(kst_GetDevicePoses(session_, &type, 1, t, &pose), 0);
    // Disconnecting removes the object from the connected types.
    Command("connect object off");
    EXPECT_EQ(kst_GetConnectedControllerTypes(session_) & kstControllerType_Object0, 0u);
}

TEST_F(StandIn, ButtonPressAndReleaseIsSeenAsAReleaseEdge) {
    EXPECT_EQ(Buttons(), 0u);
    Command("press right A");
    const uint32_t down = Buttons();
    Command("release right A");
    const uint32_t up = Buttons();
    EXPECT_TRUE((down & kstButton_A) && !(up & kstButton_A));

    // Pressed and released between two reads: still one down read, then up.
    Command("press left X");
    // A press and release between two reads must still show as down once, so a short press is not
    // lost; the read after that shows it up.
    Command("release left X");
    EXPECT_EQ(Buttons(), uint32_t(kstButton_X));
    EXPECT_EQ(Buttons(), 0u);
}

TEST_F(StandIn, SessionStatusFollowsWornAndQuit) {
    Command("worn off");
    kstSessionStatus status{};
    ASSERT_EQ(kst_GetSessionStatus(session_, &status), kstSuccess);
    EXPECT_TRUE(status.hmdPresent);
    EXPECT_FALSE(status.hmdMounted);
    Command("quit");
    ASSERT_EQ(kst_GetSessionStatus(session_, &status), kstSuccess);
    EXPECT_TRUE(status.shouldQuit);
}

TEST_F(StandIn, ClockIsTheMonotonicClock) {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // The runtime clock is read between two monotonic readings, so it can only lie between them if
    // it uses the same clock base.
    const double before = ts.tv_sec + ts.tv_nsec * 1e-9;
    const double runtime = kst_GetTimeInSeconds();
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const double after = ts.tv_sec + ts.tv_nsec * 1e-9;
    EXPECT_GE(runtime, before);
    EXPECT_LE(runtime, after);
}

kstExternalCamera MakeCamera(const char* name, double stamp) {
    kstExternalCamera cam;
    // Zeroing the whole struct clears its padding, which the byte-wise read-back compares too;
    // strncpy with size minus one leaves the final name byte zero.
    std::memset(&cam, 0, sizeof cam);
    std::strncpy(cam.name, name, sizeof cam.name - 1);
    cam.intrinsics.lastChangedTime = stamp;
    cam.intrinsics.fovPort = {0.36f, 0.36f, 0.64f, 0.64f};
    cam.intrinsics.virtualNearPlaneDistanceMeters = 0.01f;
    cam.intrinsics.virtualFarPlaneDistanceMeters = 10000.0f;
    cam.intrinsics.imageSensorPixelResolution = {1280, 720};
    cam.intrinsics.lensDistortionMatrix.m[0][0] = -0.08f;
    // Negative zero equals zero under ==, so only a byte comparison shows that the sign survived;
    // the same holds for the NaN latency, which never equals itself.
    cam.intrinsics.lensDistortionMatrix.m[1][0] = -0.0f;  // a sign bit that must survive
    cam.intrinsics.exposurePeriodSeconds = 1.0 / 30.0;
    cam.extrinsics.lastChangedTimeSeconds = stamp;
    cam.extrinsics.cameraStatusFlags = kstCameraStatus_Calibrated;
    cam.extrinsics.attachedToDevice = kstTrackedDevice_RTouch;
    cam.extrinsics.relativePose = {{0.f, 0.7071068f, 0.f, 0.7071068f}, {0.01f, 0.02f, -0.03f}};
    cam.extrinsics.additionalLatencySeconds = 0.045;
    cam.extrinsics.exposureLatencySeconds = std::numeric_limits<double>::quiet_NaN();
    return cam;
}

TEST_F(StandIn, ExternalCamerasReadBackBitForBitKeyedByName) {
    const kstExternalCamera first = MakeCamera("046d_082d_00", 12.5);
    const kstExternalCamera second = MakeCamera("2b03_f582_00", 13.0);
    ASSERT_EQ(kst_SetExternalCameraProperties(session_, first.name, &first.intrinsics, &first.extrinsics), kstSuccess);
    ASSERT_EQ(kst_SetExternalCameraProperties(session_, second.name, &second.intrinsics, &second.extrinsics),
              kstSuccess);
    // Storing under a known name replaces that camera only.
    kstExternalCamera updated = MakeCamera("046d_082d_00", 99.0);
    // Besides the time stamps, this is the only field that differs, so the read-back shows the
    // replacement carried the new values.
    updated.extrinsics.additionalLatencySeconds = 0.1;
    ASSERT_EQ(kst_SetExternalCameraProperties(session_, updated.name, &updated.intrinsics, &updated.extrinsics),
              kstSuccess);

    kstExternalCamera cameras[22];
    uint32_t count = 22;
    // count goes in as the room in the array and comes back as the number written; the replaced
    // camera keeps the first place.
    ASSERT_EQ(kst_GetExternalCameras(session_, cameras, &count), kstSuccess);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(std::memcmp(&cameras[0], &updated, sizeof updated), 0);
    EXPECT_EQ(std::memcmp(&cameras[1], &second, sizeof second), 0);

    // Room for fewer than are stored: the first ones, and the count says how many.
    count = 1;
    ASSERT_EQ(kst_GetExternalCameras(session_, cameras, &count), kstSuccess);
    EXPECT_EQ(count, 1u);

    const char tooLong[] = "0123456789abcdef0123456789abcdef";  // 32 characters leave no room for the end
    EXPECT_EQ(kst_SetExternalCameraProperties(session_, tooLong, &first.intrinsics, nullptr),
              kstError_InvalidParameter);
}

TEST_F(StandIn, UnsimulatedEntryPointsAnswerUnsupported) {
    kstTextureSwapChainDesc desc{};
    kstTextureSwapChain chain = nullptr;
    // The refusal sets both the code and a message that names the function.
    EXPECT_EQ(kst_CreateTextureSwapChainGL(session_, &desc, &chain), kstError_Unsupported);
    EXPECT_EQ(LastErrorText(), "kst_CreateTextureSwapChainGL is not supported by the simulated runtime");
    // Destroying a null chain just returns; the tracker count reads 0, and kst_GetInt returns the
    // default it was given.
    kst_DestroyTextureSwapChain(session_, chain);
    EXPECT_EQ(kst_GetTrackerCount(session_), 0u);
    EXPECT_EQ(kst_GetInt(session_, "anything", 42), 42);
}

TEST_F(StandIn, ForeignSessionsAreRefused) {
    kstSessionStatus status{};
    kstSession bogus = reinterpret_cast<kstSession>(&status);
    EXPECT_EQ(kst_GetSessionStatus(bogus, &status), kstError_InvalidSession);
    kstInputState input{};
    EXPECT_EQ(kst_GetInputState(bogus, kstControllerType_Touch, &input), kstError_InvalidSession);
    EXPECT_EQ(kst_GetTrackingState(bogus, 0.0, 0).statusFlags, 0u);
}

// Not a fixture test: it initialises without a session and turns the headset off over the socket.
// It must reset the world afterwards, because the world outlives the test.
TEST(StandInStartUp, NoHeadsetMeansNoSession) {
    kstInitParams params{};
    ASSERT_EQ(kst_Initialize(&params), kstSuccess) << LastErrorText();
    std::string reply, error;
    ASSERT_TRUE(KST::Sim::SendControlCommand(kEnvironment->ControlPath(), "connect head off", &reply, &error)) << error;
    kstSession session = nullptr;
    EXPECT_EQ(kst_Create(&session, nullptr), kstError_NoHmd);
    EXPECT_EQ(LastErrorText(), "No headset connected");
    ASSERT_TRUE(KST::Sim::SendControlCommand(kEnvironment->ControlPath(), "reset", &reply, &error));
    kst_Shutdown();
}

}  // namespace
