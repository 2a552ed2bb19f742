/*
 * Provides a RuntimeApi that does no work. CreateAbsentRuntime returns a new AbsentRuntime. Its
 * Initialize always fails and keeps that failure for GetLastErrorInfo. Its other calls return
 * kNotInitialized, -1, zero, an empty name or false, do nothing, or reset the caller's outputs.
 */
#include "tool/null_backends.h"

namespace KST {

namespace {

constexpr int32_t kNotInitialized = -1004;

class AbsentRuntime : public RuntimeApi {
  public:
    // This fails every time and overwrites the stored code and text. After a failed start,
    // GetLastErrorInfo therefore reports this reason rather than the one set at construction.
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
    // The tracking is reset to its default value and the buttons are marked unread, so a caller
    // that checks readOk ignores them. The other button fields are left as the caller passed them.
    void ReadTracking(void*, Calibration::RuntimeTracking* out_tracking,
                      Calibration::ControllerButtons* io_buttons) override {
        *out_tracking = Calibration::RuntimeTracking{};
        io_buttons->readOk = false;
    }
    bool QuitRequested(void*) override { return false; }

  private:
    // GetLastErrorInfo reports this code and text until Initialize is called.
    int32_t lastCode_ = kNotInitialized;
    std::string lastError_ = "kst_Initialize never called";
};

}  // namespace

std::unique_ptr<RuntimeApi> CreateAbsentRuntime() { return std::make_unique<AbsentRuntime>(); }

}  // namespace KST
