/*
 * Implements the tool's runtime interface by passing each call to the kst_ C functions. The static
 * checks hold the tool's camera records to the runtime's size and field offsets, so the records
 * are copied with memcpy rather than field by field. Sessions travel as void pointers and are cast
 * back on each call. Create also hands out the address of a graphics adapter id held in this
 * object, which stays valid only while the object lives.
 */
#include "tool/kst_runtime_api.h"

#include <cstddef>
#include <cstring>

#include "runtime/kst_capi.h"
#include "runtime/kst_pose.h"

namespace KST {

namespace {

// The tool's record and the runtime's are the same bytes.
static_assert(sizeof(ExternalCameraRecord) == sizeof(kstExternalCamera), "external camera layout");
static_assert(offsetof(ExternalCameraRecord, intrinsics) == offsetof(kstExternalCamera, intrinsics),
              "external camera layout");
static_assert(offsetof(ExternalCameraRecord, extrinsics) == offsetof(kstExternalCamera, extrinsics),
              "external camera layout");
static_assert(sizeof(ExternalCameraIntrinsics) == sizeof(kstCameraIntrinsics), "intrinsics layout");
static_assert(sizeof(ExternalCameraExtrinsics) == sizeof(kstCameraExtrinsics), "extrinsics layout");
static_assert(offsetof(ExternalCameraExtrinsics, relativePose) == offsetof(kstCameraExtrinsics, relativePose),
              "extrinsics layout");

class KstRuntimeApi : public RuntimeApi {
  public:
    int32_t Initialize(uint32_t flags, uint32_t minorVersion, RuntimeLogCallback log, uintptr_t userData,
                       uint32_t timeoutMs) override {
        kstInitParams params{};
        params.flags = flags;
        params.requestedMinorVersion = minorVersion;
        params.logCallback = log;
        params.userData = userData;
        params.connectionTimeoutMS = timeoutMs;
        return kst_Initialize(&params);
    }
    void Shutdown() override { kst_Shutdown(); }
    void GetLastErrorInfo(int32_t* out_code, std::string* out_text) override {
        kstErrorInfo info{};
        kst_GetLastErrorInfo(&info);
        // The last byte is forced to a terminator so that copying the text into the string stops
        // inside the buffer.
        info.errorString[sizeof(info.errorString) - 1] = '\0';
        *out_code = info.result;
        *out_text = info.errorString;
    }
    int32_t Create(void** out_session, const void** out_adapter) override {
        kstSession session = nullptr;
        // kst_Create writes the adapter id into the member, so the pointer handed out lasts as
        // long as this object.
        const kstResult result = kst_Create(&session, &adapter_);
        *out_session = session;
        *out_adapter = &adapter_;
        return result;
    }
    void Destroy(void* session) override { kst_Destroy(static_cast<kstSession>(session)); }
    std::string GetHmdProductName(void* session) override {
        kstHmdDesc desc = kst_GetHmdDesc(static_cast<kstSession>(session));
        // The same terminator guard as for the error text.
        desc.productName[sizeof(desc.productName) - 1] = '\0';
        return desc.productName;
    }
    int32_t ConfigureTracking(void* session, uint32_t supportedCaps, uint32_t requiredCaps) override {
        return kst_ConfigureTracking(static_cast<kstSession>(session), supportedCaps, requiredCaps);
    }
    int32_t SetTrackingOriginType(void* session, int32_t origin) override {
        return kst_SetTrackingOriginType(static_cast<kstSession>(session), origin);
    }
    double GetTimeInSeconds() override { return kst_GetTimeInSeconds(); }
    int32_t TraceMessage(int32_t level, const char* text) override { return kst_TraceMessage(level, text); }
    int32_t SetExternalCameraProperties(void* session, const char* name, const ExternalCameraIntrinsics* intrinsics,
                                        const ExternalCameraExtrinsics* extrinsics) override {
        kstCameraIntrinsics i;
        kstCameraExtrinsics e;
        // Copied byte for byte; the static checks above keep the two layouts equal.
        std::memcpy(&i, intrinsics, sizeof(i));
        std::memcpy(&e, extrinsics, sizeof(e));
        return kst_SetExternalCameraProperties(static_cast<kstSession>(session), name, &i, &e);
    }
    int32_t GetExternalCameras(void* session, ExternalCameraRecord* out_cameras, uint32_t* inout_count) override {
        kstExternalCamera cameras[kMaxExternalCameras] = {};
        // The request is capped at kMaxExternalCameras because the runtime fills the local array
        // of that size.
        uint32_t count = *inout_count < kMaxExternalCameras ? *inout_count : kMaxExternalCameras;
        const kstResult result = kst_GetExternalCameras(static_cast<kstSession>(session), cameras, &count);
        // Only up to the cap is copied, but inout_count receives the runtime's own count, which
        // can be larger.
        const uint32_t copied = count < kMaxExternalCameras ? count : kMaxExternalCameras;
        std::memcpy(out_cameras, cameras, copied * sizeof(kstExternalCamera));
        *inout_count = count;
        return result;
    }

