#include <memory>
#include <string>
#include <vector>

#include "capture/device_catalog.h"
#include "capture/stereo_sdk.h"
#include "capture/v4l2_device.h"
#include "capture/v4l2_io.h"
#if __has_include("capture/virtual_devices.h")
#include "capture/virtual_devices.h"
#define CT_TOOL_VIRTUAL_CAMERAS 1
#endif
#include "kernel/system.h"
#include "platform/entry.h"
#include "tool/calibration_adapter.h"
#include "tool/camera_tool.h"
#include "tool/capture_adapter.h"
#include "tool/headset_adapter.h"
#include "tool/kernel_lifetime.h"
#include "tool/kst_runtime_api.h"

namespace {

// The machine's video devices, then the virtual cameras the command line asks for.
std::shared_ptr<DeviceCatalog> ToolDeviceCatalog(const std::vector<std::string>& args) {
#if CT_TOOL_VIRTUAL_CAMERAS
    return CreateCaptureDeviceCatalog(args);
#else
    auto catalog = std::make_shared<DeviceCatalog>();
    catalog->AddProvider(std::make_unique<V4l2DeviceProvider>("/sys", "/dev", CreateSystemV4l2Io()));
    return catalog;
#endif
}

// Starts the kernel, then builds the tool on the real parts.
KST::KstPlatform::Application* CreateApplication() {
    KST::System::Init();
    KST::ToolDependencies deps;
    deps.runtime = KST::CreateKstRuntimeApi();
    deps.headset = KST::CreateHeadsetAdapter();
    KST::RuntimeApi* runtime = deps.runtime.get();
    deps.calibration = KST::CreateCalibrationAdapter(runtime, deps.headset.get());
    deps.capture = KST::CreateCaptureAdapter(&ToolDeviceCatalog, std::make_shared<StereoSdk>(),
                                             [runtime] { return runtime->GetTimeInSeconds(); });
    return new KST::CameraTool(std::move(deps));
}

}  // namespace

int main(int argc, char** argv) {
    return KST::KstPlatform::RunApplication(&CreateApplication, &KST::EndToolKernel, argc, argv);
}
