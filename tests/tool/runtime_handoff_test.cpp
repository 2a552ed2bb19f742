/*
 * Tests the hand-off of a calibrated camera to the runtime. FillExternalCamera turns the tool's
 * camera inputs into an ExternalCameraRecord, and ExternalCamerasEqual compares two records field
 * by field. SaveCameraToRuntime stores a record, then reads the runtime's camera list back to
 * confirm it. The fake runtime lets a test move the clock, alter what is stored or make the list
 * call fail; CreateAbsentRuntime stands for having no runtime at all. The two error texts a failed
 * save reports are pinned here.
 */
#include "tool/runtime_handoff.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "tool/null_backends.h"
#include "tool_fakes.h"

namespace KST {
namespace {

// Gives eight distortion coefficients, of which the record is expected to carry only the first
// five, and a 45 ms latency that the record holds as 0.045 s.
CameraHandoffInputs SampleInputs() {
    CameraHandoffInputs in;
    in.cameraName = "046d&pid_085c&mi_00";
    in.camera.upTan = 0.54f;
    in.camera.downTan = 0.54f;
    in.camera.leftTan = 0.96f;
    in.camera.rightTan = 0.96f;
    in.camera.imageWidth = 1920;
    in.camera.imageHeight = 1080;
    in.camera.distCoeffs = (cv::Mat_<double>(8, 1) << 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8);
    in.cameraPose.position = {0.1f, 0.2f, 0.3f};
    in.attachedDeviceType = kAttachedRightController;
    in.cameraLatencyMs = 45;
    return in;
}

TEST(RuntimeHandoff, FillsTheRecordAsTheRuntimeExpectsIt) {
    ExternalCameraRecord r{};
    r.intrinsics.lensDistortionMatrix[15] = 9.0f;  // not rewritten by a save
    FillExternalCamera(SampleInputs(), 12.5, &r);
    EXPECT_STREQ(r.name, "046d&pid_085c&mi_00");
    EXPECT_EQ(r.intrinsics.lastChangedTime, 12.5);
    EXPECT_EQ(r.extrinsics.lastChangedTime, 12.5);
    EXPECT_FLOAT_EQ(r.intrinsics.fovLeftTan, 0.96f);
    EXPECT_FLOAT_EQ(r.intrinsics.virtualNearPlaneDistance, 0.01f);
    EXPECT_FLOAT_EQ(r.intrinsics.virtualFarPlaneDistance, 10000.0f);
    EXPECT_EQ(r.intrinsics.imageSensorPixelWidth, 1920);
    // Only the first five coefficients appear. Entries 5 to 14 stay zero from the record's
    // initialisation, and entry 15 keeps the 9.0 set before the fill.
    const float expectedMatrix[16] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9.0f};
    for (int i = 0; i < 16; ++i) {
        EXPECT_FLOAT_EQ(r.intrinsics.lensDistortionMatrix[i], expectedMatrix[i]) << i;
    }
    // The exposure period is expected to be 1/30 s even though the inputs give no frame rate.
    EXPECT_EQ(r.intrinsics.exposurePeriodSeconds, 1.0 / 30.0);
    EXPECT_EQ(r.extrinsics.cameraStatusFlags, kCameraStatusCalibrated);
    // kAttachedRightController is expected to appear in the record as device 4.
    EXPECT_EQ(r.extrinsics.attachedToDevice, 4);
    // No rotation was given, so the pose is the identity quaternion with qw 1, while pz carries
    // the input's position z.
    EXPECT_FLOAT_EQ(r.extrinsics.relativePose.qw, 1.0f);
    EXPECT_FLOAT_EQ(r.extrinsics.relativePose.pz, 0.3f);
    EXPECT_EQ(r.extrinsics.additionalLatencySeconds, 0.045);
}

TEST(RuntimeHandoff, FisheyeLensSendsZeroForTheMissingFifthCoefficient) {
    CameraHandoffInputs in = SampleInputs();
    // A four-coefficient lens has nothing to put in the fifth entry, so that entry is expected to
    // be 0.
    in.camera.distCoeffs = (cv::Mat_<double>(4, 1) << 0.1, 0.2, 0.3, 0.4);
    ExternalCameraRecord r{};
    FillExternalCamera(in, 1.0, &r);
    EXPECT_FLOAT_EQ(r.intrinsics.lensDistortionMatrix[3], 0.4f);
    EXPECT_EQ(r.intrinsics.lensDistortionMatrix[4], 0.0f);
}

TEST(RuntimeHandoff, EqualityComparesFieldsNotPadding) {
    ExternalCameraRecord a{};
    FillExternalCamera(SampleInputs(), 3.0, &a);
    ExternalCameraRecord b = a;
    // The padding and the bytes after the name's terminator differ, yet the records must compare
    // equal, so the compare must not cover raw bytes.
    b.extrinsics.padding = 0xDEADBEEF;
    std::memset(b.name + std::strlen(b.name) + 1, 'x', 5);  // bytes after the terminator
    EXPECT_TRUE(ExternalCamerasEqual(a, b));

    ExternalCameraRecord renamed = a;
    renamed.name[0] = 'X';
    ExternalCameraRecord moved = a;
    // A shift of 1e-6 in px must already count as different, so positions are compared exactly and
    // not within a tolerance.
    moved.extrinsics.relativePose.px += 1e-6f;
    ExternalCameraRecord otherDevice = a;
    otherDevice.extrinsics.attachedToDevice = 2;
    ExternalCameraRecord otherFov = a;
    otherFov.intrinsics.fovUpTan = 0.5f;
    ExternalCameraRecord nan = a;
    nan.extrinsics.additionalLatencySeconds = std::numeric_limits<double>::quiet_NaN();
    for (const ExternalCameraRecord* r : {&renamed, &moved, &otherDevice, &otherFov}) {
        EXPECT_FALSE(ExternalCamerasEqual(a, *r));
    }
    // The NaN record is compared with itself: fields are compared with floating-point equality,
    // not by their bits.
    EXPECT_FALSE(ExternalCamerasEqual(nan, nan)) << "a NaN never matches";
}

TEST(RuntimeHandoff, SaveSucceedsWhenTheReadBackMatches) {
    testing::FakeRuntime runtime;
    ExternalCameraRecord other{};
    std::strcpy(other.name, "another camera");
    // With another camera already stored, the read-back must find the new camera among others and
    // not just at index 0.
    runtime.stored.push_back(other);
    ExternalCameraRecord record{};
    std::string error;
    EXPECT_TRUE(SaveCameraToRuntime(runtime, nullptr, SampleInputs(), &record, &error));
    EXPECT_EQ(runtime.stored.back().extrinsics.additionalLatencySeconds, 0.045);

    // A second save is compared against its own time stamp.
    runtime.clock = 20.0;
    EXPECT_TRUE(SaveCameraToRuntime(runtime, nullptr, SampleInputs(), &record, &error));
    // The caller's record is refilled with the new clock time, and the read-back is matched
    // against that time.
    EXPECT_EQ(record.intrinsics.lastChangedTime, 20.0);
}

TEST(RuntimeHandoff, SaveFailures) {
    ExternalCameraRecord record{};
    std::string error;

    testing::FakeRuntime altering;
    // This fake changes the stored latency, so the read-back differs and the save reports wrong
    // parameters.
    altering.alterStoredLatency = true;
    EXPECT_FALSE(SaveCameraToRuntime(altering, nullptr, SampleInputs(), &record, &error));
    EXPECT_EQ(error, "The camera parameters are incorrect.");

    testing::FakeRuntime unlisted;
    // A failing list call gives the other text, and the absent runtime below gives the same one.
    unlisted.listResult = -1;
    EXPECT_FALSE(SaveCameraToRuntime(unlisted, nullptr, SampleInputs(), &record, &error));
    EXPECT_EQ(error, "Failed to save the camera parameters.");

    std::unique_ptr<RuntimeApi> absent = CreateAbsentRuntime();
    EXPECT_FALSE(SaveCameraToRuntime(*absent, nullptr, SampleInputs(), &record, &error));
    EXPECT_EQ(error, "Failed to save the camera parameters.");
}

TEST(RuntimeHandoff, OnlyTheFirstTwentyTwoCamerasAreCompared) {
    testing::FakeRuntime runtime;
    ExternalCameraRecord filler{};
    std::strcpy(filler.name, "filler");
    // The read-back sees only the first 22 records, so a camera stored past them cannot be
    // confirmed and fails as if it had been altered.
    runtime.stored.assign(22, filler);
    ExternalCameraRecord record{};
    std::string error;
    // The new camera is stored as the 23rd and never read back.
    EXPECT_FALSE(SaveCameraToRuntime(runtime, nullptr, SampleInputs(), &record, &error));
    EXPECT_EQ(error, "The camera parameters are incorrect.");
}

}  // namespace
}  // namespace KST
