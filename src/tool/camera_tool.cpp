#include "tool/camera_tool.h"

#include <imgui.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <opencv2/calib3d.hpp>

#include "calibration/manual_extrinsics.h"
#include "common/monotonic_clock.h"
#include "kernel/debug_print.h"
#include "platform/message_dialog.h"
#include "platform/platform_core.h"
#include "render/gl/gl_device.h"
#include "render/scene_assets.h"
#include "tool/camera_profile.h"
#include "tool/device_view_renderer.h"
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

// A profile whose lens OpenCV cannot undistort is refused.
bool LensCanBeUndistorted(const CameraProfile& profile) {
    try {
        cv::Mat map1;
        cv::Mat map2;
        const cv::Size size(profile.imageWidth, profile.imageHeight);
        const cv::Mat newK =
            cv::getOptimalNewCameraMatrix(profile.cameraMatrix, profile.distCoeffs, size, 1.0, size, nullptr, false);
        cv::initUndistortRectifyMap(profile.cameraMatrix, profile.distCoeffs, cv::Mat(), newK, size, CV_16SC2, map1,
                                    map2);
        return true;
    } catch (const cv::Exception&) {
        return false;
    }
}

double SteadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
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
    : crashListener([](const char* caption, const char* text) { KstPlatform::ShowMessageDialog(caption, text); }),
      runtime(deps.runtime ? std::move(deps.runtime) : CreateAbsentRuntime()),
      capture(deps.capture ? std::move(deps.capture) : CreateNoCapture()),
      headset(std::move(deps.headset)),
      fileChooser(deps.fileChooser ? std::move(deps.fileChooser) : KstPlatform::CreateDesktopFileChooser()),
      intrinsic_(std::move(deps.boardSearch)),
      tracking_(runtime.get(), headset.get()),
      rendererFactories(deps.rendererFactories ? deps.rendererFactories : &Render::GL::GetRendererFactory()),
      createViewRenderer(deps.createViewRenderer ? std::move(deps.createViewRenderer) : &CreateDeviceViewRenderer),
      installCrashHandler(deps.installCrashHandler),
      view(data, engines_),
      panels(data, ui, *this, *capture, engines_, headset.get()) {
    ConfigureCrashHandler(installCrashHandler);
}

void CameraTool::ConfigureCrashHandler(bool install) {
    crashHandler.SetListener(&crashListener, 0);
    crashHandler.SetReportLocation("Kestra", "CameraCalibraton", "Exception Report (%s).txt",
                                   "Exception Minidump (%s).mdmp");
    crashHandler.SetProcessListHidden(true);
    if (install) {
        crashHandler.Install(true);
    }
}

CameraTool::~CameraTool() {
    cameraOpening.Abandon();
    capture->CloseAll();
    panelLibrary.Shutdown();
    leftScene.Clear();
    rightScene.Clear();
    ReleaseRendering();
    runtime->Shutdown();
    if (data.options.tarsaMode && headset && headsetConnected) {
        headset->Disconnect();
    }
    // The camera texture belongs to the device, which the platform may still hold.
    renderer.reset();
    if (installCrashHandler) {
        crashHandler.Install(false);
    }
}

