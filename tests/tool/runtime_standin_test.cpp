// The hand-off to the runtime through the client shim and the runtime stand-in
// built beside the tests.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tool/kst_runtime_api.h"
#include "tool/runtime_handoff.h"

namespace KST {
namespace {

// The same camera as the hand-off tests' sample, with the device given as the plain number 4 that
// the read-back is checked for.
CameraHandoffInputs Inputs() {
    CameraHandoffInputs in;
    in.cameraName = "046d&pid_085c&mi_00";
    in.camera.upTan = in.camera.downTan = 0.54f;
    in.camera.leftTan = in.camera.rightTan = 0.96f;
    in.camera.imageWidth = 1920;
    in.camera.imageHeight = 1080;
    in.camera.distCoeffs = (cv::Mat_<double>(8, 1) << 0.1, 0.2, 0.3, 0.4, 0.5, 0, 0, 0);
    in.cameraPose.position = {0.1f, 0.2f, 0.3f};
    in.attachedDeviceType = 4;
    in.cameraLatencyMs = 45;
    return in;
}

TEST(RuntimeStandIn, StoresTheCameraAndReadsItBack) {
    std::unique_ptr<RuntimeApi> runtime = CreateKstRuntimeApi();
    // Initialize and Create must both succeed before the save, and the session they give is passed
    // to every later call.
    ASSERT_EQ(runtime->Initialize(0x10, 0, nullptr, 0, 0), 0);
    void* session = nullptr;
    const void* adapter = nullptr;
    ASSERT_EQ(runtime->Create(&session, &adapter), 0);
    EXPECT_FALSE(runtime->GetHmdProductName(session).empty());

    ExternalCameraRecord record{};
    std::string error;
    EXPECT_TRUE(SaveCameraToRuntime(*runtime, session, Inputs(), &record, &error)) << error;

    // count goes in as the buffer's capacity and is then used as the number of records to scan.
    ExternalCameraRecord cameras[kMaxExternalCameras] = {};
    uint32_t count = kMaxExternalCameras;
    ASSERT_EQ(runtime->GetExternalCameras(session, cameras, &count), 0);
    bool found = false;
    for (uint32_t i = 0; i < count; ++i) {
        // The camera is found by name, since other records may come before it.
        if (std::string(cameras[i].name) == "046d&pid_085c&mi_00") {
            found = true;
            EXPECT_EQ(cameras[i].extrinsics.additionalLatencySeconds, 0.045);
            EXPECT_EQ(cameras[i].extrinsics.attachedToDevice, 4);
        }
    }
    EXPECT_TRUE(found);
    runtime->Destroy(session);
    runtime->Shutdown();
}

TEST(RuntimeStandIn, ARuntimeThatAltersTheStoredCameraIsCaught) {
    std::unique_ptr<RuntimeApi> runtime = CreateKstRuntimeApi();
    ASSERT_EQ(runtime->Initialize(0x10, 0, nullptr, 0, 0), 0);
    void* session = nullptr;
    const void* adapter = nullptr;
    ASSERT_EQ(runtime->Create(&session, &adapter), 0);

    setenv("CT_SIM_ALTER_STORED_CAMERA", "1", 1);
    ExternalCameraRecord record{};
    std::string error;
    const bool saved = SaveCameraToRuntime(*runtime, session, Inputs(), &record, &error);
    unsetenv("CT_SIM_ALTER_STORED_CAMERA");
    EXPECT_FALSE(saved);
    EXPECT_EQ(error, "The camera parameters are incorrect.");

    runtime->Destroy(session);
    runtime->Shutdown();
}

TEST(RuntimeStandIn, WithoutTheRuntimeTheSaveFails) {
    std::unique_ptr<RuntimeApi> runtime = CreateKstRuntimeApi();
    ExternalCameraRecord record{};
    std::string error;
    // Neither Initialize nor Create is called, so the save gets only a null session and must fail
    // with the save-failure text.
    EXPECT_FALSE(SaveCameraToRuntime(*runtime, nullptr, Inputs(), &record, &error));
    EXPECT_EQ(error, "Failed to save the camera parameters.");
}

}  // namespace
}  // namespace KST
