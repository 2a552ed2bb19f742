/*
 * Wraps the stereo camera SDK's C functions, which are loaded at run time, in small C++ objects.
 * StereoSdk opens the shared library on the first Bind and caches each symbol it looks up, under a
 * mutex. StereoCamera and StereoImage each hold a shared pointer to it, so the StereoSdk object
 * outlives every camera and image made from it. Each wrapper call binds its function through that
 * cache. A missing library, symbol or object becomes a failure value, so nothing is called through
 * null.
 */
#include "capture/stereo_sdk.h"

#include <dlfcn.h>

#include <opencv2/core.hpp>

#include "kernel/debug_print.h"

namespace KST {

namespace {

// The SDK reports this code when a call it does not have was made.
constexpr int32_t kCallUnavailable = -1;

}  // namespace

StereoSdk::StereoSdk(std::string libraryName) : libraryName_(std::move(libraryName)) {}

// Returns false without touching the outputs when the library cannot be loaded or has no version
// function; otherwise the SDK fills all three.
bool StereoSdk::GetBuildVersion(int32_t* out_major, int32_t* out_minor, int32_t* out_patch) {
    auto getVersion = Bind<CtGetBuildVersionFn>(CT_STEREO_GET_BUILD_VERSION);
    if (getVersion == nullptr) {
        return false;
    }
    getVersion(out_major, out_minor, out_patch);
    return true;
}

void* StereoSdk::BindSymbol(const char* name) {
    // The lock covers both the loading and the cache, so two threads binding at once load the
    // library only once and never race on the map.
    std::lock_guard<std::mutex> guard(lock_);
    if (handle_ == nullptr) {
        // A failed load is not remembered, so the next Bind calls dlopen again. RTLD_NOW resolves
        // the library's own references up front, so a broken install fails here instead of inside
        // a later call.
        handle_ = dlopen(libraryName_.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr) {
            return nullptr;
        }
    }
    auto found = bound_.find(name);
    if (found != bound_.end()) {
        return found->second;
    }
    // A name the library lacks is cached as null too, so later Binds of that name return null
    // without another lookup.
    void* symbol = dlsym(handle_, name);
    bound_.emplace(name, symbol);
    return symbol;
}

// Accepts the required major and minor only when they match exactly, with a patch at or above the
// required one. With the constants 2.3.1, an installed 2.3.4 passes, while 2.3.0 and 2.4.0 both
// fail.
bool CheckZedSdkVersion(StereoSdk* sdk) {
    int32_t major = 0;
    int32_t minor = 0;
    int32_t patch = 0;
    if (!sdk->GetBuildVersion(&major, &minor, &patch)) {
        DebugPrint("ZED SDK is not available (or having an old version installed). Requires ZED SDK (%d.%d.%d)",
                   kRequiredSdkMajor, kRequiredSdkMinor, kRequiredSdkPatch);
        return false;
    }
    if (major == kRequiredSdkMajor && minor == kRequiredSdkMinor && patch >= kRequiredSdkPatch) {
        DebugPrint("Compatible ZED SDK (%d.%d.%d) found. The required version is (%d.%d.%d)", major, minor, patch,
                   kRequiredSdkMajor, kRequiredSdkMinor, kRequiredSdkPatch);
        return true;
    }
    DebugPrint("The current installed ZED SDK (%d.%d.%d) is incompatible with the required version (%d.%d.%d)", major,
               minor, patch, kRequiredSdkMajor, kRequiredSdkMinor, kRequiredSdkPatch);
    return false;
}

StereoImage::StereoImage(std::shared_ptr<StereoSdk> sdk, int32_t width, int32_t height, int32_t type, int32_t memory)
    : sdk_(std::move(sdk)) {
    // When the library or the create function is missing, mat_ stays null. GetPtr then returns
    // null and RetrieveImage refuses the image.
    if (auto create = sdk_->Bind<CtMatCreateFn>(CT_STEREO_MAT_CREATE)) {
        mat_ = create(width, height, type, memory);
    }
}

StereoImage::~StereoImage() {
    if (mat_ != nullptr) {
        // Destruction is skipped when creation never happened, so the destroy function is never
        // handed a null matrix.
        if (auto destroy = sdk_->Bind<CtMatDestroyFn>(CT_STEREO_MAT_DESTROY)) {
            destroy(mat_);
        }
    }
}

uint8_t* StereoImage::GetPtr(int32_t memory) {
    auto getPtr = sdk_->Bind<CtMatGetPtrFn>(CT_STEREO_MAT_GET_PTR);
    return mat_ != nullptr && getPtr != nullptr ? getPtr(mat_, memory) : nullptr;
}

StereoCamera::StereoCamera(std::shared_ptr<StereoSdk> sdk) : sdk_(std::move(sdk)) {
    // If creation is unavailable, camera_ stays null and every later call returns its failure
    // value without reaching the SDK.
    if (auto create = sdk_->Bind<CtCameraCreateFn>(CT_STEREO_CAMERA_CREATE)) {
        camera_ = create();
    }
}

StereoCamera::~StereoCamera() {
    if (camera_ != nullptr) {
        if (auto destroy = sdk_->Bind<CtCameraDestroyFn>(CT_STEREO_CAMERA_DESTROY)) {
            destroy(camera_);
        }
    }
}

int32_t StereoCamera::Open(const CtStereoInitParameters& parameters) {
    auto open = sdk_->Bind<CtCameraOpenFn>(CT_STEREO_CAMERA_OPEN);
    // kCallUnavailable is returned when no call could be made; any other code comes straight from
    // the SDK's open.
    return camera_ != nullptr && open != nullptr ? open(camera_, &parameters) : kCallUnavailable;
}

bool StereoCamera::IsOpened() {
    auto isOpened = sdk_->Bind<CtCameraIsOpenedFn>(CT_STEREO_CAMERA_IS_OPENED);
    // The SDK reports an open camera as nonzero; a missing camera or function counts as not open.
    return camera_ != nullptr && isOpened != nullptr && isOpened(camera_) != 0;
}

void StereoCamera::Close() {
    auto close = sdk_->Bind<CtCameraCloseFn>(CT_STEREO_CAMERA_CLOSE);
    if (camera_ != nullptr && close != nullptr) {
        close(camera_);
    }
}

bool StereoCamera::GetCameraInformation(int32_t width, int32_t height, CtStereoCameraInformation* out_information) {
    auto getInformation = sdk_->Bind<CtCameraGetInformationFn>(CT_STEREO_CAMERA_GET_INFORMATION);
    return camera_ != nullptr && getInformation != nullptr &&
           getInformation(camera_, width, height, out_information) == CT_STEREO_SUCCESS;
}

bool StereoCamera::GetResolution(int32_t* out_width, int32_t* out_height) {
    auto getResolution = sdk_->Bind<CtCameraGetResolutionFn>(CT_STEREO_CAMERA_GET_RESOLUTION);
    if (camera_ == nullptr || getResolution == nullptr) {
        return false;
    }
    getResolution(camera_, out_width, out_height);
    return true;
}

int32_t StereoCamera::Grab() {
    auto grab = sdk_->Bind<CtCameraGrabFn>(CT_STEREO_CAMERA_GRAB);
    // The parameters are value-initialised, so the reserved field is zero on every grab.
    const CtStereoRuntimeParameters parameters{};
    return camera_ != nullptr && grab != nullptr ? grab(camera_, &parameters) : kCallUnavailable;
}

int32_t StereoCamera::RetrieveImage(StereoImage* image, int32_t view, int32_t memory, int32_t width, int32_t height) {
    auto retrieve = sdk_->Bind<CtCameraRetrieveImageFn>(CT_STEREO_CAMERA_RETRIEVE_IMAGE);
    // A destroyed or never-created image has a null handle and is refused before the SDK sees it.
    if (camera_ == nullptr || retrieve == nullptr || image == nullptr || image->handle() == nullptr) {
        return kCallUnavailable;
    }
    return retrieve(camera_, image->handle(), view, memory, width, height);
}

// Picks the largest class whose size both wanted dimensions reach. For example, 1920 × 1200 gives
// HD1080, and 2560 × 1080 also gives HD1080 because its height falls short of 1242. Anything below
// 1280 × 720 in either dimension gives VGA.
int32_t ZedResolutionClass(int32_t wantedWidth, int32_t wantedHeight) {
    if (wantedWidth >= 2208 && wantedHeight >= 1242) {
        return CT_STEREO_RESOLUTION_HD2K;
    }
    if (wantedWidth >= 1920 && wantedHeight >= 1080) {
        return CT_STEREO_RESOLUTION_HD1080;
    }
    if (wantedWidth >= 1280 && wantedHeight >= 720) {
        return CT_STEREO_RESOLUTION_HD720;
    }
    return CT_STEREO_RESOLUTION_VGA;
}

// Follows the SDK's numbering of matrix types: 0-3 are float and 4-7 are 8-bit, each with 1-4
// channels. So CT_STEREO_MAT_8U_C4 (7) maps to CV_8UC4.
int32_t OpenCvTypeFromStereoMatType(int32_t stereoType) {
    switch (stereoType) {
        case 0:
            return CV_32FC1;
        case 1:
            return CV_32FC2;
        case 2:
            return CV_32FC3;
        case 3:
            return CV_32FC4;
        case 4:
            return CV_8UC1;
        case 5:
            return CV_8UC2;
        case 6:
            return CV_8UC3;
        case 7:
            return CV_8UC4;
        default:
            return -1;
    }
}

}  // namespace KST
