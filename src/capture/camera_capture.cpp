/*
 * Picks one device from the catalog listing, opens it through the stereo SDK when its name is
 * kStereoCameraName and through a CaptureKit webcam object otherwise, and reads its newest frame
 * on demand. The expected order is ListCamerasAtStartup, then SelectCamera or FindProfileCamera,
 * SetWantedSize, OpenCamera, and then ReadFrame once per loop. Opening replaces imageWidth_ and
 * imageHeight_ with the delivered size, can fill camera_ with factory or ideal intrinsics, and
 * reports both through hooks_. Lens hold and focus check start empty at each open; a webcam opened
 * from a profile is compared against profileLens_.
 */
#include "capture/camera_capture.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>

#include "capture/camera_identity.h"
#include "kernel/debug_print.h"

namespace KST {

namespace {

// The name under which the stereo camera is listed; nothing else opens through it.
const char kStereoCameraName[] = "ZED";

// Lowercases byte by byte; the cast to unsigned char keeps negative char values out of
// std::tolower, where they would be undefined.
std::string ToLower(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

}  // namespace

CameraCapture::CameraCapture(std::shared_ptr<DeviceCatalog> catalog, std::shared_ptr<StereoSdk> stereoSdk,
                             CaptureHooks hooks)
    : catalog_(std::move(catalog)), stereoSdk_(std::move(stereoSdk)), hooks_(std::move(hooks)) {}

// Closes an open stereo camera before dropping its objects, then releases the image, the camera
// and the webcam kit in that order.
CameraCapture::~CameraCapture() {
    if (zedCamera_ && zedCamera_->IsOpened()) {
        zedCamera_->Close();
    }
    zedImage_.reset();
    zedCamera_.reset();
    webcam_.reset();
}

// A temporary kit does the listing; the count and the names both come from it, and the selection
// falls back to entry 0.
void CameraCapture::ListCamerasAtStartup() {
    CaptureKit lister(catalog_);
    cameraCount_ = lister.ListDevices(false);
    cameraNames_ = lister.GetDeviceList();
    selectedCamera_ = 0;
}

std::string CameraCapture::DevicePath(int32_t index) const { return catalog_->Entry(index).path; }

// No range check here: an index outside the table gives the identity of an empty path.
void CameraCapture::SelectCamera(int32_t index) {
    selectedCamera_ = index;
    cameraName_ = CameraIdentityFromPath(DevicePath(index));
}

void CameraCapture::SetWantedSize(int32_t width, int32_t height) {
    imageWidth_ = width;
    imageHeight_ = height;
}

// The index is checked against the listed names. The lens results are cleared before either source
// opens, so a previous camera's results never carry over.
bool CameraCapture::OpenCamera(bool fromProfile) {
    if (cameraNames_.empty() || selectedCamera_ < 0 || static_cast<size_t>(selectedCamera_) >= cameraNames_.size()) {
        return false;
    }
    lensHold_ = LensHold();
    focusCheck_ = FocusMismatch();
    if (cameraNames_[static_cast<size_t>(selectedCamera_)] == kStereoCameraName) {
        fourChannelSource_ = true;
        return OpenZedCamera();
    }
    fourChannelSource_ = false;
    if (!OpenWebcam(fromProfile)) {
        return false;
    }
    if (!fromProfile) {
        profileLens_ = LensSettings();  // a new calibration: no profile's lens applies
    } else {
        // From a profile, the freshly opened webcam's focus is compared at once and any difference
        // is printed as a setup warning.
        focusCheck_ = CompareFocus(profileLens_, CurrentLens());
        if (focusCheck_.differs) {
            std::printf("SETUP: %s\n", focusCheck_.Warning().c_str());
        }
    }
    return true;
}

bool CameraCapture::ReadFrame() {
    using Clock = SampleGrabberCallback::Clock;
    newFrame_ = fourChannelSource_ ? ReadZedFrame() : ReadWebcamFrame();
    const Clock::time_point now = Clock::now();
    // The stereo SDK hands its frame over in the grab: it arrives as it is read.
    const Clock::time_point arrival = newFrame_ && !fourChannelSource_ ? frame_->arrival : now;
    // The arrival stamp is on the monotonic clock; carry it over to the tracking
    // clock by its age, so that frames and tracking samples share one time line.
    const double age = std::chrono::duration<double>(now - arrival).count();
    // Worked example: the hook reads 10.00 s and the frame arrived 0.02 s ago, so frameTime_
    // becomes 9.98. With no new frame the age is 0, and without a clock hook the base is 0.0.
    frameTime_ = (hooks_.clock ? hooks_.clock() : 0.0) - age;
    return newFrame_;
}

SampleGrabberCallback::Counts CameraCapture::FrameCounts() const {
    // Only a webcam counts frames; the stereo camera and a closed source give zero counts.
    return webcam_ && !fourChannelSource_ ? webcam_->FrameCounts(selectedCamera_) : SampleGrabberCallback::Counts{};
}

bool CameraCapture::ReadZedFrame() {
    // A camera object whose open failed has no image to retrieve into yet.
    if (!zedCamera_ || !zedImage_ || !zedFrames_) {
        return false;
    }
    // A failed grab or retrieve is reported as no new frame, and frame_ keeps the previous one.
    if (zedCamera_->Grab() != CT_STEREO_SUCCESS ||
        zedCamera_->RetrieveImage(zedImage_.get(), CT_STEREO_VIEW_LEFT, CT_STEREO_MEM_CPU, 0, 0) != CT_STEREO_SUCCESS) {
        return false;
    }
    const uint8_t* pixels = zedImage_->GetPtr(CT_STEREO_MEM_CPU);
    if (pixels == nullptr) {
        return false;
    }
    std::shared_ptr<KST::CameraFrame> next = zedFrames_->Acquire();
    // Wraps the SDK's buffer without copying. The pool was sized from GetResolution at open, so
    // rows, columns and type match the image that was made then.
    const cv::Mat sdkImage(zedFrames_->rows(), zedFrames_->cols(), zedFrames_->type(), const_cast<uint8_t*>(pixels));
    sdkImage.copyTo(next->pixels);
    next->arrival = SampleGrabberCallback::Clock::now();
    // Pre-increment: the first stereo frame gets sequence 1.
    next->sequence = ++zedSequence_;
    frame_ = std::move(next);
    return true;
}

bool CameraCapture::ReadWebcamFrame() {
    // A frame flagged new can still be taken empty, so TakeFrame's result is checked as well.
    if (!webcam_ || !webcam_->IsFrameNew(selectedCamera_)) {
        return false;
    }
    KST::FramePtr next = webcam_->TakeFrame(selectedCamera_);
    if (!next) {
        return false;
    }
    frame_ = std::move(next);
    return true;
}

// Picks the first device whose lowercased path contains the identity, which is searched for as
// given. If none matches, it falls back to the stored index. When that index is outside the list
// it returns false, leaving selectedCamera_ at that index and cameraName_ at the identity.
bool CameraCapture::FindProfileCamera(const std::string& identity, int32_t storedCameraId) {
    cameraName_ = identity;
    selectedCamera_ = -1;
    if (!identity.empty()) {
        for (size_t i = 0; i < cameraNames_.size(); ++i) {
            if (ToLower(DevicePath(static_cast<int32_t>(i))).find(identity) != std::string::npos) {
                selectedCamera_ = static_cast<int32_t>(i);
                break;
            }
        }
    }
    if (selectedCamera_ == -1) {
        selectedCamera_ = storedCameraId;
        if (cameraNames_.empty() || selectedCamera_ < 0 ||
            static_cast<size_t>(selectedCamera_) >= cameraNames_.size()) {
            return false;
        }
        cameraName_ = CameraIdentityFromPath(DevicePath(selectedCamera_));
    }
    return true;
}

// An unchanged size is ignored. The size is kept in shownSize_ so that OpenWebcam hands it to any
// kit made later.
void CameraCapture::SetShownSize(int32_t width, int32_t height) {
    const FrameSize shown{width, height};
    if (shown == shownSize_) {
        return;
    }
    shownSize_ = shown;
    if (webcam_) {
        webcam_->SetShownSize(shown);
    }
}

bool CameraCapture::OpenWebcam(bool fromProfile) {
    // The old kit object releases its devices before the new one sets any up.
    webcam_.reset();
    webcam_ = std::make_unique<CaptureKit>(catalog_);
    webcam_->setUseCallback(true);
    webcam_->SetShownSize(shownSize_);
    webcam_->SetupDevice(selectedCamera_, imageWidth_, imageHeight_);
    // When setup fails, webcam_ stays a kit without the device, so IsWebcamSetUp and IsCameraReady
    // report false.
    if (!webcam_->IsDeviceSetup(selectedCamera_)) {
        const bool listed = selectedCamera_ >= 0 && static_cast<size_t>(selectedCamera_) < cameraNames_.size();
        DebugPrint("Can not set up camera %s.",
                   listed ? cameraNames_[static_cast<size_t>(selectedCamera_)].c_str() : "");
        return false;
    }
    // The delivered size replaces the wanted one and can differ from it.
    imageWidth_ = webcam_->GetWidth(selectedCamera_);
    imageHeight_ = webcam_->GetHeight(selectedCamera_);
    // Drops the previous source's frame so no stale picture is shown.
    frame_.reset();
    if (hooks_.cameraOpened) {
        hooks_.cameraOpened(imageWidth_, imageHeight_);
    }
    if (idealLensOnOpen_ && !fromProfile) {
        SetDefaultIntrinsics();
    }
    return true;
}

// Example: 1920 x 1080 gives halves 960 and 540, a focal length of 960 and the centre (960, 540).
// Halves use integer division, so a width of 641 gives 320. The eight distortion coefficients are
// zero.
void CameraCapture::SetDefaultIntrinsics() {
    const int32_t w2 = imageWidth_ / 2;
    const int32_t h2 = imageHeight_ / 2;
    const double focal = std::max(w2, h2);
    camera_.cameraMatrix = cv::Mat::eye(3, 3, CV_64F);
    camera_.cameraMatrix.at<double>(0, 0) = focal;
    camera_.cameraMatrix.at<double>(1, 1) = focal;
    camera_.cameraMatrix.at<double>(0, 2) = w2;
    camera_.cameraMatrix.at<double>(1, 2) = h2;
    camera_.distCoeffs = cv::Mat::zeros(8, 1, CV_64F);
    MarkIntrinsicsKnown();
}

// Stamps camera_ with the current image size and the pinhole model before deriving the tangents
// that the hook receives.
void CameraCapture::MarkIntrinsicsKnown() {
    camera_.imageWidth = imageWidth_;
    camera_.imageHeight = imageHeight_;
    camera_.fisheye = false;
    camera_.UpdateTangentsFromMatrix();
    if (hooks_.intrinsicsKnown) {
        hooks_.intrinsicsKnown(camera_.Tangents());
    }
}

bool CameraCapture::CheckZedSdkVersion() { return KST::CheckZedSdkVersion(stereoSdk_.get()); }

// An open camera object is closed and reused; one that exists but is closed, or none at all, is
// replaced by a new object. The resolution class comes from the wanted size.
bool CameraCapture::OpenZedCamera() {
    zedSdkReady_ = CheckZedSdkVersion();
    if (!zedSdkReady_) {
        return false;
    }
    if (zedCamera_ && zedCamera_->IsOpened()) {
        zedCamera_->Close();
    } else {
        zedCamera_ = std::make_unique<StereoCamera>(stereoSdk_);
    }
    CtStereoInitParameters parameters{};
    parameters.cameraResolution = ZedResolutionClass(imageWidth_, imageHeight_);
    zedCamera_->Open(parameters);
    if (!zedCamera_->IsOpened()) {
        return false;
    }
    CtStereoCameraInformation information{};
    // A zero firmware version counts as a failed open.
    if (!zedCamera_->GetCameraInformation(0, 0, &information) || information.firmwareVersion == 0) {
        DebugPrint("ZED camera firmware error.");
        return false;
    }
    int32_t width = 0;
    int32_t height = 0;
    if (!zedCamera_->GetResolution(&width, &height) || width <= 0 || height <= 0) {
        return false;
    }
    // The image is four-channel at the reported resolution, and the pool is sized to match it so
    // ReadZedFrame copies like for like.
    auto image = std::make_unique<StereoImage>(stereoSdk_, width, height, CT_STEREO_MAT_8U_C4, CT_STEREO_MEM_CPU);
    uint8_t* pixels = image->GetPtr(CT_STEREO_MEM_CPU);
    if (pixels == nullptr) {
        return false;
    }
    zedFrames_ = std::make_unique<FramePool>(height, width, OpenCvTypeFromStereoMatType(CT_STEREO_MAT_8U_C4));
    frame_.reset();
    zedImage_ = std::move(image);

    // camera_ takes the information's image size, while cameraOpened receives the resolution the
    // frames actually have.
    imageWidth_ = information.imageWidth;
    imageHeight_ = information.imageHeight;
    camera_.cameraMatrix = cv::Mat::eye(3, 3, CV_64F);
    camera_.cameraMatrix.at<double>(0, 0) = information.fx;
    camera_.cameraMatrix.at<double>(1, 1) = information.fy;
    camera_.cameraMatrix.at<double>(0, 2) = information.cx;
    camera_.cameraMatrix.at<double>(1, 2) = information.cy;
    camera_.distCoeffs = cv::Mat::zeros(8, 1, CV_64F);
    // The SDK supplies five coefficients; the other three stay zero.
    for (int i = 0; i < 5; ++i) {
        camera_.distCoeffs.at<double>(i, 0) = information.disto[i];
    }
    MarkIntrinsicsKnown();
    if (hooks_.cameraOpened) {
        hooks_.cameraOpened(width, height);
    }
    return true;
}

bool CameraCapture::IsWebcamSetUp() const { return webcam_ && webcam_->IsDeviceSetup(selectedCamera_); }

bool CameraCapture::IsCameraReady() { return (zedCamera_ && zedCamera_->IsOpened()) || IsWebcamSetUp(); }

bool CameraCapture::ListCameraControls(std::vector<CameraControl>* out_controls) {
    return !fourChannelSource_ && webcam_ && webcam_->ListControls(selectedCamera_, out_controls);
}

bool CameraCapture::SetCameraControl(uint32_t id, int32_t value) {
    return !fourChannelSource_ && webcam_ && webcam_->SetControl(selectedCamera_, id, value);
}

std::vector<VideoMode> CameraCapture::CameraModes() const {
    return !fourChannelSource_ && webcam_ ? webcam_->Modes(selectedCamera_) : std::vector<VideoMode>{};
}

VideoMode CameraCapture::StreamingMode() const {
    return !fourChannelSource_ && webcam_ ? webcam_->Mode(selectedCamera_) : VideoMode{};
}

// Cleared first, so the stereo camera or a missing webcam yields an empty hold. The lambdas route
// the changes through the guarded control methods.
const LensHold& CameraCapture::HoldLens() {
    lensHold_ = LensHold();
    if (!fourChannelSource_ && IsWebcamSetUp()) {
        lensHold_ = HoldFocusAndExposure(
            [this](std::vector<CameraControl>* out_controls) { return ListCameraControls(out_controls); },
            [this](uint32_t id, int32_t value) { return SetCameraControl(id, value); });
        std::printf("SETUP: %s\n", lensHold_.Summary().c_str());
    }
    return lensHold_;
}

LensSettings CameraCapture::CurrentLens() {
    std::vector<CameraControl> controls;
    if (!ListCameraControls(&controls)) {
        return LensSettings();
    }
    return ReadLensSettings(controls);
}

// Returns false when the profile stored no focus or setting it fails; focusCheck_ is then left as
// it was. Otherwise the focus is re-read and the result is true only when it now matches.
bool CameraCapture::SetStoredFocus() {
    if (!profileLens_.hasFocus ||
        !SetFocus([this](std::vector<CameraControl>* out_controls) { return ListCameraControls(out_controls); },
                  [this](uint32_t id, int32_t value) { return SetCameraControl(id, value); }, profileLens_.focus)) {
        return false;
    }
    focusCheck_ = CompareFocus(profileLens_, CurrentLens());
    return !focusCheck_.differs;
}

LensSettings CameraCapture::LensForProfile() const {
    const LensSettings& held = lensHold_.settings;
    // A hold that recorded a focus or an exposure wins over the loaded profile's lens.
    return held.hasFocus || held.hasExposure ? held : profileLens_;
}

}  // namespace KST
