#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "capture/stereo_sdk_abi.h"

namespace KST {

// The stereo camera SDK, loaded by name on first use. Every call is bound from the
// same library the first time it is made; once loaded the library stays loaded.
class StereoSdk {
  public:
    explicit StereoSdk(std::string libraryName = CT_STEREO_SDK_LIBRARY);

    StereoSdk(const StereoSdk&) = delete;
    StereoSdk& operator=(const StereoSdk&) = delete;

    // Loads the library when not loaded yet and reads its version. False when the
    // library or its version function is missing.
    bool GetBuildVersion(int32_t* out_major, int32_t* out_minor, int32_t* out_patch);

    // The named function of the loaded library, or null.
    template <typename Fn>
    Fn Bind(const char* name) {
        return reinterpret_cast<Fn>(BindSymbol(name));
    }

  private:
    void* BindSymbol(const char* name);

    std::string libraryName_;
    std::mutex lock_;
    void* handle_ = nullptr;
    std::unordered_map<std::string, void*> bound_;
};

// The SDK version the tool is built for: 2.3, patch 1 or later.
constexpr int32_t kRequiredSdkMajor = 2;
constexpr int32_t kRequiredSdkMinor = 3;
constexpr int32_t kRequiredSdkPatch = 1;

// Checks that the installed SDK is compatible, writing the outcome as a debug line.
bool CheckZedSdkVersion(StereoSdk* sdk);

// The SDK's image of the left view, in CPU memory.
class StereoImage {
  public:
    StereoImage(std::shared_ptr<StereoSdk> sdk, int32_t width, int32_t height, int32_t type, int32_t memory);
    ~StereoImage();
    StereoImage(const StereoImage&) = delete;
    StereoImage& operator=(const StereoImage&) = delete;

    uint8_t* GetPtr(int32_t memory);
    void* handle() const { return mat_; }

  private:
    std::shared_ptr<StereoSdk> sdk_;
    void* mat_ = nullptr;
};

// One stereo camera object of the SDK; reusable after Close.
class StereoCamera {
  public:
    explicit StereoCamera(std::shared_ptr<StereoSdk> sdk);
    ~StereoCamera();
    StereoCamera(const StereoCamera&) = delete;
    StereoCamera& operator=(const StereoCamera&) = delete;

    int32_t Open(const CtStereoInitParameters& parameters);
    bool IsOpened();
    void Close();
    bool GetCameraInformation(int32_t width, int32_t height, CtStereoCameraInformation* out_information);
    bool GetResolution(int32_t* out_width, int32_t* out_height);
    int32_t Grab();
    int32_t RetrieveImage(StereoImage* image, int32_t view, int32_t memory, int32_t width, int32_t height);

  private:
    std::shared_ptr<StereoSdk> sdk_;
    void* camera_ = nullptr;
};

// The resolution class for a wanted image size.
int32_t ZedResolutionClass(int32_t wantedWidth, int32_t wantedHeight);

// The OpenCV matrix type of an SDK matrix type, -1 for an unknown one.
int32_t OpenCvTypeFromStereoMatType(int32_t stereoType);

}  // namespace KST
