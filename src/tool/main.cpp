#include <unistd.h>

#include <climits>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "capture/device_catalog.h"
#include "capture/stereo_sdk.h"
#include "capture/virtual_devices.h"
#include "kernel/system.h"
#include "platform/entry.h"
#include "platform/video_start.h"
#include "tool/calibrate_entry.h"
#include "tool/camera_tool.h"
#include "tool/command_line_info.h"
#include "tool/headset_adapter.h"
#include "tool/kernel_lifetime.h"
#include "tool/kst_runtime_api.h"
#include "tracking/backend_choice.h"

namespace {

// The folder of the running program; empty when the system does not say.
std::string ExecutableFolder() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    const std::string full = length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
    const size_t slash = full.find_last_of('/');
    return slash == std::string::npos ? std::string() : full.substr(0, slash);
}

// The machine's video devices, then the virtual cameras the command line asks
// for (the simulated ones only where their module is installed).
std::shared_ptr<KST::DeviceCatalog> ToolDeviceCatalog(const std::vector<std::string>& args) {
    return KST::CreateCaptureDeviceCatalog(args, ExecutableFolder());
}

// Starts the kernel, then builds the tool on the real parts.
KST::KstPlatform::Application* CreateApplication() {
    KST::System::Init();
    KST::ToolDependencies deps;
    deps.runtime = KST::CreateKstRuntimeApi();
    deps.headset = KST::CreateHeadsetAdapter();
    deps.probeTracking = &KST::Tracking::ProbeAvailability;
    deps.makeCatalog = &ToolDeviceCatalog;
    deps.stereoSdk = std::make_shared<KST::StereoSdk>();
    return new KST::CameraTool(std::move(deps));
}

}  // namespace

int main(int argc, char** argv) {
    if (KST::IsCalibrateCommand(argc, argv)) {
        return KST::RunCalibrateEntry(argc, argv, ExecutableFolder());
    }
    int exitCode = 0;
    if (KST::AnswerCommandLine(argc, argv, stdout, stderr, &exitCode)) {
        return exitCode;
    }
    const char* noDisplay = nullptr;
    if (!KST::KstPlatform::DisplayNamed(&noDisplay)) {
        std::fprintf(stderr, "camera_tool: cannot open a window: %s\n", noDisplay);
        return 1;
    }
    return KST::KstPlatform::RunApplication(&CreateApplication, &KST::EndToolKernel, argc, argv);
}
