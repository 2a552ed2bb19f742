#include "virtual_stereo_camera.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Error codes of the SDK used here.
constexpr int32_t kErrorCameraNotDetected = 3;
constexpr int32_t kErrorInvalidArgument = 5;
constexpr int32_t kErrorCameraNotOpened = 8;

// The factory lens of the left camera: about 85 degrees across, slight barrel.
constexpr double kFocalPerWidth = 0.55;
constexpr double kFactoryDistortion[5] = {-0.17, 0.025, 0.0002, -0.0001, 0.0};

}  // namespace

StandinSettings ReadStandinSettings() {
    StandinSettings settings;
    if (const char* version = std::getenv("CT_STEREO_SDK_VERSION")) {
        int32_t major = 0, minor = 0, patch = 0;
        if (std::sscanf(version, "%d.%d.%d", &major, &minor, &patch) == 3) {
            settings.major = major;
            settings.minor = minor;
            settings.patch = patch;
        }
    }
    if (const char* camera = std::getenv("CT_STEREO_SDK_CAMERA")) {
        settings.cameraPresent = std::strcmp(camera, "absent") != 0;
    }
    if (const char* firmware = std::getenv("CT_STEREO_SDK_FIRMWARE")) {
        settings.firmware = static_cast<uint32_t>(std::strtoul(firmware, nullptr, 10));
    }
    return settings;
}

void ResolutionClassSize(int32_t resolutionClass, int32_t* out_width, int32_t* out_height) {
    static const int32_t kSizes[4][2] = {{2208, 1242}, {1920, 1080}, {1280, 720}, {672, 376}};
    const int32_t index = resolutionClass >= 0 && resolutionClass < 4 ? resolutionClass : 2;
    *out_width = kSizes[index][0];
    *out_height = kSizes[index][1];
}

int32_t VirtualStereoCamera::Open(const CtStereoInitParameters& parameters) {
    const StandinSettings settings = ReadStandinSettings();
    if (!settings.cameraPresent) {
        opened_ = false;
        return kErrorCameraNotDetected;
    }
    ResolutionClassSize(parameters.cameraResolution, &width_, &height_);
    firmware_ = settings.firmware;
    frameNumber_ = -1;
    opened_ = true;
    return CT_STEREO_SUCCESS;
}

void VirtualStereoCamera::Close() { opened_ = false; }

int32_t VirtualStereoCamera::GetInformation(int32_t width, int32_t height,
                                            CtStereoCameraInformation* out_information) const {
    if (!opened_) {
        return kErrorCameraNotOpened;
    }
    // 0 × 0 asks for the full size; intrinsics scale with the size asked for.
    const int32_t w = width > 0 ? width : width_;
    const int32_t h = height > 0 ? height : height_;
    std::memset(out_information, 0, sizeof(*out_information));
    out_information->firmwareVersion = firmware_;
    out_information->fx = static_cast<float>(kFocalPerWidth * w);
    out_information->fy = static_cast<float>(kFocalPerWidth * w);
    out_information->cx = static_cast<float>(w / 2.0 - 0.5);
    out_information->cy = static_cast<float>(h / 2.0 - 0.5);
    for (int i = 0; i < 5; ++i) {
        out_information->disto[i] = kFactoryDistortion[i];
    }
    out_information->imageWidth = w;
    out_information->imageHeight = h;
    return CT_STEREO_SUCCESS;
}

void VirtualStereoCamera::GetResolution(int32_t* out_width, int32_t* out_height) const {
    *out_width = opened_ ? width_ : 0;
    *out_height = opened_ ? height_ : 0;
}

int32_t VirtualStereoCamera::Grab() {
    if (!opened_) {
        return kErrorCameraNotOpened;
    }
    ++frameNumber_;
    return CT_STEREO_SUCCESS;
}

int32_t VirtualStereoCamera::RetrieveLeft(VirtualStereoMat* mat, int32_t width, int32_t height) const {
    if (!opened_ || frameNumber_ < 0) {
        return kErrorCameraNotOpened;
    }
    const int32_t w = width > 0 ? width : width_;
    const int32_t h = height > 0 ? height : height_;
    if (mat->width != w || mat->height != h || mat->type != CT_STEREO_MAT_8U_C4) {
        return kErrorInvalidArgument;
    }
    // A 9 × 6 board of 40-pixel squares drifting to the right, over a gradient.
    const int32_t square = 40;
    const int32_t left = static_cast<int32_t>((w - 9 * square) / 2 + frameNumber_ % 50);
    const int32_t top = (h - 6 * square) / 2;
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = &mat->pixels[static_cast<size_t>(y) * w * 4];
        for (int32_t x = 0; x < w; ++x) {
            uint8_t value = static_cast<uint8_t>(64 + (x + y) * 64 / (w + h));
            const int32_t bx = x - left;
            const int32_t by = y - top;
            if (bx >= 0 && by >= 0 && bx < 9 * square && by < 6 * square) {
                value = ((bx / square + by / square) % 2 == 0) ? 20 : 235;
            }
            row[x * 4 + 0] = value;
            row[x * 4 + 1] = value;
            row[x * 4 + 2] = value;
            row[x * 4 + 3] = 255;
        }
    }
    return CT_STEREO_SUCCESS;
}
