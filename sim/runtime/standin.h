#pragma once

// Shared state of the runtime stand-in library: whether it is initialised,
// its log callback, the last error, the open sessions and the external
// cameras. The devices themselves live in the simulated world.

#include <mutex>
#include <set>
#include <string>

#include "runtime/kst_capi.h"
#include "sim/runtime/external_camera_store.h"
#include "sim/world/world.h"

namespace KST {
namespace Sim {

struct StandInState {
    std::mutex mutex;
    bool initialized = false;
    kstInitParams params{};
    kstErrorInfo lastError{};
    World* world = nullptr;
    std::set<kstSession> sessions;
    kstTrackingOrigin trackingOrigin = kstTrackingOrigin_EyeLevel;
    int32_t clientInfo[6] = {};  // as reported by kst_ReportClientInfo
    bool clientInfoReported = false;
};

StandInState& StandIn();

// Records a failure for kst_GetLastErrorInfo and returns its code.
kstResult SetLastError(kstResult result, const std::string& text);

// Sends a line to the client's log callback, if it gave one.
void LogToClient(int32_t level, const std::string& text);

// The world of a valid session, or null (and the last error set) when the
// runtime is not initialised or the session is not one of ours.
World* WorldOfSession(kstSession session, kstResult* out_result);

// Seconds on the monotonic clock: the runtime's time base for poses.
double MonotonicSeconds();

ExternalCameraStore& ExternalCameras();

}  // namespace Sim
}  // namespace KST

// Hooks by which tests see what the client sent.
extern "C" {
KST_EXPORT void ctsim_GetReceivedInitParams(kstInitParams* out_params);
KST_EXPORT kstBool ctsim_GetReportedClientInfo(int32_t out_info[6]);
}
