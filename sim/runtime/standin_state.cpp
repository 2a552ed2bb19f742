#include <time.h>

#include <algorithm>
#include <cstring>

#include "sim/runtime/standin.h"

namespace KST {
namespace Sim {

// A function-local static is built on first use, and C++11 makes that initialisation thread-safe.
StandInState& StandIn() {
    static StandInState state;
    return state;
}

ExternalCameraStore& ExternalCameras() {
    static ExternalCameraStore store;
    return store;
}

// The text is truncated to leave room for the terminator, so an over-long message keeps its first
// size-1 bytes. Returning result lets callers write return SetLastError(...).
kstResult SetLastError(kstResult result, const std::string& text) {
    StandInState& s = StandIn();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.lastError.result = result;
    const size_t n = std::min(text.size(), sizeof s.lastError.errorString - 1);
    std::memcpy(s.lastError.errorString, text.data(), n);
    s.lastError.errorString[n] = '\0';
    return result;
}

// The callback is called outside the lock, so it may call back into the runtime without
// deadlocking.
void LogToClient(int32_t level, const std::string& text) {
    kstLogCallback callback = nullptr;
    uintptr_t userData = 0;
    {
        StandInState& s = StandIn();
        std::lock_guard<std::mutex> lock(s.mutex);
        callback = s.params.logCallback;
        userData = s.params.userData;
    }
    if (callback != nullptr) {
        callback(userData, level, text.c_str());
    }
}

// NotInitialized takes precedence over InvalidSession. The world is returned only for a
// registered, non-null session, and out_result is always written.
World* WorldOfSession(kstSession session, kstResult* out_result) {
    StandInState& s = StandIn();
    std::lock_guard<std::mutex> lock(s.mutex);
    kstResult result = kstSuccess;
    World* world = nullptr;
    if (!s.initialized) {
        result = kstError_NotInitialized;
    } else if (session == nullptr || s.sessions.count(session) == 0) {
        result = kstError_InvalidSession;
    } else {
        world = s.world;
    }
    *out_result = result;
    return world;
}

// Seconds since an unspecified start point, so only differences between values are meaningful.
double MonotonicSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace Sim
}  // namespace KST

extern "C" void ctsim_GetReceivedInitParams(kstInitParams* out_params) {
    KST::Sim::StandInState& s = KST::Sim::StandIn();
    std::lock_guard<std::mutex> lock(s.mutex);
    *out_params = s.params;
}

// All six values are copied even if nothing was reported; the return value says whether they are
// meaningful.
extern "C" kstBool ctsim_GetReportedClientInfo(int32_t out_info[6]) {
    KST::Sim::StandInState& s = KST::Sim::StandIn();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::copy(std::begin(s.clientInfo), std::end(s.clientInfo), out_info);
    return s.clientInfoReported ? 1 : 0;
}
