#include "capture/camera_capture.h"

#include <algorithm>
#include <cctype>
#include <chrono>

#include "capture/camera_identity.h"
#include "common/monotonic_clock.h"
#include "kernel/debug_print.h"

namespace KST {

namespace {

// The name under which the stereo camera is listed; nothing else opens through it.
const char kStereoCameraName[] = "ZED";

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

CameraCapture::~CameraCapture() {
    if (zedCamera && zedCamera->IsOpened()) {
        zedCamera->Close();
    }
    zedImage.reset();
    zedCamera.reset();
    webcam.reset();
}

void CameraCapture::ListCamerasAtStartup() {
    CaptureKit lister(catalog_);
    cameraCount = lister.ListDevices(false);
    cameraNames = lister.GetDeviceList();
    selectedCamera = 0;
}

std::string CameraCapture::DevicePath(int32_t index) const { return catalog_->Entry(index).path; }

bool CameraCapture::OpenCamera(bool fromProfile) {
    if (cameraNames.empty() || selectedCamera < 0 || static_cast<size_t>(selectedCamera) >= cameraNames.size()) {
        return false;
    }
    if (cameraNames[static_cast<size_t>(selectedCamera)] == kStereoCameraName) {
        fourChannelSource = true;
        return OpenZedCamera();
    }
    fourChannelSource = false;
    return OpenWebcam(fromProfile);
}

bool CameraCapture::ReadFrame() {
    using Clock = SampleGrabberCallback::Clock;
    newFrame = fourChannelSource ? ReadZedFrame() : ReadWebcamFrame();
    const Clock::time_point now = Clock::now();
    // The stereo SDK hands its frame over in the grab: it arrives as it is read.
    const Clock::time_point arrival = newFrame && !fourChannelSource ? frame->arrival : now;
    if (tarsaMode) {
        // The headset link carries its poses' sampling moments onto the monotonic clock.
        frameTime = KST::MonotonicSeconds(arrival);
        return newFrame;
    }
    // The arrival stamp is on the monotonic clock; carry it over to the tracking
    // clock by its age, so that frames and tracking samples share one time line.
    const double age = std::chrono::duration<double>(now - arrival).count();
    frameTime = (hooks_.clock ? hooks_.clock() : 0.0) - age;
    return newFrame;
}

SampleGrabberCallback::Counts CameraCapture::FrameCounts() const {
    return webcam && !fourChannelSource ? webcam->FrameCounts(selectedCamera) : SampleGrabberCallback::Counts{};
}

bool CameraCapture::ReadZedFrame() {
    // A camera object whose open failed has no image to retrieve into yet.
    if (!zedCamera || !zedImage || !zedFrames_) {
        return false;
    }
    if (zedCamera->Grab() != CT_STEREO_SUCCESS ||
        zedCamera->RetrieveImage(zedImage.get(), CT_STEREO_VIEW_LEFT, CT_STEREO_MEM_CPU, 0, 0) != CT_STEREO_SUCCESS) {
        return false;
    }
    const uint8_t* pixels = zedImage->GetPtr(CT_STEREO_MEM_CPU);
    if (pixels == nullptr) {
        return false;
    }
    std::shared_ptr<KST::CameraFrame> next = zedFrames_->Acquire();
    const cv::Mat sdkImage(zedFrames_->rows(), zedFrames_->cols(), zedFrames_->type(), const_cast<uint8_t*>(pixels));
    sdkImage.copyTo(next->pixels);
    next->arrival = SampleGrabberCallback::Clock::now();
    next->sequence = ++zedSequence_;
    frame = std::move(next);
    return true;
}

bool CameraCapture::ReadWebcamFrame() {
    if (!webcam || !webcam->IsFrameNew(selectedCamera)) {
        return false;
    }
    KST::FramePtr next = webcam->TakeFrame(selectedCamera);
    if (!next) {
        return false;
    }
    frame = std::move(next);
    return true;
}

bool CameraCapture::FindProfileCamera(const std::string& identity, int32_t storedCameraId) {
    cameraName = identity;
    selectedCamera = -1;
    if (!identity.empty()) {
        for (size_t i = 0; i < cameraNames.size(); ++i) {
            if (ToLower(DevicePath(static_cast<int32_t>(i))).find(identity) != std::string::npos) {
                selectedCamera = static_cast<int32_t>(i);
                break;
            }
        }
    }
    if (selectedCamera == -1) {
        selectedCamera = storedCameraId;
        if (cameraNames.empty() || selectedCamera < 0 || static_cast<size_t>(selectedCamera) >= cameraNames.size()) {
            return false;
        }
        cameraName = CameraIdentityFromPath(DevicePath(selectedCamera));
    }
    return true;
}

bool CameraCapture::OpenWebcam(bool fromProfile) {
    // The old kit object releases its devices before the new one sets any up.
    webcam.reset();
    webcam = std::make_unique<CaptureKit>(catalog_);
    webcam->setUseCallback(true);
    webcam->SetupDevice(selectedCamera, imageWidth, imageHeight);
    if (!webcam->IsDeviceSetup(selectedCamera)) {
        const bool listed = selectedCamera >= 0 && static_cast<size_t>(selectedCamera) < cameraNames.size();
        DebugPrint("Can not set up camera %s.", listed ? cameraNames[static_cast<size_t>(selectedCamera)].c_str() : "");
        return false;
    }
    imageWidth = webcam->GetWidth(selectedCamera);
    imageHeight = webcam->GetHeight(selectedCamera);
    frame.reset();
    if (hooks_.cameraOpened) {
        hooks_.cameraOpened(imageWidth, imageHeight);
    }
    if (tarsaMode && !fromProfile) {
        SetDefaultIntrinsics();
    }
    return true;
}

void CameraCapture::SetDefaultIntrinsics() {
    const int32_t w2 = imageWidth / 2;
    const int32_t h2 = imageHeight / 2;
    const double focal = std::max(w2, h2);
    camera.cameraMatrix = cv::Mat::eye(3, 3, CV_64F);
    camera.cameraMatrix.at<double>(0, 0) = focal;
    camera.cameraMatrix.at<double>(1, 1) = focal;
    camera.cameraMatrix.at<double>(0, 2) = w2;
    camera.cameraMatrix.at<double>(1, 2) = h2;
    camera.distCoeffs = cv::Mat::zeros(8, 1, CV_64F);
    MarkIntrinsicsKnown();
}

void CameraCapture::MarkIntrinsicsKnown() {
    camera.imageWidth = imageWidth;
    camera.imageHeight = imageHeight;
    camera.fisheye = false;
    camera.UpdateTangentsFromMatrix();
    if (hooks_.intrinsicsKnown) {
        hooks_.intrinsicsKnown(camera.Tangents());
    }
}

bool CameraCapture::CheckZedSdkVersion() { return KST::CheckZedSdkVersion(stereoSdk_.get()); }

bool CameraCapture::OpenZedCamera() {
    zedSdkReady = CheckZedSdkVersion();
    if (!zedSdkReady) {
        return false;
    }
    if (zedCamera && zedCamera->IsOpened()) {
        zedCamera->Close();
    } else {
        zedCamera = std::make_unique<StereoCamera>(stereoSdk_);
    }
    CtStereoInitParameters parameters{};
    parameters.cameraResolution = ZedResolutionClass(imageWidth, imageHeight);
    zedCamera->Open(parameters);
    if (!zedCamera->IsOpened()) {
        return false;
    }
    CtStereoCameraInformation information{};
    if (!zedCamera->GetCameraInformation(0, 0, &information) || information.firmwareVersion == 0) {
        DebugPrint("ZED camera firmware error.");
        return false;
    }
    int32_t width = 0;
    int32_t height = 0;
    if (!zedCamera->GetResolution(&width, &height) || width <= 0 || height <= 0) {
        return false;
    }
    auto image = std::make_unique<StereoImage>(stereoSdk_, width, height, CT_STEREO_MAT_8U_C4, CT_STEREO_MEM_CPU);
    uint8_t* pixels = image->GetPtr(CT_STEREO_MEM_CPU);
    if (pixels == nullptr) {
        return false;
    }
    zedFrames_ = std::make_unique<FramePool>(height, width, OpenCvTypeFromStereoMatType(CT_STEREO_MAT_8U_C4));
    frame.reset();
    zedImage = std::move(image);

    imageWidth = information.imageWidth;
    imageHeight = information.imageHeight;
    camera.cameraMatrix = cv::Mat::eye(3, 3, CV_64F);
    camera.cameraMatrix.at<double>(0, 0) = information.fx;
    camera.cameraMatrix.at<double>(1, 1) = information.fy;
    camera.cameraMatrix.at<double>(0, 2) = information.cx;
    camera.cameraMatrix.at<double>(1, 2) = information.cy;
    camera.distCoeffs = cv::Mat::zeros(8, 1, CV_64F);
    for (int i = 0; i < 5; ++i) {
        camera.distCoeffs.at<double>(i, 0) = information.disto[i];
    }
    MarkIntrinsicsKnown();
    if (hooks_.cameraOpened) {
        hooks_.cameraOpened(width, height);
    }
    return true;
}

bool CameraCapture::IsWebcamSetUp() const { return webcam && webcam->IsDeviceSetup(selectedCamera); }

bool CameraCapture::IsCameraReady() { return (zedCamera && zedCamera->IsOpened()) || IsWebcamSetUp(); }

bool CameraCapture::ListCameraControls(std::vector<CameraControl>* out_controls) {
    return !fourChannelSource && webcam && webcam->ListControls(selectedCamera, out_controls);
}

bool CameraCapture::SetCameraControl(uint32_t id, int32_t value) {
    return !fourChannelSource && webcam && webcam->SetControl(selectedCamera, id, value);
}

}  // namespace KST
