/*
 * Implements the capture back-end as a thin layer over a CameraCapture it owns, reading that
 * object's fields in place and forwarding each operation to it. The capture is built at
 * construction and built again whenever a command line is set, each time from the catalog the
 * factory makes for those arguments, the shared stereo SDK and the clock. A hook passed in at
 * build time raises intrinsicsKnown_, and OpenCamera lowers it again first, so KnownCamera reports
 * a model only after that hook has fired for the current opening. The settings window reaches the
 * capture through callbacks that check capture_ is still alive.
 */
#include "tool/capture_adapter.h"

#include <chrono>

#include "capture/camera_capture.h"
#include "capture/camera_identity.h"
#include "tool/camera_settings_window.h"

namespace KST {

namespace {

double SecondsNow() {
    // Monotonic seconds from the steady clock; only differences between these values mean
    // anything, since the epoch is arbitrary.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

class CaptureAdapter : public CaptureBackend {
  public:
    CaptureAdapter(DeviceCatalogFactory makeCatalog, std::shared_ptr<StereoSdk> sdk, std::function<double()> clock)
        : makeCatalog_(std::move(makeCatalog)), stereoSdk_(std::move(sdk)), clock_(std::move(clock)) {
        // Built with empty arguments, so capture_ exists from construction on, before any command
        // line is set.
        Create({});
    }

    void SetCommandLine(const std::vector<std::string>& args) override { Create(args); }

    void ListCameras() override {
        capture_->ListCamerasAtStartup();
        // After listing, the wanted size is reset to 1920x1080 whatever the listing left there.
        capture_->imageWidth = 1920;
        capture_->imageHeight = 1080;
    }
    const std::vector<std::string>& CameraNames() const override { return capture_->cameraNames; }
    int32_t SelectedCamera() const override { return capture_->selectedCamera; }
    const std::string& CameraName() const override { return capture_->cameraName; }
    void SelectCamera(int32_t index) override {
        capture_->selectedCamera = index;
        // The stored name is the identity derived from the device path, not the listed display
        // name.
        capture_->cameraName = CameraIdentityFromPath(capture_->DevicePath(index));
    }
    int32_t ImageWidth() const override { return capture_->imageWidth; }
    int32_t ImageHeight() const override { return capture_->imageHeight; }
    void SetWantedSize(int32_t width, int32_t height) override {
        capture_->imageWidth = width;
        capture_->imageHeight = height;
    }
    bool FourChannelSource() const override { return capture_->fourChannelSource; }
    bool StereoSdkReady() const override { return capture_->zedSdkReady; }
    void SetTarsaMode(bool tarsaMode) override { capture_->tarsaMode = tarsaMode; }

    bool OpenCamera(bool fromProfile) override {
        // Lowered before opening so that a model from an earlier camera is not reported for this
        // one.
        intrinsicsKnown_ = false;
        return capture_->OpenCamera(fromProfile);
    }

    bool KnownCamera(CameraModel* out_camera) const override {
        // The model is copied out only once the hook has marked the intrinsics known; until then
        // out_camera is left untouched.
        if (!intrinsicsKnown_) {
            return false;
        }
        *out_camera = capture_->camera;
        return true;
    }

    bool FindProfileCamera(const std::string& identity, int32_t storedIndex) override {
        return capture_->FindProfileCamera(identity, storedIndex);
    }

    bool ReadFrame() override { return capture_->ReadFrame(); }
    bool NewFrame() const override { return capture_->newFrame; }
    const FramePtr& Frame() const override { return capture_->frame; }
    double FrameTime() const override { return capture_->frameTime; }
    uint64_t FramesArrived() const override { return capture_->FrameCounts().arrived; }
    uint64_t FramesDropped() const override { return capture_->FrameCounts().dropped; }

    bool WebcamReady() const override { return capture_->IsWebcamSetUp(); }
    bool StereoCameraOpen() const override { return capture_->fourChannelSource && capture_->IsCameraReady(); }

    void OpenSettingsDialog() override { settingsWindow_.Open(SecondsNow()); }

    void DrawSettingsWindow() override { settingsWindow_.Draw(SecondsNow()); }

    // Destroys the capture; afterwards the settings callbacks return false instead of reaching it.
    void CloseAll() override { capture_.reset(); }

  private:
    void Create(const std::vector<std::string>& args) {
        CaptureHooks hooks;
        hooks.clock = clock_;
        // The tangents passed to the hook are ignored; only the fact that it fired is kept.
        hooks.intrinsicsKnown = [this](const FovTangents&) { intrinsicsKnown_ = true; };
        // The old capture is destroyed before the new one is built, so the two never exist at the
        // same time.
        capture_.reset();
        capture_ = std::make_unique<CameraCapture>(makeCatalog_(args), stereoSdk_, std::move(hooks));
    }

    DeviceCatalogFactory makeCatalog_;
    std::shared_ptr<StereoSdk> stereoSdk_;
    std::function<double()> clock_;
    std::unique_ptr<CameraCapture> capture_;
    bool intrinsicsKnown_ = false;
    CameraSettingsWindow settingsWindow_{
        [this](std::vector<CameraControl>* out_controls) {
            // Each callback first checks capture_, so after CloseAll it reports failure instead of
            // reaching a destroyed capture.
            return capture_ && capture_->ListCameraControls(out_controls);
        },
        [this](uint32_t id, int32_t value) { return capture_ && capture_->SetCameraControl(id, value); }};
};

}  // namespace

std::unique_ptr<CaptureBackend> CreateCaptureAdapter(DeviceCatalogFactory makeCatalog,
                                                     std::shared_ptr<StereoSdk> stereoSdk,
                                                     std::function<double()> clock) {
    return std::make_unique<CaptureAdapter>(std::move(makeCatalog), std::move(stereoSdk), std::move(clock));
}

}  // namespace KST
