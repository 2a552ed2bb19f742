#include "tool/camera_tool.h"

#include <imgui.h>
#include <opencv2/calib3d.hpp>
#include <pthread.h>

#include "kernel/debug_print.h"
#include "platform/message_dialog.h"
#include "platform/platform_core.h"
#include "tool/camera_profile.h"
#include "tool/gl_view_renderer.h"
#include "tool/null_backends.h"
#include "tool/runtime_handoff.h"

namespace KST {

namespace {

constexpr const char* kModeNames[5] = {"Start", "Intrinsics", "Extrinsics", "Manual Extrinsics", "Chroma Key"};
constexpr const char* kCouldNotOpenProfile = "Could not open the camera file.";
constexpr uint32_t kInitFlags = 0x10;
constexpr uint32_t kTrackingCapsSupported = 0x50;

// Runtime log messages are printed as text, never used as a format.
void RuntimeLog(uintptr_t, int32_t, const char* message) { DebugPrint("%s", message != nullptr ? message : ""); }

bool ComputeUndistortMaps(const CameraProfile& profile, cv::Mat* out_map1, cv::Mat* out_map2) {
    try {
        const cv::Size size(profile.imageWidth, profile.imageHeight);
        const cv::Mat newK = cv::getOptimalNewCameraMatrix(profile.cameraMatrix, profile.distCoeffs, size, 1.0, size,
                                                           nullptr, false);
        cv::initUndistortRectifyMap(profile.cameraMatrix, profile.distCoeffs, cv::Mat(), newK, size, CV_16SC2,
                                    *out_map1, *out_map2);
        return true;
    } catch (const cv::Exception&) {
        return false;
    }
}

}  // namespace

bool AttachedDeviceForChoice(int32_t deviceChoice, int32_t* out_attachedDeviceType) {
    static constexpr int32_t kCodes[4] = {kAttachedTrackedObject, kAttachedLeftController, kAttachedRightController,
                                          kAttachedNone};
    if (deviceChoice < 0 || deviceChoice > 3) {
        return false;
    }
    *out_attachedDeviceType = kCodes[deviceChoice];
    return true;
}

const char* CameraTool::ModeName(CameraMode mode) {
    return mode >= kModeStart && mode <= kModeChromaKey ? kModeNames[mode] : "?";
}

CameraTool::CameraTool(ToolDependencies deps)
    : runtime(deps.runtime ? std::move(deps.runtime) : CreateAbsentRuntime()),
      capture(deps.capture ? std::move(deps.capture) : CreateNoCapture()),
      calibration(deps.calibration ? std::move(deps.calibration) : CreateNoCalibration()),
      headset(std::move(deps.headset)),
      fileChooser(deps.fileChooser ? std::move(deps.fileChooser) : KstPlatform::CreateDesktopFileChooser()),
      rendererFactory{"GL", deps.createRenderer, nullptr},
      view(data, *calibration),
      panels(data, ui, *this, *capture, *calibration, headset.get()) {}

CameraTool::~CameraTool() {
    capture->CloseAll();
    panelLibrary.Shutdown();
    if (renderer != nullptr) {
        renderer->ReleaseCameraTexture();
    }
    ReleaseRendering();
    runtime->Shutdown();
    if (data.options.tarsaMode && headset && headsetConnected) {
        headset->Disconnect();
    }
}

int32_t CameraTool::OnStartup(int count, const char** args) {
    argc = count;
    argv = args;
    pthread_setname_np(pthread_self(), "CameraToolMain");

    data.options = ParseToolOptions(argc, argv);
    const ToolOptions& options = data.options;
    if (options.tarsaMode) {
        DebugPrint("Tarsa mode activated. IpAddr %s, Port %d", options.tarsaAddress.c_str(), options.tarsaPort);
    }
    runtime->TraceMessage(1, options.tarsaMode ? "Kestra Camera Calibration Tool (Tarsa Mode) OnStartup"
                                               : "Kestra Camera Calibration Tool OnStartup");
    if (options.tarsaMode) {
        headsetConnected = headset && headset->Connect(options.tarsaAddress, options.tarsaPort);
        if (!headsetConnected) {
            ReportError("Unable to connect to Tarsa calibration service.");
            return 1;
        }
    } else if (runtime->Initialize(kInitFlags, 0, &RuntimeLog, 0, 0) != 0) {
        ReportError("kst_Initialize failure.");
        return 1;
    }

    CameraState& camera = data.camera;
    camera.cameraNames.clear();
    for (const CameraDevice& device : capture->ListCameras()) {
        camera.cameraNames.push_back(device.name);
    }
    camera.cameraCount = static_cast<int32_t>(camera.cameraNames.size());
    camera.selectedCamera = 0;
    camera.imageWidth = 1920;
    camera.imageHeight = 1080;
    return InitRendering();
}

int32_t CameraTool::InitRendering() {
    RuntimeSession& session = data.runtime;
    const bool tarsa = data.options.tarsaMode;
    if (!tarsa) {
        if (runtime->Create(&session.session, &session.adapter) != 0) {
            ReportError("Unable to create HMD.");
            return 1;
        }
        session.hmdProductName = runtime->GetHmdProductName(session.session);
    }

    ViewState& v = data.view;
    float dpiX = kUnknownDpi;
    float dpiY = kUnknownDpi;
    if (!platform->GetDisplayDpi(&dpiX, &dpiY)) {
        dpiX = dpiY = kUnknownDpi;
    }
    v.dpiScale = DpiScale(dpiX, dpiY);
    const Size2i scaled = ScaleSize({640, 360}, v.dpiScale);
    v.windowWidth = v.panelWidth = scaled.width;
    v.windowHeight = v.panelHeight = scaled.height;

    SDL_Window* window = platform->CreateAppWindow(v.windowWidth, v.windowHeight);
    if (window == nullptr) {
        ReportError("Unable to initialize rendering");
        ReleaseRendering();
        return 1;
    }
    if (tarsa) {
        platform->SetTitle("Kestra Camera Calibration Tool D3D11 : Tarsa Mode");
    } else {
        const std::string product =
            session.hmdProductName.empty() ? std::string("<unknown device>") : session.hmdProductName;
        platform->SetTitle("Kestra Camera Calibration Tool D3D11 : " + product);
    }

    KstPlatform::DeviceParams params;
    params.width = v.windowWidth;
    params.height = v.windowHeight;
    params.backBufferCount = 2;
    params.srgbBackBuffer = false;
    KstPlatform::RenderSurfaceRef device =
        platform->CreateRenderDevice(session.session, &rendererFactory, "d3d11", params, session.adapter);
    renderer = dynamic_cast<ViewRenderer*>(device.get());
    if (renderer == nullptr) {
        // Without a device there is nothing to draw on.
        ReportError("Unable to initialize rendering");
        ReleaseRendering();
        return 1;
    }
    view.SetPlatform(platform);
    view.SetRenderer(renderer);

    if (!tarsa) {
        runtime->ConfigureTracking(session.session, kTrackingCapsSupported, 0);
        runtime->SetTrackingOriginType(session.session, session.trackingOriginType);
    }

    auto* gl = dynamic_cast<GlViewRenderer*>(renderer);
    if (gl == nullptr || !panelLibrary.InitForWindow(gl->Window(), gl->Context())) {
        panelLibrary.InitHeadless(v.windowWidth, v.windowHeight);
    }
    panelLibrary.SetFontScale(v.dpiScale);
    return 0;
}

void CameraTool::ReleaseRendering() {
    RuntimeSession& session = data.runtime;
    if (session.session == nullptr) {
        return;
    }
    if (renderer != nullptr) {
        renderer->ReleaseCameraTexture();
    }
    if (platform != nullptr) {
        platform->ReleaseRenderDevice();
    }
    renderer = nullptr;
    view.SetRenderer(nullptr);
    runtime->Destroy(session.session);
    session.session = nullptr;
}

void CameraTool::RunModeStep() {
    switch (data.mode) {
        case kModeIntrinsics:
            calibration->IntrinsicsStep(data);
            break;
        case kModeExtrinsics:
            calibration->ExtrinsicsStep(data);
            break;
        case kModeManualExtrinsics:
            calibration->ManualExtrinsicsStep(data);
            break;
        case kModeStart:
        case kModeChromaKey:
        default:
            data.camera.newFrame = capture->ReadFrame(data);
            break;
    }
}

void CameraTool::OnIdle() {
    if (data.options.tarsaMode && headset) {
        headset->Poll();
    }
    panelLibrary.SetHeadlessDisplaySize(data.view.windowWidth, data.view.windowHeight);
    panelLibrary.NewFrame();
    panels.BuildPanel();
    RunModeStep();
    if (renderer != nullptr) {
        renderer->BeginFrame();
    }
    view.UploadAndDrawFrame();
    ImGui::Render();
    if (renderer != nullptr) {
        renderer->RenderPanel(ImGui::GetDrawData());
        renderer->Present();
    }
}

void CameraTool::OnKey(int32_t key, int32_t, bool down, int32_t modifiers) {
    if (key == KstPlatform::kKeyEscape && down && (modifiers & KstPlatform::kModifierControl) != 0) {
        platform->Quit(0);
    }
}

void CameraTool::OnMouseMove(int32_t x, int32_t y, int32_t) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(static_cast<float>(static_cast<int16_t>(x)), static_cast<float>(static_cast<int16_t>(y)));
    io.MouseDrawCursor = true;
}

