// The client shim: defines every kst_ function. kst_Initialize finds and
// loads the runtime library and resolves its entry points into a table;
// every other function forwards through the table, or gives its fixed
// "not initialised" answer while nothing is loaded. The tool therefore runs
// without a runtime, and only kst_Initialize decides whether one is there.
//
// The state is plain process-wide data: kst_Initialize and kst_Shutdown are
// called on the main thread before and after every other call.

#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "kernel/log.h"
#include "runtime/kst_capi.h"
#include "runtime/runtime_library_finder.h"
#include "runtime/shim_state.h"

namespace {

// Interface version this client is built against.
constexpr int32_t kProductVersion = 1;
// Major, minor, patch and build numbers are passed to kst_ReportClientInfo after a successful
// initialisation; kMinorVersion is also the minor version requested when the caller names none.
constexpr int32_t kMajorVersion = 1;
constexpr int32_t kMinorVersion = 37;
constexpr int32_t kPatchVersion = 0;
constexpr int32_t kBuildNumber = 0;
constexpr uint32_t kClientBuildId = 191225835;
// The lowest requested minor version kst_Initialize accepts; requests below it are refused before
// any library is loaded.
constexpr uint32_t kOldestMinorVersion = 17;
constexpr uint32_t kShimFlagBits = 0x03000000;

// The client identifier embedded in the program, followed by the version
// bytes. Its exclusive-or fold must equal the check byte; a program whose
// identifier was altered is refused.
struct ClientIdentity {
    // Exactly 32 bytes, the length both FoldIdentifier and ClientIdentityIntact walk.
    uint8_t identifier[32];
    // Holds major, minor and patch as bytes, matching kMajorVersion, kMinorVersion and
    // kPatchVersion.
    uint8_t version[3];
};
constexpr ClientIdentity kClientIdentity = {
    {0x4b, 0x53, 0x54, 0x2d, 0x63, 0x61, 0x6d, 0x65, 0x72, 0x61, 0x5f, 0x74, 0x6f, 0x6f, 0x6c, 0x2d,
     0x9e, 0x21, 0x5c, 0xd3, 0x07, 0x88, 0x41, 0xfa, 0x3b, 0x6c, 0xe2, 0x15, 0x90, 0x5d, 0xc7, 0x0a},
    {1, 37, 0},
};
constexpr uint8_t kClientIdentityCheck = 0xb6;

// Exclusive-ors every byte, so changing any single byte changes the result; constexpr so the
// static_assert below can check the table at compile time.
constexpr uint8_t FoldIdentifier(const uint8_t (&bytes)[32]) {
    uint8_t fold = 0;
    for (uint8_t b : bytes) {
        fold = static_cast<uint8_t>(fold ^ b);
    }
    return fold;
}
// Fails the build if the identifier table and kClientIdentityCheck are edited out of step.
static_assert(FoldIdentifier(kClientIdentity.identifier) == kClientIdentityCheck, "client identifier check byte");

// Reads the identifier as it is in memory now, not as the compiler knows it.
bool ClientIdentityIntact() {
    // The volatile reads stop the compiler from folding this loop to the constant it already
    // checked above, so bytes changed in the built program are caught.
    const volatile uint8_t* bytes = kClientIdentity.identifier;
    uint8_t fold = 0;
    for (size_t i = 0; i < sizeof kClientIdentity.identifier; ++i) {
        fold = static_cast<uint8_t>(fold ^ bytes[i]);
    }
    return fold == kClientIdentityCheck;
}

#define KST_ENTRY_INDEX(answer, ret, name, params, args) kEntry_##name,
enum EntryIndex { KST_ENTRY_POINTS(KST_ENTRY_INDEX) kEntryCount };
// The enum and kEntryNames both come from the same list in the same order, so an entry's index is
// also the position of its symbol name; adding or removing an entry means updating this count.
static_assert(kEntryCount == 102, "the runtime interface has 102 entry points");

#define KST_ENTRY_NAME(answer, ret, name, params, args) #name,
const char* const kEntryNames[kEntryCount] = {KST_ENTRY_POINTS(KST_ENTRY_NAME)};

kstlog::Channel logger("Runtime:Shim");

void* g_library = nullptr;
void* g_entries[kEntryCount] = {};
// What kst_GetLastErrorInfo reports while no library is loaded, including before the first
// kst_Initialize.
kstErrorInfo g_lastInitializeError = {kstError_NotInitialized, "kst_Initialize never called"};

template <typename Fn>
Fn EntryAs(EntryIndex index) {
    // Gives a null function pointer while nothing is loaded, which is the test every forwarder
    // makes before calling.
    return reinterpret_cast<Fn>(g_entries[index]);
}

// The "not initialised" answer of functions that return a value or a record.
template <typename T>
T ZeroValue() {
    return T{};
}

void SetLastInitializeError(kstResult result, const std::string& text) {
    g_lastInitializeError.result = result;
    // Text longer than the buffer is cut to fit, leaving room for the terminator written below.
    const size_t n = std::min(text.size(), sizeof g_lastInitializeError.errorString - 1);
    std::memcpy(g_lastInitializeError.errorString, text.data(), n);
    g_lastInitializeError.errorString[n] = '\0';
}

void UnloadRuntimeLibrary() {
    std::memset(g_entries, 0, sizeof g_entries);
    if (g_library != nullptr) {
        dlclose(g_library);
    }
    g_library = nullptr;
}

kstResult LoadRuntimeLibrary(int32_t /*productVersion*/, int32_t majorVersion) {
    if (g_library != nullptr) {
        // The entry table from the first load is still filled, so nothing is resolved again.
        return kstSuccess;  // a second kst_Initialize reuses the loaded library
    }
    std::string path;
    int32_t result = kstError_LibLoad;
    void* handle = KST::RuntimeShim::FindRuntimeLibrary(majorVersion, &path, &result);
    if (handle == nullptr) {
        SetLastInitializeError(result, "Unable to load LibKSTRT DLL");
        return result;
    }
    logger.LogInfo("loaded runtime library ", path);
    g_library = handle;
    std::memset(g_entries, 0, sizeof g_entries);
    for (int i = 0; i < kEntryCount; ++i) {
        g_entries[i] = dlsym(handle, kEntryNames[i]);
        // Any single missing symbol fails the whole load, so a library exporting 101 of the 102
        // entries is never used.
        if (g_entries[i] == nullptr) {
            SetLastInitializeError(kstError_LibSymbols,
                                   std::string("Unable to locate LibKSTRT symbol: ") + kEntryNames[i]);
            // Unloading also clears every entry resolved so far, so forwarders fall back to their
            // fixed answers.
            UnloadRuntimeLibrary();
            return kstError_LibSymbols;
        }
    }
    return kstSuccess;
}

}  // namespace

