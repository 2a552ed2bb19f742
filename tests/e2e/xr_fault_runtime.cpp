// An OpenXR runtime for fault tests: it loads a real runtime and passes every
// call on to it, except where the test asks for a fault.
//
//   CT_XR_FAULT_TARGET     the real runtime's library (required)
//   CT_XR_FAULT_NO_HEADLESS=1
//                          a runtime without XR_MND_headless: the extension is
//                          not offered, an instance that asks for it is refused,
//                          and a session without a graphics binding too
//   CT_XR_FAULT_GONE_FILE  while this file exists the runtime is gone, as when
//                          a runtime's service has died: the calls of a running
//                          program fail with XR_ERROR_INSTANCE_LOST (destroying
//                          still works) and new instances are refused with
//                          XR_ERROR_RUNTIME_UNAVAILABLE; once it is removed, new
//                          instances work again
//
// The loader finds it through a manifest naming this library
// (XR_RUNTIME_JSON); xrfault.py writes one.

#include <dlfcn.h>
#include <openxr/openxr.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#define XR_USE_TIMESPEC
#include <openxr/openxr_platform.h>

#include <ctime>

namespace {

// The loader's side of runtime negotiation (the OpenXR loader interface,
// version 1). Debian's OpenXR headers do not ship these declarations.
enum XrLoaderInterfaceStructs {
    // The enumerators are never assigned here, because the loader's own structures are passed
    // unchanged to the real runtime's negotiation function.
    XR_LOADER_INTERFACE_STRUCT_UNINTIALIZED = 0,
    XR_LOADER_INTERFACE_STRUCT_LOADER_INFO,
    XR_LOADER_INTERFACE_STRUCT_API_LAYER_REQUEST,
    XR_LOADER_INTERFACE_STRUCT_RUNTIME_REQUEST,
};

// Filled in by the loader and passed as it is to the real runtime's negotiation function, so its
// layout has to match the loader's field for field.
struct XrNegotiateLoaderInfo {
    XrLoaderInterfaceStructs structType;
    uint32_t structVersion;
    size_t structSize;
    uint32_t minInterfaceVersion;
    uint32_t maxInterfaceVersion;
    XrVersion minApiVersion;
    XrVersion maxApiVersion;
};

// Written by the real runtime during negotiation; afterwards only getInstanceProcAddr is changed
// here, to route every lookup through this library.
struct XrNegotiateRuntimeRequest {
    XrLoaderInterfaceStructs structType;
    uint32_t structVersion;
    size_t structSize;
    uint32_t runtimeInterfaceVersion;
    XrVersion runtimeApiVersion;
    PFN_xrGetInstanceProcAddr getInstanceProcAddr;
};

using NegotiateFn = XrResult (*)(const XrNegotiateLoaderInfo*, XrNegotiateRuntimeRequest*);

// The real runtime's xrGetInstanceProcAddr, set once negotiation succeeds; until then Next returns
// null, so the enumeration and instance creation below answer XR_ERROR_RUNTIME_FAILURE.
PFN_xrGetInstanceProcAddr g_next = nullptr;

// Read from the environment on every call; only the exact value 1 switches the mode on, so 0, true
// or an empty value leave the extension offered.
bool NoHeadless() {
    const char* value = std::getenv("CT_XR_FAULT_NO_HEADLESS");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

// Checked with stat on every call, so creating or deleting the file flips the runtime between gone
// and present while a program runs; an unset or empty variable means never gone.
bool Gone() {
    const char* path = std::getenv("CT_XR_FAULT_GONE_FILE");
    struct stat st;
    return path != nullptr && path[0] != '\0' && stat(path, &st) == 0;
}

// Looks a name up in the real runtime and casts the result to the type the caller names; null when
// negotiation has not happened or the lookup fails.
template <typename Fn>
Fn Next(XrInstance instance, const char* name) {
    PFN_xrVoidFunction function = nullptr;
    if (g_next == nullptr || XR_FAILED(g_next(instance, name, &function))) {
        return nullptr;
    }
    return reinterpret_cast<Fn>(function);
}

// Answers with the real runtime's list, minus XR_MND_headless when that is switched off, and keeps
// the two-call idiom. Example: a runtime offering 5 extensions, one of them the headless one,
// reports 4 here.
XRAPI_ATTR XrResult XRAPI_CALL EnumerateInstanceExtensionProperties(const char* layer, uint32_t capacity,
                                                                    uint32_t* out_count,
                                                                    XrExtensionProperties* properties) {
    auto next =
        Next<PFN_xrEnumerateInstanceExtensionProperties>(XR_NULL_HANDLE, "xrEnumerateInstanceExtensionProperties");
    if (next == nullptr || out_count == nullptr) {
        return XR_ERROR_RUNTIME_FAILURE;
    }
    // The first call learns the real count; the second fills entries that already carry the type
    // tag the runtime expects.
    uint32_t count = 0;
    XrResult result = next(layer, 0, &count, nullptr);
    if (XR_FAILED(result)) {
        return result;
    }
    std::vector<XrExtensionProperties> all(count, {XR_TYPE_EXTENSION_PROPERTIES});
    result = next(layer, count, &count, all.data());
    if (XR_FAILED(result)) {
        return result;
    }
    // Trims to the count the second call reports, so the filter sees only entries the runtime
    // wrote.
    all.resize(count);
    std::vector<XrExtensionProperties> offered;
    for (const XrExtensionProperties& e : all) {
        if (!(NoHeadless() && std::strcmp(e.extensionName, XR_MND_HEADLESS_EXTENSION_NAME) == 0)) {
            offered.push_back(e);
        }
    }
    *out_count = static_cast<uint32_t>(offered.size());
    // A count-only query: properties is not touched.
    if (capacity == 0) {
        return XR_SUCCESS;
    }
    // The count is written before this check, so a caller with too small a buffer still learns the
    // size it needs.
    if (capacity < offered.size() || properties == nullptr) {
        return XR_ERROR_SIZE_INSUFFICIENT;
    }
    for (size_t i = 0; i < offered.size(); ++i) {
        // Only the name and the version are copied, so the type and next fields stay as the caller
        // set them.
        std::memcpy(properties[i].extensionName, offered[i].extensionName, sizeof offered[i].extensionName);
        properties[i].extensionVersion = offered[i].extensionVersion;
    }
    return XR_SUCCESS;
}

// Refuses a new instance while the gone file exists, or one asking for XR_MND_headless while that
// is switched off, before the real runtime sees the request.
XRAPI_ATTR XrResult XRAPI_CALL CreateInstance(const XrInstanceCreateInfo* info, XrInstance* out_instance) {
    if (Gone()) {
        return XR_ERROR_RUNTIME_UNAVAILABLE;
    }
    if (NoHeadless() && info != nullptr) {
        for (uint32_t i = 0; i < info->enabledExtensionCount; ++i) {
            if (std::strcmp(info->enabledExtensionNames[i], XR_MND_HEADLESS_EXTENSION_NAME) == 0) {
                return XR_ERROR_EXTENSION_NOT_PRESENT;
            }
        }
    }
    auto next = Next<PFN_xrCreateInstance>(XR_NULL_HANDLE, "xrCreateInstance");
    return next != nullptr ? next(info, out_instance) : XR_ERROR_RUNTIME_FAILURE;
}

// The calls a running program makes, each failing while the runtime is gone.
// Slot I keeps the real function of entry I of the table below.
PFN_xrVoidFunction g_real[64] = {};

template <size_t I, typename Pfn>
struct Guarded;
template <size_t I, typename... A>
struct Guarded<I, XrResult(XRAPI_PTR*)(A...)> {
    static XRAPI_ATTR XrResult XRAPI_CALL Call(A... a) {
        // Checked on every call, so a running program gets XR_ERROR_INSTANCE_LOST from the moment
        // the file appears and reaches the real function again once it is removed.
        if (Gone()) {
            return XR_ERROR_INSTANCE_LOST;
        }
        // g_real[I] is stored by GetInstanceProcAddr in the same lookup that hands this wrapper
        // out, so it is set before a program can call it.
        return reinterpret_cast<XrResult(XRAPI_PTR*)(A...)>(g_real[I])(a...);
    }
};

// Pairs a name the loader may ask for with the wrapper that replaces it; the entry's position in
// kGuarded is its g_real slot.
struct Entry {
    const char* name;
    PFN_xrVoidFunction guarded;
};

// Stringizes the name for lookup and pastes PFN_ onto it to pick the signature; the index written
// has to equal the entry's position, since GetInstanceProcAddr stores by position and the wrapper
// reads by its template index.
#define CT_GUARD(index, name) \
    { #name, reinterpret_cast < PFN_xrVoidFunction>(&Guarded <index, PFN_##name>::Call) }
const Entry kGuarded[] = {
    CT_GUARD(0, xrPollEvent),
    CT_GUARD(1, xrSyncActions),
    CT_GUARD(2, xrLocateSpace),
    CT_GUARD(3, xrGetActionStatePose),
    CT_GUARD(4, xrGetActionStateBoolean),
    CT_GUARD(5, xrGetActionStateFloat),
    CT_GUARD(6, xrGetActionStateVector2f),
    CT_GUARD(7, xrConvertTimespecTimeToTimeKHR),
    CT_GUARD(8, xrConvertTimeToTimespecTimeKHR),
    CT_GUARD(9, xrWaitFrame),
    CT_GUARD(10, xrBeginFrame),
    CT_GUARD(11, xrEndFrame),
    CT_GUARD(12, xrLocateViews),
    CT_GUARD(13, xrBeginSession),
    CT_GUARD(14, xrEndSession),
    CT_GUARD(15, xrRequestExitSession),
    CT_GUARD(16, xrGetCurrentInteractionProfile),
    CT_GUARD(17, xrCreateSession),
    CT_GUARD(18, xrGetSystem),
    CT_GUARD(19, xrGetSystemProperties),
    CT_GUARD(20, xrCreateReferenceSpace),
    CT_GUARD(21, xrCreateActionSpace),
    CT_GUARD(22, xrAttachSessionActionSets),
    CT_GUARD(23, xrSuggestInteractionProfileBindings),
    CT_GUARD(24, xrEnumerateReferenceSpaces),
    CT_GUARD(25, xrGetInstanceProperties),
};
#undef CT_GUARD

// A session with no next chain has no graphics binding, which only a headless runtime accepts;
// with headless switched off it is refused here, otherwise it takes the gone check of entry 17.
XRAPI_ATTR XrResult XRAPI_CALL CreateSession(XrInstance instance, const XrSessionCreateInfo* info,
                                             XrSession* out_session) {
    if (NoHeadless() && info != nullptr && info->next == nullptr) {
        return XR_ERROR_GRAPHICS_DEVICE_INVALID;
    }
    return Guarded<17, PFN_xrCreateSession>::Call(instance, info, out_session);
}

// The loader's entry point into this runtime. The three functions used before an instance exists
// are answered here; every other name goes to the real runtime first, so an unknown name fails as
// the real runtime decides.
XRAPI_ATTR XrResult XRAPI_CALL GetInstanceProcAddr(XrInstance instance, const char* name,
                                                   PFN_xrVoidFunction* out_function) {
    if (name == nullptr || out_function == nullptr) {
        return XR_ERROR_VALIDATION_FAILURE;
    }
    if (std::strcmp(name, "xrGetInstanceProcAddr") == 0) {
        *out_function = reinterpret_cast<PFN_xrVoidFunction>(&GetInstanceProcAddr);
        return XR_SUCCESS;
    }
    if (std::strcmp(name, "xrEnumerateInstanceExtensionProperties") == 0) {
        *out_function = reinterpret_cast<PFN_xrVoidFunction>(&EnumerateInstanceExtensionProperties);
        return XR_SUCCESS;
    }
    if (std::strcmp(name, "xrCreateInstance") == 0) {
        *out_function = reinterpret_cast<PFN_xrVoidFunction>(&CreateInstance);
        return XR_SUCCESS;
    }
    const XrResult result = g_next(instance, name, out_function);
    if (XR_FAILED(result)) {
        return result;
    }
    // Names found in kGuarded have their real pointer stored and the wrapper returned; other
    // names, xrDestroyInstance among them, come back unwrapped, which is why destroying still
    // works while gone.
    for (size_t i = 0; i < sizeof kGuarded / sizeof kGuarded[0]; ++i) {
        if (std::strcmp(name, kGuarded[i].name) == 0) {
            // Index 17 is xrCreateSession, whose replacement CreateSession adds the headless check
            // before the guard.
            g_real[i] = *out_function;
            *out_function = i == 17 ? reinterpret_cast<PFN_xrVoidFunction>(&CreateSession) : kGuarded[i].guarded;
            break;
        }
    }
    return XR_SUCCESS;
}

}  // namespace

// Loads the runtime named by CT_XR_FAULT_TARGET, lets it negotiate on the loader's structures,
// then keeps its xrGetInstanceProcAddr and gives the loader this library's, so every later lookup
// passes through here.
extern "C" __attribute__((visibility("default"))) XrResult xrNegotiateLoaderRuntimeInterface(
    const XrNegotiateLoaderInfo* loaderInfo, XrNegotiateRuntimeRequest* runtimeRequest) {
    const char* target = std::getenv("CT_XR_FAULT_TARGET");
    void* library = target != nullptr ? dlopen(target, RTLD_NOW | RTLD_LOCAL) : nullptr;
    auto negotiate = library != nullptr
                         ? reinterpret_cast<NegotiateFn>(dlsym(library, "xrNegotiateLoaderRuntimeInterface"))
                         : nullptr;
    // An unset variable, a library that will not load and a library without the negotiation symbol
    // all end here.
    if (negotiate == nullptr) {
        std::fprintf(stderr, "ct_xr_fault_runtime: cannot load the runtime CT_XR_FAULT_TARGET=%s: %s\n",
                     target != nullptr ? target : "(unset)", dlerror());
        return XR_ERROR_RUNTIME_FAILURE;
    }
    const XrResult result = negotiate(loaderInfo, runtimeRequest);
    // A refusal by the real runtime is passed back unchanged, and g_next stays null.
    if (XR_FAILED(result)) {
        return result;
    }
    g_next = runtimeRequest->getInstanceProcAddr;
    runtimeRequest->getInstanceProcAddr = &GetInstanceProcAddr;
    return XR_SUCCESS;
}