int32_t CameraTool::OnStartup(int count, const char** args) {
    argc = count;
    argv = args;
    pthread_setname_np(pthread_self(), "CameraToolMain");
    // OpenCV's per-frame work here (the undistorted view's remap) is split over
    // every core.
    cv::setNumThreads(cv::getNumberOfCPUs());

    data.options = ParseToolOptions(argc, argv);
    platform->SetTraceFunction([this](const char* text) { runtime->TraceMessage(1, text); });
    const ToolOptions& options = data.options;
    if (options.tarsaMode) {
        DebugPrint("Tarsa mode activated. IpAddr %s, Port %d", options.tarsaAddress.c_str(), options.tarsaPort);
    }
    runtime->TraceMessage(1, options.tarsaMode ? "Kestra Camera Calibration Tool (Tarsa Mode) OnStartup"
                                               : "Kestra Camera Calibration Tool OnStartup");
    if (options.tarsaMode) {
        headsetConnected = headset && headset->Connect(options.tarsaAddress, options.tarsaPort, *this);
        if (!headsetConnected) {
            ReportError("Unable to connect to Tarsa calibration service.");
            return 1;
        }
    } else if (runtime->Initialize(kInitFlags, 0, &RuntimeLog, 0, 0) != 0) {
        ReportError("kst_Initialize failure.");
        return 1;
    }

    capture->SetCommandLine(std::vector<std::string>(argv, argv + argc));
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

    Render::RendererParams params;
    params.width = v.windowWidth;
    params.height = v.windowHeight;
    params.extraInt0 = 2;
    params.srgbBackBuffer = false;
    try {
        renderDevice = platform
                           ->CreateRenderDevice(session.session, rendererFactories, "d3d11", params,
                                                static_cast<const uint64_t*>(session.adapter))
                           .Get();
    } catch (const Render::GL::DeviceCreationError& e) {
        DebugPrint("CameraTool: %s", e.what());
        renderDevice = nullptr;
    }
    renderer = createViewRenderer(renderDevice);
    if (!renderer) {
        // Without a device there is nothing to draw on.
        ReportError("Unable to initialize rendering");
        ReleaseRendering();
        return 1;
    }
    view.SetPlatform(platform);
    view.SetRenderer(renderer.get());
    ConfigureDevice();
    const double warmBegin = SteadySeconds();
    renderer->WarmUp();
    DebugPrint("CameraTool: the camera image's shader is ready (%.0f ms).", (SteadySeconds() - warmBegin) * 1e3);

    if (!tarsa) {
        runtime->ConfigureTracking(session.session, kTrackingCapsSupported, 0);
        runtime->SetTrackingOriginType(session.session, session.trackingOriginType);
    }
    LoadScenes();

    auto* gl = dynamic_cast<Render::GL::RenderDevice*>(renderDevice);
    if (gl == nullptr || !panelLibrary.InitForWindow(gl->GetWindow(), gl->GetContext())) {
        panelLibrary.InitHeadless(v.windowWidth, v.windowHeight);
    }
    panelLibrary.SetFontScale(v.dpiScale);
    return 0;
}

void CameraTool::ConfigureDevice() {
    if (renderDevice == nullptr) {
        return;
    }
    // The overlay models are tinted; in Tarsa mode they keep their own colours.
    renderDevice->SetGlobalTint(data.options.tarsaMode ? Vector4f{1.0f, 1.0f, 1.0f, 0.75f}
                                                       : Vector4f{2.0f, 0.0f, 2.0f, 0.75f});
    renderDevice->SetDepthTest(true, true, Render::Compare_Less);
    renderDevice->SetCulling(Render::Cull_Back);
    renderDevice->BindRenderTarget(nullptr, nullptr, nullptr, 0);
}

void CameraTool::LoadScenes() {
    if (renderDevice == nullptr) {
        Render::FindSceneFile(platform->GetExecutableDirectory(), &data.sceneFilePath);
    } else {
        data.sceneFilePath = Render::LoadSceneAssets(platform->GetExecutableDirectory(), data.options.tarsaMode,
                                                     renderDevice, &leftScene, &rightScene);
    }
    if (data.sceneFilePath.empty()) {
        DebugPrint("CameraTool: the asset folder was not found; looking for the models in the working directory.");
    }
}

void CameraTool::ReleaseRendering() {
    RuntimeSession& session = data.runtime;
    if (session.session == nullptr) {
        return;
    }
    if (renderer) {
        renderer->ReleaseCameraTexture();
    }
    leftScene.Clear();
    rightScene.Clear();
    renderer.reset();
    view.SetRenderer(nullptr);
    if (platform != nullptr) {
        platform->ReleaseRenderDevice();
    }
    renderDevice = nullptr;
    runtime->Destroy(session.session);
    session.session = nullptr;
}

