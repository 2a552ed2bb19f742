#pragma once

#include <cstdint>
#include <string>

#include "calibration/controller_buttons.h"
#include "calibration/tracking_input.h"
#include "common/pose.h"

namespace KST {

// The runtime's external-camera record, laid out as the runtime stores it
// (224 bytes).
struct ExternalCameraIntrinsics {
    double lastChangedTime;
    float fovUpTan;
    float fovDownTan;
    float fovLeftTan;
    float fovRightTan;
    float virtualNearPlaneDistance;
    float virtualFarPlaneDistance;
    int32_t imageSensorPixelWidth;
    int32_t imageSensorPixelHeight;
    float lensDistortionMatrix[16];
    double exposurePeriodSeconds;
    double exposureDurationSeconds;
};

struct ExternalCameraPose {
    float qx, qy, qz, qw;
    float px, py, pz;
};

struct ExternalCameraExtrinsics {
    double lastChangedTime;
    uint32_t cameraStatusFlags;
    int32_t attachedToDevice;
    ExternalCameraPose relativePose;
    uint32_t padding;
    double lastExposureTimeSeconds;
    double exposureLatencySeconds;
    double additionalLatencySeconds;
};

struct ExternalCameraRecord {
    char name[32];
    ExternalCameraIntrinsics intrinsics;
    ExternalCameraExtrinsics extrinsics;
};

static_assert(sizeof(ExternalCameraIntrinsics) == 120, "intrinsics record is 120 bytes");
static_assert(sizeof(ExternalCameraExtrinsics) == 72, "extrinsics record is 72 bytes");
static_assert(sizeof(ExternalCameraRecord) == 224, "external camera record is 224 bytes");

constexpr uint32_t kCameraStatusCalibrated = 0x8;
constexpr uint32_t kMaxExternalCameras = 22;

using RuntimeLogCallback = void (*)(uintptr_t userData, int32_t level, const char* message);

// The runtime operations the tool uses, behind one interface so that the tool
// can run against the runtime library or a scripted stand-in.
class RuntimeApi {
  public:
    virtual ~RuntimeApi() = default;
    virtual int32_t Initialize(uint32_t flags, uint32_t minorVersion, RuntimeLogCallback log, uintptr_t userData,
                               uint32_t timeoutMs) = 0;
    virtual void Shutdown() = 0;
    virtual void GetLastErrorInfo(int32_t* out_code, std::string* out_text) = 0;
    virtual int32_t Create(void** out_session, const void** out_adapter) = 0;
    virtual void Destroy(void* session) = 0;
    virtual std::string GetHmdProductName(void* session) = 0;
    virtual int32_t ConfigureTracking(void* session, uint32_t supportedCaps, uint32_t requiredCaps) = 0;
    virtual int32_t SetTrackingOriginType(void* session, int32_t origin) = 0;
    virtual double GetTimeInSeconds() = 0;
    virtual int32_t TraceMessage(int32_t level, const char* text) = 0;
    virtual int32_t SetExternalCameraProperties(void* session, const char* name,
                                                const ExternalCameraIntrinsics* intrinsics,
                                                const ExternalCameraExtrinsics* extrinsics) = 0;
    virtual int32_t GetExternalCameras(void* session, ExternalCameraRecord* out_cameras, uint32_t* inout_count) = 0;
    // One frame's tracking read for the calibration steps: session status,
    // connected controllers, head and hand poses, the tracked object, buttons.
    // `io_buttons->previousButtons` is kept.
    virtual void ReadTracking(void* session, Calibration::RuntimeTracking* out_tracking,
                              Calibration::ControllerButtons* io_buttons) = 0;
    // The runtime asks the application to quit (read on every pass, on every page).
    virtual bool QuitRequested(void* session) = 0;
};

}  // namespace KST
