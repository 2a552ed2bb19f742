#include "virtual_stereo_camera.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <opencv2/imgproc.hpp>

#include "sim/camera/scene_view.h"
#include "sim/world/world.h"

namespace {

// Error codes of the SDK used here.
constexpr int32_t kErrorCameraNotDetected = 3;
constexpr int32_t kErrorInvalidArgument = 5;
constexpr int32_t kErrorCameraNotOpened = 8;

// Returned by Grab when it is called before the next frame is due.
constexpr int32_t kErrorNotANewFrame = 1;

}  // namespace

// Each variable overrides its default only when it is set. The version must parse as three
// integers or all three fields keep their defaults, so "4.1" leaves 2.3.1. Any camera value other
// than absent means a camera is present. The firmware is parsed as decimal, and non-numeric text
// gives 0.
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
    // Classes 0 to 3 index the table; any other value falls back to class 2, so class 7 gives
    // 1280x720.
    const int32_t index = resolutionClass >= 0 && resolutionClass < 4 ? resolutionClass : 2;
    *out_width = kSizes[index][0];
    *out_height = kSizes[index][1];
}

VirtualStereoCamera::VirtualStereoCamera() = default;
VirtualStereoCamera::~VirtualStereoCamera() = default;

// opened_ is cleared first, so a failed reopen leaves the camera closed. The new view replaces the
// old one only after it connects. The environment is re-read here, so the settings can change
// between opens.
int32_t VirtualStereoCamera::Open(const CtStereoInitParameters& parameters) {
    const StandinSettings settings = ReadStandinSettings();
    opened_ = false;
    if (!settings.cameraPresent) {
        return kErrorCameraNotDetected;
    }
    ResolutionClassSize(parameters.cameraResolution, &width_, &height_);
    auto view = std::make_unique<SceneView>(cv::Size(width_, height_));
    std::string error;
    if (!view->Connect(&error)) {
        std::fprintf(stderr, "stereo camera stand-in: %s\n", error.c_str());
        return kErrorCameraNotDetected;
    }
    view_ = std::move(view);
    firmware_ = settings.firmware;
    grabbed_ = false;
    // Setting the due time to now lets the first Grab after opening succeed at once.
    nextFrame_ = std::chrono::steady_clock::now();
    opened_ = true;
    return CT_STEREO_SUCCESS;
}

void VirtualStereoCamera::Close() {
    opened_ = false;
    view_.reset();
}

// The world is acquired on each call rather than kept. If it can't be acquired, the
// camera-not-opened code is returned.
int32_t VirtualStereoCamera::GetInformation(int32_t width, int32_t height,
                                            CtStereoCameraInformation* out_information) const {
    if (!opened_) {
        return kErrorCameraNotOpened;
    }
    // 0 × 0 asks for the full size; the intrinsics scale with the size asked for.
    const int32_t w = width > 0 ? width : width_;
    const int32_t h = height > 0 ? height : height_;
    std::string error;
    KST::Sim::World* world = KST::Sim::World::Acquire(&error);
    if (world == nullptr) {
        return kErrorCameraNotOpened;
    }
    const KST::Sim::CameraTruth truth = world->Snapshot().camera;
    const KST::SimImaging::CameraModel lens = ScaledCameraModel(truth, cv::Size(w, h));
    // Zeroing the whole record leaves every unset field at 0, including the distortion of
    // non-pinhole lenses.
    std::memset(out_information, 0, sizeof(*out_information));
    out_information->firmwareVersion = firmware_;
    out_information->fx = static_cast<float>(lens.fx);
    out_information->fy = static_cast<float>(lens.fy);
    out_information->cx = static_cast<float>(lens.cx);
    out_information->cy = static_cast<float>(lens.cy);
    // The factory record holds the five pinhole coefficients.
    if (lens.model == KST::SimImaging::LensModel::Pinhole) {
        // At most five coefficients are copied, fewer if the lens has fewer; the rest stay zero.
        for (size_t i = 0; i < 5 && i < lens.distortion.size(); ++i) {
            out_information->disto[i] = lens.distortion[i];
        }
    }
    out_information->imageWidth = w;
    out_information->imageHeight = h;
    return CT_STEREO_SUCCESS;
}

void VirtualStereoCamera::GetResolution(int32_t* out_width, int32_t* out_height) const {
    *out_width = opened_ ? width_ : 0;
    *out_height = opened_ ? height_ : 0;
}

// The next due time is one period after the previous one, but never before now. For example, at 30
// fps with a frame due at T, a grab at T+100 ms sets the next due time to T+100 ms rather than
// T+33 ms. A caller that falls behind therefore gets at most one immediate extra frame instead of
// a run of catch-up frames.
int32_t VirtualStereoCamera::Grab() {
    if (!opened_) {
        return kErrorCameraNotOpened;
    }
    // A new frame comes at the scenario's rate; asking earlier finds none.
    const auto now = std::chrono::steady_clock::now();
    if (now < nextFrame_) {
        return kErrorNotANewFrame;
    }
    // The rate is clamped to 1-240, which also keeps 1/fps finite when the view reports 0.
    const double fps = std::clamp(view_->FramesPerSecond(), 1.0, 240.0);
    nextFrame_ = std::max(nextFrame_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                           std::chrono::duration<double>(1.0 / fps)),
                          now);
    grabbed_ = true;
    return CT_STEREO_SUCCESS;
}

int32_t VirtualStereoCamera::RetrieveLeft(VirtualStereoMat* mat, int32_t width, int32_t height) {
    // A successful Grab since opening is required. grabbed_ is not cleared here, so later
    // retrievals without a new Grab re-render the scene.
    if (!opened_ || !grabbed_) {
        return kErrorCameraNotOpened;
    }
    const int32_t w = width > 0 ? width : width_;
    const int32_t h = height > 0 ? height : height_;
    // Only the full opened size is served, with 0 meaning full size. Any other size, or a mat of
    // the wrong size or type, fails with the invalid-argument code.
    if (w != width_ || h != height_ || mat->width != w || mat->height != h || mat->type != CT_STEREO_MAT_8U_C4) {
        return kErrorInvalidArgument;
    }
    view_->Render(&bgr_);
    // The header wraps the caller's pixels without copying. Because size and type match, cvtColor
    // writes straight into the caller's buffer.
    cv::Mat bgra(h, w, CV_8UC4, mat->pixels.data());
    cv::cvtColor(bgr_, bgra, cv::COLOR_BGR2BGRA);
    return CT_STEREO_SUCCESS;
}
