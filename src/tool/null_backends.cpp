#include "tool/null_backends.h"

namespace KST {

namespace {

constexpr int32_t kNotInitialized = -1004;

class AbsentRuntime : public RuntimeApi {
  public:
    int32_t Initialize(uint32_t, uint32_t, RuntimeLogCallback, uintptr_t, uint32_t) override {
        lastError_ = "Unable to load LibKSTRT DLL";
        lastCode_ = -3001;
        return lastCode_;
    }
    void Shutdown() override {}
    void GetLastErrorInfo(int32_t* out_code, std::string* out_text) override {
        *out_code = lastCode_;
        *out_text = lastError_;
    }
    int32_t Create(void**, const void**) override { return kNotInitialized; }
    void Destroy(void*) override {}
    std::string GetHmdProductName(void*) override { return std::string(); }
    int32_t ConfigureTracking(void*, uint32_t, uint32_t) override { return kNotInitialized; }
    int32_t SetTrackingOriginType(void*, int32_t) override { return kNotInitialized; }
    double GetTimeInSeconds() override { return 0.0; }
    int32_t TraceMessage(int32_t, const char*) override { return -1; }
    int32_t SetExternalCameraProperties(void*, const char*, const ExternalCameraIntrinsics*,
                                        const ExternalCameraExtrinsics*) override {
        return kNotInitialized;
    }
    int32_t GetExternalCameras(void*, ExternalCameraRecord*, uint32_t*) override { return kNotInitialized; }
    void ReadTracking(void*, Calibration::RuntimeTracking* out_tracking,
                      Calibration::ControllerButtons* io_buttons) override {
        *out_tracking = Calibration::RuntimeTracking{};
        io_buttons->readOk = false;
    }
    bool QuitRequested(void*) override { return false; }

  private:
    int32_t lastCode_ = kNotInitialized;
    std::string lastError_ = "kst_Initialize never called";
};

class NoCapture : public CaptureBackend {
  public:
    void ListCameras() override {}
    const std::vector<std::string>& CameraNames() const override { return names_; }
    int32_t SelectedCamera() const override { return 0; }
    const std::string& CameraName() const override { return name_; }
    void SelectCamera(int32_t) override {}
    int32_t ImageWidth() const override { return width_; }
    int32_t ImageHeight() const override { return height_; }
    void SetWantedSize(int32_t width, int32_t height) override {
        width_ = width;
        height_ = height;
    }
    bool FourChannelSource() const override { return false; }
    bool StereoSdkReady() const override { return false; }
    bool OpenCamera(bool) override { return false; }
    bool FindProfileCamera(const std::string&, int32_t) override { return false; }
    bool ReadFrame() override { return false; }
    bool NewFrame() const override { return false; }
    const FramePtr& Frame() const override { return frame_; }
    double FrameTime() const override { return 0.0; }
    bool WebcamReady() const override { return false; }
    bool StereoCameraOpen() const override { return false; }
    void OpenSettingsDialog() override {}
    void DrawSettingsWindow() override {}
    void CloseAll() override {}

  private:
    std::vector<std::string> names_;
    std::string name_;
    int32_t width_ = 1920;
    int32_t height_ = 1080;
    FramePtr frame_;
};

}  // namespace

std::unique_ptr<RuntimeApi> CreateAbsentRuntime() { return std::make_unique<AbsentRuntime>(); }
std::unique_ptr<CaptureBackend> CreateNoCapture() { return std::make_unique<NoCapture>(); }

}  // namespace KST
