#include "tool/capture_adapter.h"

#include <chrono>

#include "capture/camera_capture.h"
#include "capture/camera_identity.h"
#include "tool/camera_settings_window.h"

namespace KST {

namespace {

double SecondsNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

class CaptureAdapter : public CaptureBackend {
  public:
    CaptureAdapter(DeviceCatalogFactory makeCatalog, std::shared_ptr<StereoSdk> sdk, std::function<double()> clock)
        : makeCatalog(std::move(makeCatalog)), stereoSdk(std::move(sdk)), clock(std::move(clock)) {}

    void SetCommandLine(const std::vector<std::string>& args) override { Create(args); }

    std::vector<CameraDevice> ListCameras() override {
        if (!capture) {
            Create({});
        }
        capture->ListCamerasAtStartup();
        std::vector<CameraDevice> devices;
        for (int32_t i = 0; i < static_cast<int32_t>(capture->cameraNames.size()); ++i) {
            devices.push_back({capture->cameraNames[static_cast<size_t>(i)], capture->DevicePath(i)});
        }
        return devices;
    }

    std::string DevicePath(int32_t index) override { return capture ? capture->DevicePath(index) : std::string(); }
    std::string CameraIdentityFromPath(const std::string& path) override { return KST::CameraIdentityFromPath(path); }

    bool OpenCamera(bool fromProfile, ToolData& data) override {
        Push(data);
        current = &data;
        const bool opened = capture->OpenCamera(fromProfile);
        current = nullptr;
        Pull(data);
        return opened;
    }

    bool KnownCamera(CameraModel* out_camera) const override {
        if (!intrinsicsKnown) {
            return false;
        }
        *out_camera = capture->camera;
        return true;
    }

    bool FindProfileCamera(const std::string& identity, int32_t storedIndex, ToolData& data) override {
        Push(data);
        const bool found = capture->FindProfileCamera(identity, storedIndex);
        data.camera.selectedCamera = capture->selectedCamera;
        data.camera.cameraName = capture->cameraName;
        return found;
    }

    bool ReadFrame(ToolData& data) override {
        const bool fresh = capture->ReadFrame();
        data.camera.newFrame = fresh;
        data.camera.frameTime = capture->frameTime;
        const SampleGrabberCallback::Counts counts = capture->FrameCounts();
        data.camera.flow.framesArrived = counts.arrived;
        data.camera.flow.framesDropped = counts.dropped;
        if (fresh) {
            data.camera.frame = capture->frame;
        }
        return fresh;
    }

    bool WebcamReady(int32_t) override { return capture && capture->IsWebcamSetUp(); }
    bool StereoCameraOpen() override { return capture && capture->fourChannelSource && capture->IsCameraReady(); }

    void OpenSettingsDialog(int32_t) override { settingsWindow.Open(SecondsNow()); }

    void DrawSettingsWindow() override { settingsWindow.Draw(SecondsNow()); }

    void CloseAll() override { capture.reset(); }

  private:
    void Create(const std::vector<std::string>& args) {
        CaptureHooks hooks;
        hooks.clock = clock;
        hooks.intrinsicsKnown = [this](const FovTangents&) { intrinsicsKnown = true; };
        capture = std::make_unique<CameraCapture>(makeCatalog(args), stereoSdk, std::move(hooks));
    }

    void Push(ToolData& data) {
        intrinsicsKnown = false;
        capture->selectedCamera = data.camera.selectedCamera;
        capture->imageWidth = data.camera.imageWidth;
        capture->imageHeight = data.camera.imageHeight;
        capture->tarsaMode = data.options.tarsaMode;
    }

    void Pull(ToolData& data) {
        data.camera.imageWidth = capture->imageWidth;
        data.camera.imageHeight = capture->imageHeight;
        data.camera.fourChannelSource = capture->fourChannelSource;
        data.camera.zedSdkReady = capture->zedSdkReady;
        data.camera.frame = capture->frame;
    }

    DeviceCatalogFactory makeCatalog;
    std::shared_ptr<StereoSdk> stereoSdk;
    std::function<double()> clock;
    std::unique_ptr<CameraCapture> capture;
    ToolData* current = nullptr;
    bool intrinsicsKnown = false;
    CameraSettingsWindow settingsWindow{
        [this](std::vector<CameraControl>* out_controls) {
            return capture && capture->ListCameraControls(out_controls);
        },
        [this](uint32_t id, int32_t value) { return capture && capture->SetCameraControl(id, value); }};
};

}  // namespace

std::unique_ptr<CaptureBackend> CreateCaptureAdapter(DeviceCatalogFactory makeCatalog,
                                                     std::shared_ptr<StereoSdk> stereoSdk,
                                                     std::function<double()> clock) {
    return std::make_unique<CaptureAdapter>(std::move(makeCatalog), std::move(stereoSdk), std::move(clock));
}

}  // namespace KST
