// Sessions, the headset description, session status, tracking, controller
// input and the clock of the runtime stand-in, all read from the simulated
// world.

#include <cstring>

#include "runtime/kst_pose.h"
#include "sim/runtime/standin.h"
#include "sim/world/world_names.h"

using namespace KST::Sim;

namespace {

// Both flags are set together, and only when the device is connected and tracked. Otherwise the
// status is 0, so a tracked but disconnected device reports nothing.
uint32_t StatusOf(const DeviceState& device) {
    return (device.connected && device.tracked) ? (kstStatus_OrientationTracked | kstStatus_PositionTracked) : 0u;
}

// The pose is converted from the world's pose type and everything else stays value-initialised.
// The timestamp is the time the caller asked for, not the time of a sample.
kstPoseStatef PoseStateOf(const DeviceState& device, double time) {
    kstPoseStatef state{};
    state.thePose = KST::ToKst(device.pose);
    state.timeInSeconds = time;
    return state;
}

// Maps the four supported device types to world devices. Any other type returns false and leaves
// out_device untouched, which kst_GetDevicePoses turns into InvalidParameter.
bool DeviceOfType(kstTrackedDeviceType type, Device* out_device) {
    switch (type) {
        case kstTrackedDevice_HMD:
            *out_device = Device::Head;
            return true;
        case kstTrackedDevice_LTouch:
            *out_device = Device::LeftHand;
            return true;
        case kstTrackedDevice_RTouch:
            *out_device = Device::RightHand;
            return true;
        case kstTrackedDevice_Object0:
            *out_device = Device::TrackedObject;
            return true;
        default:
            return false;
    }
}

// Head and hands are read from one snapshot, so they describe the same world state. An invalid
// session is not reported as an error: the caller gets a zeroed state whose only non-zero field is
// the origin orientation.
kstTrackingState TrackingStateAt(kstSession session, double absTime) {
    kstResult result = kstSuccess;
    World* world = WorldOfSession(session, &result);
    kstTrackingState state{};
    // w = 1 makes the calibrated origin an identity rotation rather than an all-zero quaternion.
    state.calibratedOrigin.orientation.w = 1.0f;
    if (world == nullptr) {
        return state;
    }
    const WorldState w = world->Snapshot();
    state.headPose = PoseStateOf(w.Get(Device::Head), absTime);
    state.statusFlags = StatusOf(w.Get(Device::Head));
    // Index 0 holds the left hand and index 1 the right.
    state.handPoses[0] = PoseStateOf(w.Get(Device::LeftHand), absTime);
    state.handStatusFlags[0] = StatusOf(w.Get(Device::LeftHand));
    state.handPoses[1] = PoseStateOf(w.Get(Device::RightHand), absTime);
    state.handStatusFlags[1] = StatusOf(w.Get(Device::RightHand));
    return state;
}

// Copies at most size - 1 characters and always writes the terminator, because strncpy leaves the
// buffer unterminated when text is that long or longer. size must be at least 1.
void CopyText(char* out, size_t size, const char* text) {
    std::strncpy(out, text, size - 1);
    out[size - 1] = '\0';
}

// Each controller's raw world bits are masked to its own buttons. Pressing A on the left hand
// therefore adds nothing to the left controller's input.
constexpr uint32_t kLeftButtons = kstButton_X | kstButton_Y | kstButton_LThumb | kstButton_LShoulder | kstButton_Enter;
constexpr uint32_t kRightButtons = kstButton_A | kstButton_B | kstButton_RThumb | kstButton_RShoulder;

}  // namespace

extern "C" {

// The world is read under the lock, and the lock is released before any SetLastError call.
// SetLastError locks the same non-recursive mutex, so calling it while the lock is held would
// deadlock. The call fails with NotInitialized before start-up or after shutdown, and with NoHmd
// when the world's head device is disconnected.
kstResult kst_Create(kstSession* pSession, kstGraphicsLuid* pLuid) {
    if (pSession == nullptr) {
        return SetLastError(kstError_InvalidParameter, "kst_Create: no session pointer");
    }
    StandInState& s = StandIn();
    World* world = nullptr;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!s.initialized) {
            world = nullptr;
        } else {
            world = s.world;
        }
    }
    if (world == nullptr) {
        return SetLastError(kstError_NotInitialized, "kst_Create: runtime not initialised");
    }
    if (!world->Snapshot().Get(Device::Head).connected) {
        return SetLastError(kstError_NoHmd, "No headset connected");
    }
    // A session is an address of our own: one byte is enough to be unique.
    kstSession session = reinterpret_cast<kstSession>(new char(0));
    {
        // Registering the handle is what makes WorldOfSession accept it in later calls.
        std::lock_guard<std::mutex> lock(s.mutex);
        s.sessions.insert(session);
    }
    *pSession = session;
    // The LUID is optional. When one is given, only its reserved bytes are written, with a fixed
    // 8-byte adapter tag.
    if (pLuid != nullptr) {
        const char adapter[8] = {'S', 'I', 'M', 'G', 'P', 'U', '0', '1'};
        std::memcpy(pLuid->reserved, adapter, sizeof adapter);
    }
    return kstSuccess;
}

