#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "capture/stereo_sdk_abi.h"

// The stand-in's settings, from the environment:
//   CT_STEREO_SDK_VERSION   "major.minor.patch" the library reports (default 2.3.1)
//   CT_STEREO_SDK_CAMERA    "absent" when no camera is plugged in
//   CT_STEREO_SDK_FIRMWARE  the camera's firmware version (default 1523)
struct StandinSettings {
    int32_t major = 2;
    int32_t minor = 3;
    int32_t patch = 1;
    bool cameraPresent = true;
    uint32_t firmware = 1523;
};

StandinSettings ReadStandinSettings();

// Sizes of the resolution classes.
void ResolutionClassSize(int32_t resolutionClass, int32_t* out_width, int32_t* out_height);

// A CPU image of the SDK.
struct VirtualStereoMat {
    int32_t width = 0;
    int32_t height = 0;
    int32_t type = 0;
    std::vector<uint8_t> pixels;
};

class SceneView;

// A stereo camera whose left view is the simulated world's camera: the scenario's
// lens (scaled to the resolution class) sees the calibration board where the
// world puts it. Its factory calibration is that lens.
class VirtualStereoCamera {
  public:
    VirtualStereoCamera();
    ~VirtualStereoCamera();

    int32_t Open(const CtStereoInitParameters& parameters);
    bool IsOpened() const { return opened_; }
    void Close();
    int32_t GetInformation(int32_t width, int32_t height, CtStereoCameraInformation* out_information) const;
    void GetResolution(int32_t* out_width, int32_t* out_height) const;
    int32_t Grab();
    int32_t RetrieveLeft(VirtualStereoMat* mat, int32_t width, int32_t height);

  private:
    bool opened_ = false;
    int32_t width_ = 0;
    int32_t height_ = 0;
    uint32_t firmware_ = 0;
    bool grabbed_ = false;
    std::chrono::steady_clock::time_point nextFrame_;
    std::unique_ptr<SceneView> view_;
    cv::Mat bgr_;
};
