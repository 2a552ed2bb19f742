#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "capture/camera_capture.h"
#include "common/camera_frame.h"
#include "common/camera_model.h"
#include "tool/camera_settings_window.h"

namespace KST {

class DeviceCatalog;
class StereoSdk;

// Builds the device catalog from the command line (machine devices, plus the
// virtual cameras the command line asks for).
using DeviceCatalogFactory = std::function<std::shared_ptr<DeviceCatalog>(const std::vector<std::string>& args)>;

// The tool's camera: the capture subsystem's CameraCapture, which is the one
// owner of the device list, the selection, the image size, the source kind and
// the newest frame, with the camera-settings window beside it. The tool reads
// it through the const accessors and changes it through the operations, on
// its own thread, except OpenCamera (see CameraOpening).
class CameraSource {
  public:
    // `clock` is the tracking clock frames are stamped on (seconds).
    CameraSource(DeviceCatalogFactory makeCatalog, std::shared_ptr<StereoSdk> stereoSdk, std::function<double()> clock);
    CameraSource(const CameraSource&) = delete;
    CameraSource& operator=(const CameraSource&) = delete;

    // The command line (virtual cameras are asked for there), before the first listing.
    void SetCommandLine(const std::vector<std::string>& args);
    void SetIdealLensOnOpen(bool idealLens) { capture_->SetIdealLensOnOpen(idealLens); }
    // Lists the devices; selects the first, at the default wanted size.
    void ListCameras();
    const std::vector<std::string>& CameraNames() const { return capture_->CameraNames(); }
    int32_t SelectedCamera() const { return capture_->SelectedCamera(); }
    // The identity of the selected device (from its path, or a profile's).
    const std::string& CameraName() const { return capture_->CameraName(); }
    // Selects entry `index` of the list and takes its identity from its path.
    void SelectCamera(int32_t index);
    // The wanted size until a device is open; the delivered size afterwards.
    int32_t ImageWidth() const { return capture_->ImageWidth(); }
    int32_t ImageHeight() const { return capture_->ImageHeight(); }
    void SetWantedSize(int32_t width, int32_t height);
    // The open source is the four-channel stereo camera, and whether its SDK answered.
    bool FourChannelSource() const { return capture_->FourChannelSource(); }
    bool StereoSdkReady() const { return capture_->ZedSdkReady(); }
    // Opens the selected device at the wanted size; on success the delivered
    // size and the source kind are known.
    bool OpenCamera(bool fromProfile);
    // The intrinsics the last open camera came with (the stereo camera's
    // factory values, or Tarsa mode's ideal lens); false when it gave none.
    bool KnownCamera(CameraModel* out_camera) const;
    // Selects the device a profile names, by identity, else by its stored index.
    bool FindProfileCamera(const std::string& identity, int32_t storedIndex) {
        return capture_->FindProfileCamera(identity, storedIndex);
    }
    // Takes the newest frame, if a new one arrived (shared, never copied).
    bool ReadFrame() { return capture_->ReadFrame(); }
    // The size the window shows the pictures at (CameraCapture::SetShownSize).
    void SetShownSize(int32_t width, int32_t height) { capture_->SetShownSize(width, height); }
    // The last read brought a new frame.
    bool NewFrame() const { return capture_->NewFrame(); }
    // The newest frame as the source published it; read only.
    const FramePtr& Frame() const { return capture_->Frame(); }
    // When the newest frame arrived, on the tracking clock (seconds).
    double FrameTime() const { return capture_->FrameTime(); }
    // Frames the open device delivered, and those replaced before they were read.
    uint64_t FramesArrived() const { return capture_->FrameCounts().arrived; }
    uint64_t FramesDropped() const { return capture_->FrameCounts().dropped; }
    // The modes the open webcam offers (size, format, frame rate) and the one it
    // streams in; empty and a zero mode otherwise.
    std::vector<VideoMode> CameraModes() const { return capture_->CameraModes(); }
    VideoMode StreamingMode() const { return capture_->StreamingMode(); }
    // Autofocus and automatic exposure off for the intrinsic calibration; the
    // settings window marks the controls held. LensHeld() says what was done.
    const LensHold& HoldLens();
    const LensHold& LensHeld() const { return capture_->LensHeld(); }
    // The lens of a loaded profile, checked when the camera opens from it.
    void SetProfileLens(const LensSettings& lens) { capture_->SetProfileLens(lens); }
    const FocusMismatch& FocusCheck() const { return capture_->FocusCheck(); }
    bool SetStoredFocus() { return capture_->SetStoredFocus(); }
    LensSettings LensForProfile() const { return capture_->LensForProfile(); }
    // The webcam source runs the selected device.
    bool WebcamReady() const { return capture_->IsWebcamSetUp(); }
    // The stereo camera is open.
    bool StereoCameraOpen() const { return capture_->FourChannelSource() && capture_->IsCameraReady(); }
    void OpenSettingsDialog();
    // Draws the camera-settings window while it is open.
    void DrawSettingsWindow();
    // Closes the devices (the tool is closing).
    void CloseAll();

  private:
    void Create(const std::vector<std::string>& args);

    DeviceCatalogFactory makeCatalog_;
    std::shared_ptr<StereoSdk> stereoSdk_;
    std::function<double()> clock_;
    std::unique_ptr<CameraCapture> capture_;
    bool intrinsicsKnown_ = false;
    CameraSettingsWindow settingsWindow_;
};

}  // namespace KST