bool CameraTool::OnWindowMessage(const void* event) {
    return panelLibrary.ProcessEvent(static_cast<const SDL_Event*>(event));
}

void CameraTool::OnResize(int32_t width, int32_t height) {
    data.view.windowWidth = width;
    data.view.windowHeight = height;
    view.ApplyLayout();
}

bool CameraTool::ChangeMode(CameraMode newMode) {
    DebugPrint("Mode Change: %s -> %s", ModeName(data.mode), ModeName(newMode));
    data.mode = newMode;
    return true;
}

void CameraTool::ReportError(const std::string& text) {
    if (data.options.tarsaMode) {
        KstPlatform::ShowMessageDialog("CameraTool [TarsaMode]", text);
        DebugPrint("CameraTool [TarsaMode]: %s", text.c_str());
        return;
    }
    int32_t code = 0;
    std::string errorText;
    runtime->GetLastErrorInfo(&code, &errorText);
    const std::string message = text + " " + std::to_string(code) + " -- " + errorText;
    KstPlatform::ShowMessageDialog("CameraTool", message);
    DebugPrint("CameraTool: %s", message.c_str());
}

void CameraTool::ShowStatusLine(const std::string& text) {
    ImGui::Begin("Settings Window");
    ui.TextColored(PanelUi::kRed, text.c_str());
    ImGui::End();
}