// The handle is deleted only if it was still registered. A second destroy, a null handle or an
// unknown handle is ignored rather than freed twice.
void kst_Destroy(kstSession session) {
    StandInState& s = StandIn();
    bool known = false;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        known = s.sessions.erase(session) > 0;
    }
    if (known) {
        delete reinterpret_cast<char*>(session);
    }
}

// An invalid session gets an all-zero description, and the last error is not set.
kstHmdDesc kst_GetHmdDesc(kstSession session) {
    kstHmdDesc desc{};
    kstResult result = kstSuccess;
    if (WorldOfSession(session, &result) == nullptr) {
        return desc;
    }
    desc.type = kstHmd_Simulated;
    CopyText(desc.productName, sizeof desc.productName, "Simulated Headset");
    CopyText(desc.manufacturer, sizeof desc.manufacturer, "camera_tool simulation");
    CopyText(desc.serialNumber, sizeof desc.serialNumber, "SIM0000000001");
    desc.firmwareMajor = 1;
    desc.availableTrackingCaps = desc.defaultTrackingCaps =
        kstTrackingCap_Orientation | kstTrackingCap_MagYawCorrection | kstTrackingCap_Position;
    // Both eyes get the same field of view, as the default and as the maximum.
    const kstFovPort eyeFov = {1.3f, 1.3f, 1.1f, 1.1f};
    desc.defaultEyeFov[0] = desc.defaultEyeFov[1] = desc.maxEyeFov[0] = desc.maxEyeFov[1] = eyeFov;
    desc.resolution = {2880, 1600};
    desc.displayRefreshRate = 90.0f;
    return desc;
}

// The record is zeroed before the session check, so it is defined even when the call fails.
// Visibility and input focus are always 1. The headset counts as mounted only when it is both
// present and worn.
kstResult kst_GetSessionStatus(kstSession session, kstSessionStatus* sessionStatus) {
    if (sessionStatus == nullptr) {
        return SetLastError(kstError_InvalidParameter, "kst_GetSessionStatus: no status record");
    }
    *sessionStatus = kstSessionStatus{};
    kstResult result = kstSuccess;
    World* world = WorldOfSession(session, &result);
    if (world == nullptr) {
        return SetLastError(result, "kst_GetSessionStatus: invalid session");
    }
    const WorldState w = world->Snapshot();
    const bool present = w.Get(Device::Head).connected;
    sessionStatus->isVisible = 1;
    sessionStatus->hasInputFocus = 1;
    sessionStatus->hmdPresent = present ? 1 : 0;
    sessionStatus->hmdMounted = (present && w.headsetWorn) ? 1 : 0;
    sessionStatus->shouldQuit = w.shouldQuit ? 1 : 0;
    return kstSuccess;
}

// The requested and required capabilities are ignored; only the session is checked.
kstResult kst_ConfigureTracking(kstSession session, uint32_t /*requestedTrackingCaps*/, uint32_t /*required*/) {
    kstResult result = kstSuccess;
    return WorldOfSession(session, &result) != nullptr ? kstSuccess : SetLastError(result, "kst_ConfigureTracking");
}

// The session is checked before the origin, so an invalid session wins over an unknown origin. The
// origin is kept in shared state, so it is one value for all sessions.
kstResult kst_SetTrackingOriginType(kstSession session, kstTrackingOrigin origin) {
    kstResult result = kstSuccess;
    if (WorldOfSession(session, &result) == nullptr) {
        return SetLastError(result, "kst_SetTrackingOriginType: invalid session");
    }
    if (origin != kstTrackingOrigin_EyeLevel && origin != kstTrackingOrigin_FloorLevel) {
        return SetLastError(kstError_InvalidParameter, "kst_SetTrackingOriginType: unknown origin");
    }
    StandInState& s = StandIn();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.trackingOrigin = origin;
    return kstSuccess;
}

// Neither the session nor initialisation is checked. The result is the last origin set by any
// session, and kst_Shutdown does not reset it.
kstTrackingOrigin kst_GetTrackingOriginType(kstSession /*session*/) {
    StandInState& s = StandIn();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.trackingOrigin;
}

kstResult kst_RecenterTrackingOrigin(kstSession session) {
    kstResult result = kstSuccess;
    return WorldOfSession(session, &result) != nullptr ? kstSuccess
                                                       : SetLastError(result, "kst_RecenterTrackingOrigin");
}

void kst_ClearShouldRecenterFlag(kstSession /*session*/) {}

// These are the same capabilities kst_GetHmdDesc reports, returned whatever the session.
uint32_t kst_GetTrackingCaps(kstSession /*session*/) {
    return kstTrackingCap_Orientation | kstTrackingCap_MagYawCorrection | kstTrackingCap_Position;
}

kstTrackingState kst_GetTrackingState(kstSession session, double absTime, kstBool /*latencyMarker*/) {
    return TrackingStateAt(session, absTime);
}

