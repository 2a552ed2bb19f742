/*
 * Wraps a CameraCapture that is rebuilt when the command line is set or the devices close, and
 * wires the settings window to whichever capture is current. The capture's intrinsics hook sets
 * intrinsicsKnown_, and OpenCamera clears it first, so KnownCamera reports only intrinsics from
 * the latest open.
 */
#include "tool/camera_source.h"

#include <chrono>

#include "capture/device_catalog.h"
#include "capture/stereo_sdk.h"

namespace KST {

namespace {

double SecondsNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// The settings lambdas capture this and read capture_ on each call, so they keep working after the
// capture is replaced.
CameraSource::CameraSource(DeviceCatalogFactory makeCatalog, std::shared_ptr<StereoSdk> stereoSdk,
                           std::function<double()> clock)
    : makeCatalog_(std::move(makeCatalog)),
      stereoSdk_(std::move(stereoSdk)),
      clock_(std::move(clock)),
      settingsWindow_(
          [this](std::vector<CameraControl>* out_controls) { return capture_->ListCameraControls(out_controls); },
          [this](uint32_t id, int32_t value) { return capture_->SetCameraControl(id, value); }) {
    // An empty factory or a null SDK pointer gets a default, so callers may pass neither.
    if (!makeCatalog_) {
        makeCatalog_ = [](const std::vector<std::string>&) { return std::make_shared<DeviceCatalog>(); };
    }
    if (!stereoSdk_) {
        stereoSdk_ = std::make_shared<StereoSdk>();
    }
    // capture_ is set from construction on, so the accessors always have a capture to forward to.
    Create({});
}

void CameraSource::Create(const std::vector<std::string>& args) {
    CaptureHooks hooks;
    hooks.clock = clock_;
    hooks.intrinsicsKnown = [this](const FovTangents&) { intrinsicsKnown_ = true; };
    // The old capture is destroyed before the new one is built, so its devices close before the
    // new catalog lists them.
    capture_.reset();
    capture_ = std::make_unique<CameraCapture>(makeCatalog_(args), stereoSdk_, std::move(hooks));
}

void CameraSource::SetCommandLine(const std::vector<std::string>& args) { Create(args); }

void CameraSource::ListCameras() {
    capture_->ListCamerasAtStartup();
    capture_->SetWantedSize(1920, 1080);
}

void CameraSource::SelectCamera(int32_t index) { capture_->SelectCamera(index); }

void CameraSource::SetWantedSize(int32_t width, int32_t height) { capture_->SetWantedSize(width, height); }

bool CameraSource::OpenCamera(bool fromProfile) {
    intrinsicsKnown_ = false;
    return capture_->OpenCamera(fromProfile);
}

bool CameraSource::KnownCamera(CameraModel* out_camera) const {
    if (!intrinsicsKnown_) {
        return false;
    }
    *out_camera = capture_->KnownCamera();
    return true;
}

const LensHold& CameraSource::HoldLens() {
    const LensHold& hold = capture_->HoldLens();
    // The settings window marks the held ids next to their controls.
    settingsWindow_.SetHeld(hold.heldIds);
    return hold;
}

void CameraSource::OpenSettingsDialog() { settingsWindow_.Open(SecondsNow()); }

void CameraSource::DrawSettingsWindow() { settingsWindow_.Draw(SecondsNow()); }

void CameraSource::CloseAll() {
    // The devices close with the capture object; what is left lists nothing.
    capture_.reset();
    // An empty catalog and default hooks: the replacement lists no devices and no longer sets
    // intrinsicsKnown_.
    capture_ = std::make_unique<CameraCapture>(std::make_shared<DeviceCatalog>(), stereoSdk_, CaptureHooks{});
}

}  // namespace KST