StepReports CameraTool::RunModeStep() {
    // Every mode works on the newest frame; Start and Chroma Key only read it.
    // While a camera opens, the capture backend is busy on the opening thread.
    const bool captureFree = !cameraOpening.Running();
    data.camera.newFrame = captureFree && capture->ReadFrame(data);
    data.camera.webcamReady = captureFree && capture->WebcamReady(data.camera.selectedCamera);
    FrameFlow& flow = data.camera.flow;
    flow.Update(MonotonicSeconds(), flow.framesArrived, flow.framesDropped, data.camera.newFrame);
    StepReports reports;
    switch (data.mode) {
        case kModeIntrinsics:
            reports.intrinsics = IntrinsicsStep();
            break;
        case kModeExtrinsics:
            reports.devices = ExtrinsicsStep().status;
            break;
        case kModeManualExtrinsics:
            reports.devices = ManualExtrinsicsStep();
            LatencyStep();
            break;
        case kModeStart:
        case kModeChromaKey:
        default:
            break;
    }
    if (!data.options.tarsaMode && data.runtime.session != nullptr && runtime->QuitRequested(data.runtime.session)) {
        reports.devices.quit = true;
    }
    return reports;
}

void CameraTool::SetKnownCamera(int32_t width, int32_t height, const cv::Mat& cameraMatrix, const cv::Mat& distCoeffs) {
    camera_.imageWidth = width;
    camera_.imageHeight = height;
    KST::SetKnownCamera(cameraMatrix, distCoeffs, &camera_);
    intrinsic_.AcceptKnownIntrinsics();
}

Calibration::IntrinsicsStepReport CameraTool::IntrinsicsStep() {
    const CameraState& camera = data.camera;
    if (!camera.newFrame || !camera.frame) {
        return {};
    }
    Calibration::IntrinsicsFrameContext context;
    context.deviceSetUp = camera.webcamReady;
    context.buttons = tracking_.ReadButtons(data.options.tarsaMode, data.runtime.session);
    // Stillness is judged on the tool's own steady clock: the runtime's
    // clock is not there in every mode.
    context.frameTime = SteadySeconds();
    context.mirroredDisplay = camera.flipImage;
    return intrinsic_.IntrinsicsStep(camera.frame->pixels, context, &camera_);
}

// Passes without a new camera frame still check the tracked devices and the
// runtime's quit request, so that their messages stay on screen (also when
// the camera stalls) and a quit is not held back. Points are only taken on
// passes with a frame; a button clicked in between is kept for that pass.
Calibration::ExtrinsicsStepReport CameraTool::ExtrinsicsStep() {
    Calibration::ExtrinsicsFrameContext context = tracking_.Read(data.options.tarsaMode, data.runtime.session, true);
    if (!data.camera.newFrame || !data.camera.frame) {
        tracking_.LatchClicks(context.buttons);
        Calibration::ExtrinsicsStepReport between;
        between.status = extrinsic_.CheckTrackedDevices(context);
        return between;
    }
    tracking_.ApplyLatchedClicks(&context.buttons);
    const Calibration::ExtrinsicsStepReport report =
        extrinsic_.ExtrinsicsStep(data.camera.frame->pixels, context, &camera_);
    if (report.headsetEventsConsumed) {
        tracking_.ConsumeHeadsetEvents();
    }
    return report;
}

Calibration::TrackedDevicesStatus CameraTool::ManualExtrinsicsStep() {
    Calibration::ExtrinsicsFrameContext context = tracking_.Read(data.options.tarsaMode, data.runtime.session, false);
    tracking_.ApplyLatchedClicks(&context.buttons);
    const double now = runtime->GetTimeInSeconds();
    const Calibration::TrackedDevicesStatus status =
        Calibration::ManualExtrinsicsStep(context, now, &extrinsic_, &history_);
    RecordControllerForLatency(context);
    return status;
}

void CameraTool::RecordControllerForLatency(const Calibration::ExtrinsicsFrameContext& context) {
    if (!latency_.Recording()) {
        return;
    }
    const Calibration::CameraPlacement& placement = extrinsic_.Placement();
    if (data.options.tarsaMode) {
        const Calibration::HeadsetTracking& poses = context.headset;
        const Pose rebase = placement.rawPoseAtStart * Inverse(poses.rawPose);
        latency_.AddTracking(poses.time, poses.rightHand.tracked, (rebase * poses.rightHand.pose).position,
                             placement.cameraPose);
        return;
    }
    latency_.AddTracking(Now(), extrinsic_.devicesReady && context.runtime.rightHand.tracked,
                         context.runtime.rightHand.pose.position, extrinsic_.attachedPose * placement.cameraPose);
}

void CameraTool::StartLatencyMeasurement() { latency_.Start(Now()); }

