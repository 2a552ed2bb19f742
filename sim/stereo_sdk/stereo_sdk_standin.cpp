// The exported entry points of the stereo SDK stand-in.
#include <new>

#include "capture/stereo_sdk_abi.h"
#include "virtual_stereo_camera.h"

// Exports unmangled symbols with default visibility, so the library's entry points can be looked
// up by name.
#define CT_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// A plain cast with no check, so the handle must come from sl_Camera_create.
VirtualStereoCamera* AsCamera(void* camera) { return static_cast<VirtualStereoCamera*>(camera); }

}  // namespace

// Settings are read from the environment on every call, so the version follows
// CT_STEREO_SDK_VERSION and falls back to the defaults.
CT_EXPORT void getZEDSDKBuildVersion(int32_t* major, int32_t* minor, int32_t* patch) {
    const StandinSettings settings = ReadStandinSettings();
    *major = settings.major;
    *minor = settings.minor;
    *patch = settings.patch;
}

// With nothrow new, a failed allocation returns null instead of throwing across the C boundary.
CT_EXPORT void* sl_Camera_create(void) { return new (std::nothrow) VirtualStereoCamera(); }

CT_EXPORT void sl_Camera_destroy(void* camera) { delete AsCamera(camera); }

// parameters is dereferenced without a check, so callers must pass a record.
CT_EXPORT int32_t sl_Camera_open(void* camera, const CtStereoInitParameters* parameters) {
    return AsCamera(camera)->Open(*parameters);
}

CT_EXPORT int32_t sl_Camera_isOpened(void* camera) { return AsCamera(camera)->IsOpened() ? 1 : 0; }

CT_EXPORT void sl_Camera_close(void* camera) { AsCamera(camera)->Close(); }

CT_EXPORT int32_t sl_Camera_getCameraInformation(void* camera, int32_t width, int32_t height,
                                                 CtStereoCameraInformation* out_information) {
    return AsCamera(camera)->GetInformation(width, height, out_information);
}

CT_EXPORT void sl_Camera_getResolution(void* camera, int32_t* out_width, int32_t* out_height) {
    AsCamera(camera)->GetResolution(out_width, out_height);
}

// The runtime parameters are ignored.
CT_EXPORT int32_t sl_Camera_grab(void* camera, const CtStereoRuntimeParameters*) { return AsCamera(camera)->Grab(); }

CT_EXPORT int32_t sl_Camera_retrieveImage(void* camera, void* mat, int32_t view, int32_t memory, int32_t width,
                                          int32_t height) {
    // Only the left view into CPU memory is served. Any other view or memory kind returns 5
    // without touching the camera.
    if (view != CT_STEREO_VIEW_LEFT || memory != CT_STEREO_MEM_CPU) {
        return 5;
    }
    return AsCamera(camera)->RetrieveLeft(static_cast<VirtualStereoMat*>(mat), width, height);
}

// Only 8-bit, 4-channel CPU mats of positive size are created. The buffer is width*height*4 zero
// bytes, computed in size_t, so 1280x720 gives 3686400 bytes.
CT_EXPORT void* sl_Mat_create(int32_t width, int32_t height, int32_t type, int32_t memory) {
    if (width <= 0 || height <= 0 || type != CT_STEREO_MAT_8U_C4 || memory != CT_STEREO_MEM_CPU) {
        return nullptr;
    }
    auto* mat = new (std::nothrow) VirtualStereoMat();
    if (mat == nullptr) {
        return nullptr;
    }
    mat->width = width;
    mat->height = height;
    mat->type = type;
    mat->pixels.assign(static_cast<size_t>(width) * height * 4, 0);
    return mat;
}

CT_EXPORT void sl_Mat_destroy(void* mat) { delete static_cast<VirtualStereoMat*>(mat); }

CT_EXPORT uint8_t* sl_Mat_getPtr(void* mat, int32_t memory) {
    auto* m = static_cast<VirtualStereoMat*>(mat);
    // Returns null for non-CPU memory or an empty buffer.
    return memory == CT_STEREO_MEM_CPU && !m->pixels.empty() ? m->pixels.data() : nullptr;
}