namespace KST {
namespace RuntimeShim {
bool IsRuntimeLibraryLoaded() { return g_library != nullptr; }
}  // namespace RuntimeShim
}  // namespace KST

extern "C" {

kstResult kst_Initialize(const kstInitParams* params) {
    if (!ClientIdentityIntact()) {
        return kstError_Initialize;
    }
    kstInitParams adjusted{};
    if (params != nullptr) {
        adjusted = *params;
    }
    // A caller who asks for no version gets this client's own minor version, 37, requested for it.
    if ((adjusted.flags & kstInit_RequestVersion) == 0) {
        adjusted.flags |= kstInit_RequestVersion;
        adjusted.requestedMinorVersion = kMinorVersion;
    }
    // Only the caller's writable flag bits survive, and the shim's own bits are always added on
    // top.
    adjusted.flags = (adjusted.flags & kstInit_WritableBits) | kShimFlagBits;
    if (adjusted.requestedMinorVersion < kOldestMinorVersion) {
        return kstError_LibVersion;
    }

    kstResult result = LoadRuntimeLibrary(kProductVersion, kMajorVersion);
    if (result != kstSuccess) {
        return result;
    }
    // The library's kst_Initialize receives the adjusted copy, never the caller's params.
    result = EntryAs<kstResult (*)(const kstInitParams*)>(kEntry_kst_Initialize)(&adjusted);
    if (result != kstSuccess) {
        // The runtime's error is copied out before unloading, because afterwards
        // kst_GetLastErrorInfo can only return the stored copy.
        if (auto getError = EntryAs<void (*)(kstErrorInfo*)>(kEntry_kst_GetLastErrorInfo)) {
            getError(&g_lastInitializeError);
            g_lastInitializeError.errorString[sizeof g_lastInitializeError.errorString - 1] = '\0';
        }
        UnloadRuntimeLibrary();
    }
    // After a failed runtime initialisation the library has been unloaded, so client info is
    // reported only on success.
    if (g_library != nullptr) {
        using ReportFn = kstResult (*)(uint32_t, int32_t, int32_t, int32_t, int32_t, int32_t);
        // Looked up outside the entry table because a library may lack it; if it is absent,
        // nothing is reported.
        if (auto report = reinterpret_cast<ReportFn>(dlsym(g_library, "kst_ReportClientInfo"))) {
            report(kClientBuildId, kProductVersion, kMajorVersion, kMinorVersion, kPatchVersion, kBuildNumber);
        }
    }
    return result;
}

void kst_Shutdown(void) {
    // With nothing loaded this does nothing; the library is closed only after its own shutdown has
    // returned.
    if (auto shutdown = EntryAs<void (*)(void)>(kEntry_kst_Shutdown)) {
        shutdown();
        UnloadRuntimeLibrary();
    }
}

void kst_GetLastErrorInfo(kstErrorInfo* errorInfo) {
    // Before a load, or after a failed one, this returns the error kst_Initialize stored.
    if (auto forward = EntryAs<void (*)(kstErrorInfo*)>(kEntry_kst_GetLastErrorInfo)) {
        forward(errorInfo);
    } else if (errorInfo != nullptr) {
        *errorInfo = g_lastInitializeError;
    }
}

kstResult kst_GetSessionStatus(kstSession session, kstSessionStatus* sessionStatus) {
    // Without a library, a non-null status is still zero-filled, so callers never read
    // uninitialised fields.
    if (auto forward = EntryAs<kstResult (*)(kstSession, kstSessionStatus*)>(kEntry_kst_GetSessionStatus)) {
        return forward(session, sessionStatus);
    }
    if (sessionStatus != nullptr) {
        *sessionStatus = kstSessionStatus{};
    }
    return kstError_NotInitialized;
}

kstResult kst_GetInputState(kstSession session, kstControllerType controllerType, kstInputState* inputState) {
    using Fn = kstResult (*)(kstSession, kstControllerType, kstInputState*);
    if (auto forward = EntryAs<Fn>(kEntry_kst_GetInputState)) {
        return forward(session, controllerType, inputState);
    }
    if (inputState != nullptr) {
        *inputState = kstInputState{};
    }
    return kstError_NotInitialized;
}

int32_t kst_TraceMessage(int32_t level, const char* message) {
    if (auto forward = EntryAs<int32_t (*)(int32_t, const char*)>(kEntry_kst_TraceMessage)) {
        return forward(level, message);
    }
    // Returns -1 rather than a kstResult while nothing is loaded.
    return -1;
}

kstResult kst_GetExternalCameras(kstSession session, kstExternalCamera* cameras, uint32_t* inoutCameraCount) {
    using Fn = kstResult (*)(kstSession, kstExternalCamera*, uint32_t*);
    auto forward = EntryAs<Fn>(kEntry_kst_GetExternalCameras);
    // The loaded check comes first, so without a library null arguments still give
    // kstError_NotInitialized.
    if (forward == nullptr) {
        return kstError_NotInitialized;
    }
    if (cameras == nullptr || inoutCameraCount == nullptr) {
        return kstError_InvalidParameter;
    }
    return forward(session, cameras, inoutCameraCount);
}

kstResult kst_SetExternalCameraProperties(kstSession session, const char* name, const kstCameraIntrinsics* intrinsics,
                                          const kstCameraExtrinsics* extrinsics) {
    using Fn = kstResult (*)(kstSession, const char*, const kstCameraIntrinsics*, const kstCameraExtrinsics*);
    auto forward = EntryAs<Fn>(kEntry_kst_SetExternalCameraProperties);
    if (forward == nullptr) {
        return kstError_NotInitialized;
    }
    // A name is required, along with at least one of intrinsics and extrinsics.
    if (name == nullptr || (intrinsics == nullptr && extrinsics == nullptr)) {
        return kstError_InvalidParameter;
    }
    return forward(session, name, intrinsics, extrinsics);
}

// The plain forwarders, one per entry of the list that has a fixed answer.
#define KST_FORWARDER_BODY(ret, name, params, args, fallback)       \
    ret name params {                                               \
        if (auto forward = EntryAs<ret(*) params>(kEntry_##name)) { \
            return forward args;                                    \
        }                                                           \
        fallback;                                                   \
    }
#define KST_FORWARD_RESULT(ret, name, params, args) \
    KST_FORWARDER_BODY(ret, name, params, args, return kstError_NotInitialized)
// ZeroValue gives T{}, so record-returning entries answer with a zero-filled record.
#define KST_FORWARD_ZERO(ret, name, params, args) KST_FORWARDER_BODY(ret, name, params, args, return ZeroValue<ret>())
#define KST_FORWARD_NONE(ret, name, params, args) KST_FORWARDER_BODY(ret, name, params, args, return )
// OWN entries expand to nothing here, so the hand-written functions above are not defined twice.
#define KST_FORWARD_OWN(ret, name, params, args)
#define KST_FORWARD(answer, ret, name, params, args) KST_FORWARD_##answer(ret, name, params, args)

KST_ENTRY_POINTS(KST_FORWARD)

}  // extern "C"