kstTrackingState kst_GetTrackingStateWithSensorData(kstSession session, double absTime, kstBool /*latencyMarker*/,
                                                    kstSensorData* sensorData) {
    // The sensor data is zeroed whenever a record is given, even for an invalid session.
    if (sensorData != nullptr) {
        *sensorData = kstSensorData{};
    }
    return TrackingStateAt(session, absTime);
}

// The session is checked before the arguments. The call stops at the first bad entry: poses before
// it are already written and those after it are left as they were. For example, {HMD, RTouch} with
// the right hand disconnected writes outDevicePoses[0] and returns DeviceUnavailable.
kstResult kst_GetDevicePoses(kstSession session, kstTrackedDeviceType* deviceTypes, int32_t deviceCount, double absTime,
                             kstPoseStatef* outDevicePoses) {
    kstResult result = kstSuccess;
    World* world = WorldOfSession(session, &result);
    if (world == nullptr) {
        return SetLastError(result, "kst_GetDevicePoses: invalid session");
    }
    if (deviceTypes == nullptr || outDevicePoses == nullptr || deviceCount <= 0) {
        return SetLastError(kstError_InvalidParameter, "kst_GetDevicePoses: no devices asked for");
    }
    // One snapshot serves every entry, so all the poses come from the same world state.
    const WorldState w = world->Snapshot();
    for (int32_t i = 0; i < deviceCount; ++i) {
        Device device;
        if (!DeviceOfType(deviceTypes[i], &device)) {
            return SetLastError(kstError_InvalidParameter, "kst_GetDevicePoses: unknown device type");
        }
        const DeviceState& d = w.Get(device);
        if (!d.connected) {
            return SetLastError(kstError_DeviceUnavailable, std::string(DeviceName(device)) + " is not connected");
        }
        if (!d.tracked) {
            return SetLastError(kstError_LostTracking, std::string(DeviceName(device)) + " is not tracked");
        }
        outDevicePoses[i] = PoseStateOf(d, absTime);
    }
    return kstSuccess;
}

// An invalid session returns 0, which looks the same as no controllers connected. The head is
// never part of this mask.
uint32_t kst_GetConnectedControllerTypes(kstSession session) {
    kstResult result = kstSuccess;
    World* world = WorldOfSession(session, &result);
    if (world == nullptr) {
        return 0;
    }
    const WorldState w = world->Snapshot();
    uint32_t types = 0;
    types |= w.Get(Device::LeftHand).connected ? kstControllerType_LTouch : 0;
    types |= w.Get(Device::RightHand).connected ? kstControllerType_RTouch : 0;
    types |= w.Get(Device::TrackedObject).connected ? kstControllerType_Object0 : 0;
    return types;
}

// A controller contributes only if it was asked for and is connected. The result's controllerType
// lists exactly those, so asking for both with the left disconnected yields only RTouch. An
// invalid session still leaves a zeroed record.
kstResult kst_GetInputState(kstSession session, kstControllerType controllerType, kstInputState* inputState) {
    if (inputState == nullptr) {
        return SetLastError(kstError_InvalidParameter, "kst_GetInputState: no input record");
    }
    *inputState = kstInputState{};
    kstResult result = kstSuccess;
    World* world = WorldOfSession(session, &result);
    if (world == nullptr) {
        return SetLastError(result, "kst_GetInputState: invalid session");
    }
    const WorldState w = world->Snapshot();
    // This is the time of the read, not the time the buttons last changed.
    inputState->timeInSeconds = MonotonicSeconds();
    if ((controllerType & kstControllerType_LTouch) && w.Get(Device::LeftHand).connected) {
        // The buttons are read from the world directly rather than from the snapshot. The masks
        // keep each hand to its own buttons.
        inputState->buttons |= world->ReadButtons(Device::LeftHand) & kLeftButtons;
        inputState->controllerType |= kstControllerType_LTouch;
    }
    if ((controllerType & kstControllerType_RTouch) && w.Get(Device::RightHand).connected) {
        inputState->buttons |= world->ReadButtons(Device::RightHand) & kRightButtons;
        inputState->controllerType |= kstControllerType_RTouch;
    }
    return kstSuccess;
}

double kst_GetTimeInSeconds(void) { return MonotonicSeconds(); }

// An invalid session returns 0.0 and does not set the last error.
double kst_GetPredictedDisplayTime(kstSession session, int64_t /*frameIndex*/) {
    // No display to predict for: frames are shown now.
    kstResult result = kstSuccess;
    return WorldOfSession(session, &result) != nullptr ? MonotonicSeconds() : 0.0;
}

// Property lookups: every name returns the caller's default unchanged.
kstBool kst_GetBool(kstSession /*session*/, const char* /*propertyName*/, kstBool defaultVal) { return defaultVal; }
int32_t kst_GetInt(kstSession /*session*/, const char* /*propertyName*/, int32_t defaultVal) { return defaultVal; }
float kst_GetFloat(kstSession /*session*/, const char* /*propertyName*/, float defaultVal) { return defaultVal; }
const char* kst_GetString(kstSession /*session*/, const char* /*propertyName*/, const char* defaultVal) {
    return defaultVal;
}

}  // extern "C"