bool CameraTool::OpenCamera(bool fromProfile) {
    if (!capture->OpenCamera(fromProfile, data)) {
        return false;
    }
    view.FitWindowToImage();
    return true;
}

bool CameraTool::SaveCameraProfile(const std::string& path) {
    CameraProfile profile;
    profile.cameraId = data.camera.selectedCamera;
    profile.cameraName = data.camera.cameraName;
    profile.imageWidth = data.camera.imageWidth;
    profile.imageHeight = data.camera.imageHeight;
    profile.cameraMatrix = data.intrinsics.cameraMatrix;
    profile.distCoeffs = data.intrinsics.distCoeffs;
    profile.cameraPose = data.extrinsics.cameraPose;
    profile.attachedDevice = data.panel.deviceChoice;
    profile.camDelayMs = data.camera.cameraLatencyMs;
    profile.chromaKey = data.chromaKey;
    if (data.options.tarsaMode && headset) {
        profile.rawPose = headset->LatestRawPose();
    }
    if (!WriteCameraProfile(path, profile, data.options.tarsaMode)) {
        ShowStatusLine(kCouldNotOpenProfile);
        return false;
    }
    return true;
}

bool CameraTool::LoadCameraProfile(const std::string& path) {
    CameraProfile profile;
    std::string error;
    cv::Mat map1;
    cv::Mat map2;
    if (!ReadCameraProfile(path, data.options.tarsaMode, &profile, &error) ||
        !ComputeUndistortMaps(profile, &map1, &map2)) {
        DebugPrint("CameraTool: profile %s refused: %s", path.c_str(), error.c_str());
        ShowStatusLine(kCouldNotOpenProfile);
        return false;
    }
    if (!capture->FindProfileCamera(profile.cameraName, profile.cameraId, data)) {
        return false;
    }
    ApplyProfile(profile);
    data.intrinsics.undistortMap1 = map1;
    data.intrinsics.undistortMap2 = map2;
    return true;
}

void CameraTool::ApplyProfile(const CameraProfile& profile) {
    data.camera.imageWidth = profile.imageWidth;
    data.camera.imageHeight = profile.imageHeight;
    IntrinsicResults& in = data.intrinsics;
    in.cameraMatrix = profile.cameraMatrix.clone();
    in.distCoeffs = profile.distCoeffs.clone();
    data.panel.deviceChoice = profile.attachedDevice;
    data.camera.cameraLatencyMs = profile.camDelayMs;
    data.chromaKey = profile.chromaKey;
    AttachedDeviceForChoice(data.panel.deviceChoice, &data.extrinsics.attachedDeviceType);
    const FovTangents tangents = TangentsFromCameraMatrix(in.cameraMatrix, profile.imageWidth, profile.imageHeight);
    in.upTan = tangents.upTan;
    in.downTan = tangents.downTan;
    in.leftTan = tangents.leftTan;
    in.rightTan = tangents.rightTan;
    ExtrinsicResults& ex = data.extrinsics;
    ex.cameraPose = profile.cameraPose;
    EulerFromOrientation(ex.cameraPose.orientation, &ex.cameraYaw, &ex.cameraPitch, &ex.cameraRoll);
    view.RebuildProjection();
    in.state = IntrinsicState::kCalibrated;
    if (data.options.tarsaMode && profile.hasRawPose) {
        ex.rawPoseAtStart = profile.rawPose;
    }
}

bool CameraTool::SaveCameraToRuntime() {
    CameraHandoffInputs inputs;
    inputs.cameraName = data.camera.cameraName;
    inputs.upTan = data.intrinsics.upTan;
    inputs.downTan = data.intrinsics.downTan;
    inputs.leftTan = data.intrinsics.leftTan;
    inputs.rightTan = data.intrinsics.rightTan;
    inputs.nearClip = data.view.nearClip;
    inputs.farClip = data.view.farClip;
    inputs.imageWidth = data.camera.imageWidth;
    inputs.imageHeight = data.camera.imageHeight;
    inputs.distCoeffs = data.intrinsics.distCoeffs;
    inputs.cameraPose = data.extrinsics.cameraPose;
    inputs.attachedDeviceType = data.extrinsics.attachedDeviceType;
    inputs.cameraLatencyMs = data.camera.cameraLatencyMs;
    std::string error;
    if (!KST::SaveCameraToRuntime(*runtime, data.runtime.session, inputs, &data.externalCamera, &error)) {
        ShowStatusLine(error);
        return false;
    }
    return true;
}

}  // namespace KST