    void ReadTracking(void* session, Calibration::RuntimeTracking* out,
                      Calibration::ControllerButtons* io_buttons) override {
        auto* s = static_cast<kstSession>(session);
        *out = Calibration::RuntimeTracking{};
        kstSessionStatus status{};
        kst_GetSessionStatus(s, &status);
        out->quitRequested = status.shouldQuit != 0;
        out->hmdPresent = status.hmdPresent != 0;
        out->hmdMounted = status.hmdMounted != 0;
        out->connectedControllers = kst_GetConnectedControllerTypes(s);
        // Every pose below is read at the same predicted display time, for frame 0.
        out->trackingTime = kst_GetPredictedDisplayTime(s, 0);
        const kstTrackingState state = kst_GetTrackingState(s, out->trackingTime, 0);
        // A pose counts as tracked only when its position is tracked; hand index 0 is the left
        // hand and 1 the right.
        out->head = {(state.statusFlags & kstStatus_PositionTracked) != 0, FromKst(state.headPose.thePose)};
        out->leftHand = {(state.handStatusFlags[0] & kstStatus_PositionTracked) != 0,
                         FromKst(state.handPoses[0].thePose)};
        out->rightHand = {(state.handStatusFlags[1] & kstStatus_PositionTracked) != 0,
                          FromKst(state.handPoses[1].thePose)};
        kstTrackedDeviceType object = kstTrackedDevice_Object0;
        kstPoseStatef objectPose{};
        // A negative result marks the object read as failed; the pose is still converted, from the
        // zeroed state.
        out->objectPoseRead = kst_GetDevicePoses(s, &object, 1, out->trackingTime, &objectPose) >= 0;
        out->objectPose = FromKst(objectPose.thePose);

        kstInputState input{};
        io_buttons->readOk = kst_GetInputState(s, kstControllerType_Touch, &input) >= 0;
        // Buttons are zeroed when input could not be read, so presses from an earlier read do not
        // linger.
        io_buttons->buttons = io_buttons->readOk ? input.buttons : 0;
        // Connection comes from the controller bitmask that the runtime reported.
        io_buttons->leftConnected = (out->connectedControllers & Calibration::LeftHandController) != 0;
        io_buttons->rightConnected = (out->connectedControllers & Calibration::RightHandController) != 0;
    }

    bool QuitRequested(void* session) override {
        kstSessionStatus status{};
        // A status call that fails counts as no quit.
        return kst_GetSessionStatus(static_cast<kstSession>(session), &status) >= 0 && status.shouldQuit != 0;
    }

  private:
    kstGraphicsLuid adapter_{};
};

}  // namespace

std::unique_ptr<RuntimeApi> CreateKstRuntimeApi() { return std::make_unique<KstRuntimeApi>(); }

}  // namespace KST