void CameraTool::LatencyStep() {
    if (!latency_.Recording()) {
        return;
    }
    if (data.camera.newFrame && data.camera.frame) {
        latency_.AddFrame(data.camera.frameTime, data.camera.frame->pixels);
    }
    if (latency_.TimeIsUp(Now())) {
        FinishLatencyMeasurement();
    }
}

void CameraTool::FinishLatencyMeasurement() {
    if (!latency_.Recording()) {
        return;
    }
    const Calibration::LatencyEstimate& result = latency_.Finish(camera_);
    if (!result.ok) {
        return;
    }
    history_.SetLatency(static_cast<int32_t>(std::lround(std::clamp(result.latencyMs, 0.0, 500.0))));
    FrameFlow& flow = data.camera.flow;
    flow.latencyMeasured = true;
    flow.measuredLatencyMs = static_cast<float>(result.latencyMs);
    flow.measuredUncertaintyMs = static_cast<float>(result.uncertaintyMs);
}

void CameraTool::OnIdle() {
    const double passBegin = SteadySeconds();
    cameraOpening.Finish(data, false);
    if (data.options.tarsaMode && headset) {
        headset->Poll();
    }
    panelLibrary.SetHeadlessDisplaySize(data.view.windowWidth, data.view.windowHeight);
    panelLibrary.NewFrame();
    panels.BuildPanel();
    ShowHeadsetLinkState();
    ShowStepStatus(RunModeStep());
    if (renderer) {
        // The camera image is drawn opaque over its whole area: clearing there is wasted.
        const Rect2i nothing{0, 0, 0, 0};
        renderer->BeginFrame(renderer->HasCameraTexture() ? data.view.imageArea : nothing);
    }
    view.UploadAndDrawFrame();
    DrawOverlays();
    ImGui::Render();
    if (renderer) {
        renderer->RenderPanel(ImGui::GetDrawData());
        renderer->Present();
    }
    PassRate::Window window;
    if (passRate.AddPass(passBegin, SteadySeconds(), &window)) {
        DebugPrint("CameraTool: %.1f passes/s, longest pass %.1f ms.", window.passesPerSecond,
                   window.longestPassSeconds * 1e3);
    }
    widgetMap.Publish(ui, data, engines_);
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

bool CameraTool::EnterIntrinsics() {
    if (!intrinsic_.EnterIntrinsics(data.sceneFilePath, data.camera.selectedCamera, camera_)) {
        return false;
    }
    return ChangeMode(kModeIntrinsics);
}

bool CameraTool::EnterExtrinsics() {
    if (!extrinsic_.EnterExtrinsics(camera_, data.options.tarsaMode, tracking_.Headset())) {
        return false;
    }
    return ChangeMode(kModeExtrinsics);
}

void CameraTool::ShowStepStatus(const StepReports& reports) {
    panels.ShowStepReports(reports);
    if (reports.devices.quit) {
        platform->Quit(0);
    }
}

namespace {

// Model placement of an overlay: the pose, with the model's own x axis negated
// when asked for.
Matrix4f Placement(const Pose& pose, bool mirror) {
    const Matrix4f placed = Matrix4f::FromPose(pose);
    return mirror ? placed * Matrix4f::Scaling(-1.0f, 1.0f, 1.0f) : placed;
}

const Vector4f kDefaultAmbient{0.2f, 0.2f, 0.2f, 1.0f};

Vector4f AmbientOf(const float ambient[4]) { return {ambient[0], ambient[1], ambient[2], ambient[3]}; }

}  // namespace

Calibration::ManualView CameraTool::ManualOverlay() const {
    Calibration::ManualViewInput input;
    input.tarsaMode = data.options.tarsaMode;
    input.connectedControllers = extrinsic_.connectedControllers;
    input.delayedAttachedPose = history_.delayedAttachedPose;
    input.delayedLeftHandPose = history_.delayedLeftHandPose;
    input.delayedRightHandPose = history_.delayedRightHandPose;
    input.rawPoseAtStart = extrinsic_.Placement().rawPoseAtStart;
    input.headset = tracking_.Headset();
    return Calibration::UpdateManualView(extrinsic_.Placement().cameraPose, input);
}

void CameraTool::DrawOverlays() {
    if (renderDevice == nullptr) {
        return;
    }
    const Rect2i& area = data.view.imageArea;
    const Render::Recti viewport{area.x, area.y, area.width, area.height};
    if (data.mode == kModeManualExtrinsics) {
        const Calibration::ManualView manual = ManualOverlay();
        renderDevice->SetViewportRect(viewport);
        renderDevice->SetProjection(data.view.projection);
        data.view.view = manual.view;
        data.view.rightOverlayDrawn = manual.right.draw;
        data.view.rightOverlayInCamera = Transform(Inverse(manual.cameraInTracking), manual.right.pose.position);
        data.view.rightOverlayFrameArrival = data.camera.frameArrival;
        renderDevice->SetCulling(Render::Cull_None);
        const Calibration::ControllerOverlay* overlays[2] = {&manual.left, &manual.right};
        Render::Scene* scenes[2] = {&leftScene, &rightScene};
        for (int i = 0; i < 2; ++i) {
            const Calibration::ControllerOverlay& overlay = *overlays[i];
            if (!overlay.draw) {
                continue;
            }
            if (overlay.setAmbient) {
                scenes[i]->SetAmbient(AmbientOf(overlay.ambient));
            }
            scenes[i]->Render(renderDevice, data.view.view * Placement(overlay.pose, overlay.mirrorModel));
            if (data.options.tarsaMode) {
                scenes[i]->SetAmbient(kDefaultAmbient);
            }
        }
        return;
    }
    const bool tarsaSampling = data.options.tarsaMode && data.panel.panelPage == kPageExtrinsicSampling &&
                               extrinsic_.SampleIndex() < kExtrinsicSampleCount;
    if (!tarsaSampling) {
        return;
    }
    const Calibration::TarsaTargetPlacement placement = extrinsic_.PlaceTarsaTarget(
        camera_, headset != nullptr && headset->RightControllerTracked(), data.camera.flipImage);
    view.RebuildProjection();
    data.view.view = placement.view;
    renderDevice->SetViewportRect(viewport);
    renderDevice->SetProjection(data.view.projection);
    renderDevice->SetCulling(Render::Cull_Front);
    renderDevice->SetBlendMode(Render::Blend_Alpha);
    rightScene.SetAmbient(AmbientOf(placement.ambient));
    rightScene.Render(renderDevice, data.view.view * Placement(placement.modelPose, placement.mirrorModel));
    rightScene.SetAmbient(kDefaultAmbient);
    renderDevice->SetBlendMode(Render::Blend_None);
    renderDevice->SetCulling(Render::Cull_None);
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

void CameraTool::ShowHeadsetLinkState() {
    if (!data.options.tarsaMode || !headset) {
        return;
    }
    const HeadsetLinkState state = headset->State();
    ImGui::Begin("Settings Window");
    if (state == HeadsetLinkState::kConnected) {
        ui.Text(HeadsetLinkStateText(state));
    } else {
        ui.TextColored(PanelUi::kRed, HeadsetLinkStateText(state));
    }
    ImGui::End();
}

void CameraTool::ShowStatusLine(const std::string& text) {
    ImGui::Begin("Settings Window");
    ui.TextColored(PanelUi::kRed, text.c_str());
    ImGui::End();
}

void CameraTool::OpenCamera(bool fromProfile, std::function<void(bool opened)> whenDone) {
    auto finish = [this, whenDone](bool opened) {
        if (opened) {
            camera_.imageWidth = data.camera.imageWidth;
            camera_.imageHeight = data.camera.imageHeight;
            // Intrinsics that come with the camera count as a finished calibration.
            CameraModel known;
            if (capture->KnownCamera(&known)) {
                SetKnownCamera(data.camera.imageWidth, data.camera.imageHeight, known.cameraMatrix, known.distCoeffs);
            }
            view.FitWindowToImage();
        }
        if (whenDone) {
            whenDone(opened);
        }
    };
    if (!cameraOpening.Start(*capture, fromProfile, data, finish)) {
        finish(false);
    }
}

bool CameraTool::SaveCameraProfile(const std::string& path) {
    CameraProfile profile;
    profile.cameraId = data.camera.selectedCamera;
    profile.cameraName = data.camera.cameraName;
    profile.imageWidth = data.camera.imageWidth;
    profile.imageHeight = data.camera.imageHeight;
    profile.cameraMatrix = camera_.cameraMatrix;
    profile.distCoeffs = camera_.distCoeffs;
    profile.cameraPose = extrinsic_.Placement().cameraPose;
    profile.attachedDevice = data.panel.deviceChoice;
    profile.camDelayMs = history_.LatencyMs();
    profile.chromaKey = chroma_.Settings();
    if (data.options.tarsaMode && headset) {
        profile.rawPose = headset->LatestRawPose();
    }
    if (const Calibration::IntrinsicQuality* q = &intrinsic_.Quality(); q->valid && q->hasDeviations) {
        profile.hasIntrinsicQuality = true;
        profile.reprojectionErrorPx = q->rms;
        profile.intervals95 = cv::Mat(Calibration::kIntrinsicParameterCount, 1, CV_64F);
        for (int p = 0; p < Calibration::kIntrinsicParameterCount; ++p) {
            profile.intervals95.at<double>(p) = q->Interval95(static_cast<Calibration::IntrinsicParameter>(p));
        }
        profile.viewErrorsPx = cv::Mat(q->viewErrors, true);
    }
    if (const Calibration::PoseQuality* q = &extrinsic_.Quality(); q->valid) {
        profile.hasPoseQuality = true;
        profile.positionMm95 = q->positionMm;
        profile.orientationDeg95 = q->orientationDeg;
    }
    std::string error;
    if (!WriteCameraProfile(path, profile, data.options.tarsaMode, &error)) {
        DebugPrint("CameraTool: profile %s not saved: %s", path.c_str(), error.c_str());
        ShowStatusLine(kCouldNotOpenProfile);
        data.panel.fileSaveError = path.empty() ? "No file was chosen." : path + " could not be written: " + error;
        return false;
    }
    data.panel.fileSaveError.clear();
    return true;
}

bool CameraTool::LoadCameraProfile(const std::string& path) {
    CameraProfile profile;
    std::string error;
    if (!ReadCameraProfile(path, data.options.tarsaMode, &profile, &error) || !LensCanBeUndistorted(profile)) {
        DebugPrint("CameraTool: profile %s refused: %s", path.c_str(), error.c_str());
        ShowStatusLine(kCouldNotOpenProfile);
        return false;
    }
    if (!capture->FindProfileCamera(profile.cameraName, profile.cameraId, data)) {
        return false;
    }
    ApplyProfile(profile);
    return true;
}

void CameraTool::ApplyProfile(const CameraProfile& profile) {
    data.camera.imageWidth = profile.imageWidth;
    data.camera.imageHeight = profile.imageHeight;
    SetKnownCamera(profile.imageWidth, profile.imageHeight, profile.cameraMatrix, profile.distCoeffs);
    data.panel.deviceChoice = profile.attachedDevice;
    history_.SetLatency(profile.camDelayMs);
    chroma_.SetSettings(profile.chromaKey);
    int32_t attachedDeviceType = kAttachedNone;
    if (AttachedDeviceForChoice(data.panel.deviceChoice, &attachedDeviceType)) {
        extrinsic_.SetAttachedDevice(attachedDeviceType);
    }
    extrinsic_.SetCameraPose(profile.cameraPose);
    view.RebuildProjection();
    if (data.options.tarsaMode && profile.hasRawPose) {
        extrinsic_.SetRawPoseAtStart(profile.rawPose);
    }
}

bool CameraTool::SaveCameraToRuntime() {
    CameraHandoffInputs inputs;
    inputs.cameraName = data.camera.cameraName;
    inputs.camera = camera_;
    inputs.nearClip = data.view.nearClip;
    inputs.farClip = data.view.farClip;
    inputs.cameraPose = extrinsic_.Placement().cameraPose;
    inputs.attachedDeviceType = extrinsic_.Placement().attachedDeviceType;
    inputs.cameraLatencyMs = history_.LatencyMs();
    std::string error;
    if (!KST::SaveCameraToRuntime(*runtime, data.runtime.session, inputs, &data.externalCamera, &error)) {
        ShowStatusLine(error);
        return false;
    }
    return true;
}

}  // namespace KST
