// Start-up and shut-down of the runtime stand-in, its error report, trace
// and version. Built a second time with CT_STANDIN_REFUSES_INIT for the test
// fixture whose initialisation is refused.

#include <cstring>
#include <string>

#include "kernel/log.h"
#include "sim/runtime/standin.h"

using namespace KST::Sim;

namespace {
// Level handed to LogToClient for the start-up message.
constexpr int32_t kLogInfo = 1;
kstlog::Channel logger("Sim:Runtime");
}  // namespace

extern "C" {

// A null params fails with InvalidParameter and stores nothing. Otherwise the parameters are
// copied before anything can fail, so LogToClient and the test hook see them even when start-up is
// refused. The world is acquired outside the lock, and only when that succeeds is the runtime
// marked initialised.
kstResult kst_Initialize(const kstInitParams* params) {
    if (params == nullptr) {
        return SetLastError(kstError_InvalidParameter, "kst_Initialize: no parameters");
    }
    {
        StandInState& s = StandIn();
        std::lock_guard<std::mutex> lock(s.mutex);
        s.params = *params;
    }
#ifdef CT_STANDIN_REFUSES_INIT
    // In this build the parameters are kept but initialized stays false, so kst_Create and every
    // session call fail with NotInitialized.
    return SetLastError(kstError_ServiceError, "Simulated runtime refused to start: service unavailable");
#else
    std::string error;
    World* world = World::Acquire(&error);
    if (world == nullptr) {
        // The world's own error text is appended so the client sees why acquiring it failed.
        return SetLastError(kstError_ServiceError, "Simulated runtime: " + error);
    }
    {
        StandInState& s = StandIn();
        std::lock_guard<std::mutex> lock(s.mutex);
        s.world = world;
        s.initialized = true;
        // Clearing the record here means a successful start leaves no stale error from an earlier
        // failed attempt.
        s.lastError = kstErrorInfo{};
    }
    LogToClient(kLogInfo, "Simulated runtime 1.37.0 initialised");
    return kstSuccess;
#endif
}

// The world pointer stays stored, but WorldOfSession ignores it while initialized is false.
// Resetting params also drops the log callback, so later LogToClient calls do nothing.
void kst_Shutdown(void) {
    StandInState& s = StandIn();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.initialized = false;
    s.sessions.clear();
    s.params = kstInitParams{};
}

// The copy is made under the lock, so the code and the text come from the same SetLastError call.
// A null pointer is ignored.
void kst_GetLastErrorInfo(kstErrorInfo* errorInfo) {
    if (errorInfo == nullptr) {
        return;
    }
    StandInState& s = StandIn();
    std::lock_guard<std::mutex> lock(s.mutex);
    *errorInfo = s.lastError;
}

const char* kst_GetVersionString(void) { return "1.37.0"; }

// Returns the message length in bytes, or -1 for a null message. The level only appears in the log
// line.
int32_t kst_TraceMessage(int32_t level, const char* message) {
    if (message == nullptr) {
        return -1;
    }
    logger.LogInfo("trace (", level, "): ", message);
    return static_cast<int32_t>(std::strlen(message));
}

kstResult kst_IdentifyClient(const char* identity) {
    return identity != nullptr ? kstSuccess
                               : SetLastError(kstError_InvalidParameter, "kst_IdentifyClient: no identity");
}

// Packs the six values in argument order, with the build id reinterpreted as a signed 32-bit
// value. It sets the flag that ctsim_GetReportedClientInfo returns, and a later report overwrites
// an earlier one.
KST_EXPORT kstResult kst_ReportClientInfo(uint32_t clientBuildId, int32_t productVersion, int32_t majorVersion,
                                          int32_t minorVersion, int32_t patchVersion, int32_t buildNumber) {
    StandInState& s = StandIn();
    std::lock_guard<std::mutex> lock(s.mutex);
    const int32_t info[6] = {
        static_cast<int32_t>(clientBuildId), productVersion, majorVersion, minorVersion, patchVersion, buildNumber};
    std::memcpy(s.clientInfo, info, sizeof info);
    s.clientInfoReported = true;
    return kstSuccess;
}

}  // extern "C"
