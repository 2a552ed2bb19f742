#include "tool/camera_tool.h"

#include <imgui.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <opencv2/calib3d.hpp>

#include "calibration/manual_extrinsics.h"
#include "common/monotonic_clock.h"
#include "export/export_formats.h"
#include "kernel/debug_print.h"
#include "platform/message_dialog.h"
#include "platform/platform_core.h"
#include "profile/atomic_file.h"
#include "profile/camera_profile.h"
#include "render/gl/gl_device.h"
#include "render/scene_assets.h"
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
        const CameraModel& camera = profile.camera;
        const cv::Size size(camera.imageWidth, camera.imageHeight);
        const cv::Mat newK =
            cv::getOptimalNewCameraMatrix(camera.cameraMatrix, camera.distCoeffs, size, 1.0, size, nullptr, false);
        cv::initUndistortRectifyMap(camera.cameraMatrix, camera.distCoeffs, cv::Mat(), newK, size, CV_16SC2, map1,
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
    : crashListener_([](const char* caption, const char* text) { KstPlatform::ShowMessageDialog(caption, text); }),
      runtime_(deps.runtime ? std::move(deps.runtime) : CreateAbsentRuntime()),
      capture_(std::move(deps.makeCatalog), std::move(deps.stereoSdk), [this] { return runtime_->GetTimeInSeconds(); }),
      headset_(std::move(deps.headset)),
      fileChooser_(deps.fileChooser ? std::move(deps.fileChooser) : KstPlatform::CreateDesktopFileChooser()),
      intrinsic_(std::move(deps.boardSearch)),
      tracking_(runtime_.get(), headset_.get()),
      rendererFactories_(deps.rendererFactories ? deps.rendererFactories : &Render::GL::GetRendererFactory()),
      createViewRenderer_(deps.createViewRenderer ? std::move(deps.createViewRenderer) : &CreateDeviceViewRenderer),
      installCrashHandler_(deps.installCrashHandler),
      view_(data_, engines_),
      panels_(data_, ui_, *this, capture_, engines_, headset_.get()) {
    ConfigureCrashHandler(installCrashHandler_);
}

void CameraTool::ConfigureCrashHandler(bool install) {
    crashHandler_.SetListener(&crashListener_, 0);
    crashHandler_.SetReportLocation("Kestra", "CameraCalibraton", "Exception Report (%s).txt",
                                    "Exception Minidump (%s).mdmp");
    crashHandler_.SetProcessListHidden(true);
    if (install) {
        crashHandler_.Install(true);
    }
}

CameraTool::~CameraTool() {
    cameraOpening_.Abandon();
    capture_.CloseAll();
    panelLibrary_.Shutdown();
    leftScene_.Clear();
    rightScene_.Clear();
    ReleaseRendering();
    runtime_->Shutdown();
    if (data_.options.tarsaMode && headset_ && headsetConnected_) {
        headset_->Disconnect();
    }
    // The camera texture belongs to the device, which the platform may still hold.
    renderer_.reset();
    if (installCrashHandler_) {
        crashHandler_.Install(false);
    }
}

int32_t CameraTool::OnStartup(int count, const char** args) {
    argc_ = count;
    argv_ = args;
    pthread_setname_np(pthread_self(), "CameraToolMain");
    // OpenCV's per-frame work here (the undistorted view's remap) is split over
    // every core.
    cv::setNumThreads(cv::getNumberOfCPUs());

    data_.options = ParseToolOptions(argc_, argv_);
    platform->SetTraceFunction([this](const char* text) { runtime_->TraceMessage(1, text); });
    const ToolOptions& options = data_.options;
    if (options.tarsaMode) {
        DebugPrint("Tarsa mode activated. IpAddr %s, Port %d", options.tarsaAddress.c_str(), options.tarsaPort);
    }
    runtime_->TraceMessage(1, options.tarsaMode ? "Kestra Camera Calibration Tool (Tarsa Mode) OnStartup"
                                                : "Kestra Camera Calibration Tool OnStartup");
    if (options.tarsaMode) {
        headsetConnected_ = headset_ && headset_->Connect(options.tarsaAddress, options.tarsaPort, *this);
        if (!headsetConnected_) {
            ReportError("Unable to connect to Tarsa calibration service.");
            return 1;
        }
    } else if (runtime_->Initialize(kInitFlags, 0, &RuntimeLog, 0, 0) != 0) {
        ReportError("kst_Initialize failure.");
        return 1;
    }

    capture_.SetCommandLine(std::vector<std::string>(argv_, argv_ + argc_));
    capture_.SetTarsaMode(options.tarsaMode);
    capture_.ListCameras();
    return InitRendering();
}

int32_t CameraTool::InitRendering() {
    RuntimeSession& session = data_.runtime;
    const bool tarsa = data_.options.tarsaMode;
    if (!tarsa) {
        if (runtime_->Create(&session.session, &session.adapter) != 0) {
            ReportError("Unable to create HMD.");
            return 1;
        }
        session.hmdProductName = runtime_->GetHmdProductName(session.session);
    }

    ViewState& v = data_.view;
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
        renderDevice_ = platform
                            ->CreateRenderDevice(session.session, rendererFactories_, "d3d11", params,
                                                 static_cast<const uint64_t*>(session.adapter))
                            .Get();
    } catch (const Render::GL::DeviceCreationError& e) {
        DebugPrint("CameraTool: %s", e.what());
        renderDevice_ = nullptr;
    }
    renderer_ = createViewRenderer_(renderDevice_);
    if (!renderer_) {
        // Without a device there is nothing to draw on.
        ReportError("Unable to initialize rendering");
        ReleaseRendering();
        return 1;
    }
    view_.SetPlatform(platform);
    view_.SetRenderer(renderer_.get());
    ConfigureDevice();
    const double warmBegin = SteadySeconds();
    renderer_->WarmUp();
    DebugPrint("CameraTool: the camera image's shader is ready (%.0f ms).", (SteadySeconds() - warmBegin) * 1e3);

    if (!tarsa) {
        runtime_->ConfigureTracking(session.session, kTrackingCapsSupported, 0);
        runtime_->SetTrackingOriginType(session.session, session.trackingOriginType);
    }
    LoadScenes();

    auto* gl = dynamic_cast<Render::GL::RenderDevice*>(renderDevice_);
    if (gl == nullptr || !panelLibrary_.InitForWindow(gl->GetWindow(), gl->GetContext())) {
        panelLibrary_.InitHeadless(v.windowWidth, v.windowHeight);
    }
    panelLibrary_.SetFontScale(v.dpiScale);
    return 0;
}

void CameraTool::ConfigureDevice() {
    if (renderDevice_ == nullptr) {
        return;
    }
    // The overlay models are tinted; in Tarsa mode they keep their own colours.
    renderDevice_->SetGlobalTint(data_.options.tarsaMode ? Vector4f{1.0f, 1.0f, 1.0f, 0.75f}
                                                         : Vector4f{2.0f, 0.0f, 2.0f, 0.75f});
    renderDevice_->SetDepthTest(true, true, Render::Compare_Less);
    renderDevice_->SetCulling(Render::Cull_Back);
    renderDevice_->BindRenderTarget(nullptr, nullptr, nullptr, 0);
}

void CameraTool::LoadScenes() {
    if (renderDevice_ == nullptr) {
        Render::FindSceneFile(platform->GetExecutableDirectory(), &data_.sceneFilePath);
    } else {
        data_.sceneFilePath = Render::LoadSceneAssets(platform->GetExecutableDirectory(), data_.options.tarsaMode,
                                                      renderDevice_, &leftScene_, &rightScene_);
    }
    if (data_.sceneFilePath.empty()) {
        DebugPrint("CameraTool: the asset folder was not found; looking for the models in the working directory.");
    }
}

void CameraTool::ReleaseRendering() {
    RuntimeSession& session = data_.runtime;
    if (session.session == nullptr) {
        return;
    }
    if (renderer_) {
        renderer_->ReleaseCameraTexture();
    }
    leftScene_.Clear();
    rightScene_.Clear();
    renderer_.reset();
    view_.SetRenderer(nullptr);
    if (platform != nullptr) {
        platform->ReleaseRenderDevice();
    }
    renderDevice_ = nullptr;
    runtime_->Destroy(session.session);
    session.session = nullptr;
}

StepReports CameraTool::RunModeStep() {
    // Every mode works on the newest frame; Start and Chroma Key only read it.
    // While a camera opens, the camera source is busy on the opening thread.
    const bool captureFree = !cameraOpening_.Running();
    const bool fresh = captureFree && capture_.ReadFrame();
    FrameFlow& flow = data_.camera.flow;
    // While a camera opens, the readout keeps the last counts.
    const uint64_t arrived = captureFree ? capture_.FramesArrived() : flow.framesArrived;
    const uint64_t dropped = captureFree ? capture_.FramesDropped() : flow.framesDropped;
    flow.Update(MonotonicSeconds(), arrived, dropped, fresh);
    StepReports reports;
    switch (data_.mode) {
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
    if (!data_.options.tarsaMode && data_.runtime.session != nullptr &&
        runtime_->QuitRequested(data_.runtime.session)) {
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
    const CameraFrame* frame = NewFrame();
    if (frame == nullptr) {
        return {};
    }
    Calibration::IntrinsicsFrameContext context;
    context.deviceSetUp = capture_.WebcamReady();
    context.buttons = tracking_.ReadButtons(data_.options.tarsaMode, data_.runtime.session);
    // Stillness is judged on the tool's own steady clock: the runtime's
    // clock is not there in every mode.
    context.frameTime = SteadySeconds();
    context.mirroredDisplay = data_.camera.flipImage;
    return intrinsic_.IntrinsicsStep(frame->pixels, context, &camera_);
}

// Passes without a new camera frame still check the tracked devices and the
// runtime's quit request, so that their messages stay on screen (also when
// the camera stalls) and a quit is not held back. Points are only taken on
// passes with a frame; a button clicked in between is kept for that pass.
Calibration::ExtrinsicsStepReport CameraTool::ExtrinsicsStep() {
    Calibration::ExtrinsicsFrameContext context = tracking_.Read(data_.options.tarsaMode, data_.runtime.session, true);
    const CameraFrame* frame = NewFrame();
    if (frame == nullptr) {
        tracking_.LatchClicks(context.buttons);
        Calibration::ExtrinsicsStepReport between;
        between.status = extrinsic_.CheckTrackedDevices(context);
        return between;
    }
    tracking_.ApplyLatchedClicks(&context.buttons);
    const Calibration::ExtrinsicsStepReport report = extrinsic_.ExtrinsicsStep(frame->pixels, context, &camera_);
    if (report.headsetEventsConsumed) {
        tracking_.ConsumeHeadsetEvents();
    }
    return report;
}

Calibration::TrackedDevicesStatus CameraTool::ManualExtrinsicsStep() {
    Calibration::ExtrinsicsFrameContext context = tracking_.Read(data_.options.tarsaMode, data_.runtime.session, false);
    tracking_.ApplyLatchedClicks(&context.buttons);
    const double now = runtime_->GetTimeInSeconds();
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
    if (data_.options.tarsaMode) {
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
    if (const CameraFrame* frame = NewFrame()) {
        latency_.AddFrame(capture_.FrameTime(), frame->pixels);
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
    FrameFlow& flow = data_.camera.flow;
    flow.latencyMeasured = true;
    flow.measuredLatencyMs = static_cast<float>(result.latencyMs);
    flow.measuredUncertaintyMs = static_cast<float>(result.uncertaintyMs);
}

void CameraTool::OnIdle() {
    const double passBegin = SteadySeconds();
    cameraOpening_.Finish(false);
    if (data_.options.tarsaMode && headset_) {
        headset_->Poll();
    }
    panelLibrary_.SetHeadlessDisplaySize(data_.view.windowWidth, data_.view.windowHeight);
    panelLibrary_.NewFrame();
    panels_.BuildPanel();
    ShowHeadsetLinkState();
    ShowStepStatus(RunModeStep());
    if (renderer_) {
        // The camera image is drawn opaque over its whole area: clearing there is wasted.
        const Rect2i nothing{0, 0, 0, 0};
        renderer_->BeginFrame(renderer_->HasCameraTexture() ? data_.view.imageArea : nothing, DrawsOverlays());
    }
    const CameraFrame* frame = NewFrame();
    view_.UploadAndDrawFrame(frame, frame != nullptr ? capture_.FrameTime() : 0.0);
    DrawOverlays();
    ImGui::Render();
    if (renderer_) {
        renderer_->RenderPanel(ImGui::GetDrawData());
        renderer_->Present();
    }
    PassRate::Window window;
    if (passRate_.AddPass(passBegin, SteadySeconds(), &window)) {
        DebugPrint("CameraTool: %.1f passes/s, longest pass %.1f ms.", window.passesPerSecond,
                   window.longestPassSeconds * 1e3);
    }
    widgetMap_.Publish(ui_, data_, engines_, view_.ImageSize());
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
    return panelLibrary_.ProcessEvent(static_cast<const SDL_Event*>(event));
}

void CameraTool::OnResize(int32_t width, int32_t height) {
    data_.view.windowWidth = width;
    data_.view.windowHeight = height;
    view_.ApplyLayout();
}

bool CameraTool::EnterIntrinsics() {
    if (!intrinsic_.EnterIntrinsics(data_.sceneFilePath, capture_.SelectedCamera(), camera_)) {
        return false;
    }
    return ChangeMode(kModeIntrinsics);
}

bool CameraTool::EnterExtrinsics() {
    if (!extrinsic_.EnterExtrinsics(camera_, data_.options.tarsaMode, tracking_.Headset())) {
        return false;
    }
    return ChangeMode(kModeExtrinsics);
}

void CameraTool::ShowStepStatus(const StepReports& reports) {
    panels_.ShowStepReports(reports);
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
    input.tarsaMode = data_.options.tarsaMode;
    input.connectedControllers = extrinsic_.connectedControllers;
    input.delayedAttachedPose = history_.delayedAttachedPose;
    input.delayedLeftHandPose = history_.delayedLeftHandPose;
    input.delayedRightHandPose = history_.delayedRightHandPose;
    input.rawPoseAtStart = extrinsic_.Placement().rawPoseAtStart;
    input.headset = tracking_.Headset();
    return Calibration::UpdateManualView(extrinsic_.Placement().cameraPose, input);
}

bool CameraTool::DrawsOverlays() const {
    if (data_.mode == kModeManualExtrinsics) {
        return true;
    }
    // Tarsa mode places a virtual controller at each alignment point.
    return data_.options.tarsaMode && data_.panel.panelPage == kPageExtrinsicSampling &&
           extrinsic_.SampleIndex() < kExtrinsicSampleCount;
}

void CameraTool::DrawOverlays() {
    if (renderDevice_ == nullptr) {
        return;
    }
    const Rect2i& area = data_.view.imageArea;
    const Render::Recti viewport{area.x, area.y, area.width, area.height};
    if (data_.mode == kModeManualExtrinsics) {
        const Calibration::ManualView manual = ManualOverlay();
        renderDevice_->SetViewportRect(viewport);
        renderDevice_->SetProjection(data_.view.projection);
        data_.view.view = manual.view;
        data_.view.rightOverlayDrawn = manual.right.draw;
        data_.view.rightOverlayInCamera = Transform(Inverse(manual.cameraInTracking), manual.right.pose.position);
        data_.view.rightOverlayFrameArrival = data_.camera.frameArrival;
        renderDevice_->SetCulling(Render::Cull_None);
        const Calibration::ControllerOverlay* overlays[2] = {&manual.left, &manual.right};
        Render::Scene* scenes[2] = {&leftScene_, &rightScene_};
        for (int i = 0; i < 2; ++i) {
            const Calibration::ControllerOverlay& overlay = *overlays[i];
            if (!overlay.draw) {
                continue;
            }
            if (overlay.setAmbient) {
                scenes[i]->SetAmbient(AmbientOf(overlay.ambient));
            }
            scenes[i]->Render(renderDevice_, data_.view.view * Placement(overlay.pose, overlay.mirrorModel));
            if (data_.options.tarsaMode) {
                scenes[i]->SetAmbient(kDefaultAmbient);
            }
        }
        return;
    }
    if (!DrawsOverlays()) {
        return;
    }
    const Calibration::TarsaTargetPlacement placement = extrinsic_.PlaceTarsaTarget(
        camera_, headset_ != nullptr && headset_->RightControllerTracked(), data_.camera.flipImage);
    view_.RebuildProjection();
    data_.view.view = placement.view;
    renderDevice_->SetViewportRect(viewport);
    renderDevice_->SetProjection(data_.view.projection);
    renderDevice_->SetCulling(Render::Cull_Front);
    renderDevice_->SetBlendMode(Render::Blend_Alpha);
    rightScene_.SetAmbient(AmbientOf(placement.ambient));
    rightScene_.Render(renderDevice_, data_.view.view * Placement(placement.modelPose, placement.mirrorModel));
    rightScene_.SetAmbient(kDefaultAmbient);
    renderDevice_->SetBlendMode(Render::Blend_None);
    renderDevice_->SetCulling(Render::Cull_None);
}

bool CameraTool::ChangeMode(CameraMode newMode) {
    DebugPrint("Mode Change: %s -> %s", ModeName(data_.mode), ModeName(newMode));
    data_.mode = newMode;
    return true;
}

void CameraTool::ReportError(const std::string& text) {
    if (data_.options.tarsaMode) {
        KstPlatform::ShowMessageDialog("CameraTool [TarsaMode]", text);
        DebugPrint("CameraTool [TarsaMode]: %s", text.c_str());
        return;
    }
    int32_t code = 0;
    std::string errorText;
    runtime_->GetLastErrorInfo(&code, &errorText);
    const std::string message = text + " " + std::to_string(code) + " -- " + errorText;
    KstPlatform::ShowMessageDialog("CameraTool", message);
    DebugPrint("CameraTool: %s", message.c_str());
}

void CameraTool::ShowHeadsetLinkState() {
    if (!data_.options.tarsaMode || !headset_) {
        return;
    }
    const HeadsetLinkState state = headset_->State();
    ImGui::Begin("Settings Window");
    if (state == HeadsetLinkState::kConnected) {
        ui_.Text(HeadsetLinkStateText(state));
    } else {
        ui_.TextColored(PanelUi::kRed, HeadsetLinkStateText(state));
    }
    ImGui::End();
}

void CameraTool::ShowStatusLine(const std::string& text) {
    ImGui::Begin("Settings Window");
    ui_.TextColored(PanelUi::kRed, text.c_str());
    ImGui::End();
}

void CameraTool::OpenCamera(bool fromProfile, std::function<void(bool opened)> whenDone) {
    auto finish = [this, whenDone](bool opened) {
        if (opened) {
            const int32_t width = capture_.ImageWidth();
            const int32_t height = capture_.ImageHeight();
            camera_.imageWidth = width;
            camera_.imageHeight = height;
            // Intrinsics that come with the camera count as a finished calibration.
            CameraModel known;
            if (capture_.KnownCamera(&known)) {
                SetKnownCamera(width, height, known.cameraMatrix, known.distCoeffs);
            }
            view_.SetImageSize({width, height});
            view_.FitWindowToImage();
            view_.AdoptPictureMemory(cameraOpening_.TakePictureBlock());
        }
        if (whenDone) {
            whenDone(opened);
        }
    };
    if (!cameraOpening_.Start(capture_, fromProfile, finish)) {
        finish(false);
    }
}

CameraProfile CameraTool::CurrentProfile() const {
    CameraProfile profile;
    profile.cameraId = capture_.SelectedCamera();
    profile.cameraName = capture_.CameraName();
    profile.camera = camera_;
    profile.camera.imageWidth = capture_.ImageWidth();
    profile.camera.imageHeight = capture_.ImageHeight();
    profile.cameraPose = extrinsic_.Placement().cameraPose;
    profile.attachedDevice = data_.panel.deviceChoice;
    profile.camDelayMs = history_.LatencyMs();
    profile.chromaKey = chroma_.Settings();
    if (data_.options.tarsaMode && headset_) {
        profile.rawPose = headset_->LatestRawPose();
    }
    SetIntrinsicQuality(intrinsic_.Quality(), &profile);
    if (const Calibration::PoseQuality* q = &extrinsic_.Quality(); q->valid) {
        profile.hasPoseQuality = true;
        profile.positionMm95 = q->positionMm;
        profile.orientationDeg95 = q->orientationDeg;
    }
    return profile;
}

bool CameraTool::SaveCameraProfile(const std::string& path) {
    const CameraProfile profile = CurrentProfile();
    std::string error;
    if (!WriteCameraProfile(path, profile, data_.options.tarsaMode, &error)) {
        DebugPrint("CameraTool: profile %s not saved: %s", path.c_str(), error.c_str());
        ShowStatusLine(kCouldNotOpenProfile);
        data_.panel.fileSaveError = path.empty() ? "No file was chosen." : path + " could not be written: " + error;
        return false;
    }
    data_.panel.fileSaveError.clear();
    return true;
}

bool CameraTool::LoadCameraProfile(const std::string& path) {
    CameraProfile profile;
    std::string error;
    if (!ReadCameraProfile(path, data_.options.tarsaMode, &profile, &error) || !LensCanBeUndistorted(profile)) {
        DebugPrint("CameraTool: profile %s refused: %s", path.c_str(), error.c_str());
        ShowStatusLine(kCouldNotOpenProfile);
        return false;
    }
    if (!capture_.FindProfileCamera(profile.cameraName, profile.cameraId)) {
        return false;
    }
    ApplyProfile(profile);
    return true;
}

void CameraTool::ApplyProfile(const CameraProfile& profile) {
    capture_.SetWantedSize(profile.camera.imageWidth, profile.camera.imageHeight);
    SetKnownCamera(profile.camera.imageWidth, profile.camera.imageHeight, profile.camera.cameraMatrix,
                   profile.camera.distCoeffs);
    data_.panel.deviceChoice = profile.attachedDevice;
    history_.SetLatency(profile.camDelayMs);
    chroma_.SetSettings(profile.chromaKey);
    int32_t attachedDeviceType = kAttachedNone;
    if (AttachedDeviceForChoice(data_.panel.deviceChoice, &attachedDeviceType)) {
        extrinsic_.SetAttachedDevice(attachedDeviceType);
    }
    extrinsic_.SetCameraPose(profile.cameraPose);
    view_.RebuildProjection();
    if (data_.options.tarsaMode && profile.hasRawPose) {
        extrinsic_.SetRawPoseAtStart(profile.rawPose);
    }
}

bool CameraTool::ExportCalibration(Export::ExportFormat format, std::string* out_message) {
    Export::ExportInput input;
    input.profile = CurrentProfile();
    input.nearClip = data_.view.nearClip;
    input.farClip = data_.view.farClip;
    for (const Calibration::AlignmentPointQuality& point : extrinsic_.Quality().points) {
        input.poseStepErrors.push_back({point.reprojectionPixels, point.residualMm, point.outlier});
    }
    if (intrinsic_.Quality().valid) {
        input.verdict = Calibration::QualityVerdict(intrinsic_.Quality());
    }
    if (input.profile.attachedDevice == Export::kStaticCameraChoice) {
        input.hasTrackingPose = true;
        input.trackingPose = input.profile.cameraPose;
    }
    const Export::ExportFormatInfo& info = Export::FormatInfo(format);
    const std::string suggested = format == Export::ExportFormat::kExternalCameraCfg
                                      ? "externalcamera.cfg"
                                      : std::string("camera") + info.extension;
    // A format that cannot say this result is refused before the chooser opens.
    std::string text;
    if (!Export::ExportText(format, input, &text, out_message)) {
        return false;
    }
    const std::string path = fileChooser_->ChooseExportFile(suggested);
    if (path.empty()) {
        *out_message = "No file was chosen.";
        return false;
    }
    if (!ReplaceFileAtomically(path, text, out_message)) {
        *out_message = path + " could not be written: " + *out_message;
        return false;
    }
    *out_message = std::string("Exported ") + info.label + " to " + path + ".";
    return true;
}

bool CameraTool::SaveCameraToRuntime() {
    CameraHandoffInputs inputs;
    inputs.cameraName = capture_.CameraName();
    inputs.camera = camera_;
    inputs.nearClip = data_.view.nearClip;
    inputs.farClip = data_.view.farClip;
    inputs.cameraPose = extrinsic_.Placement().cameraPose;
    inputs.attachedDeviceType = extrinsic_.Placement().attachedDeviceType;
    inputs.cameraLatencyMs = history_.LatencyMs();
    std::string error;
    if (!KST::SaveCameraToRuntime(*runtime_, data_.runtime.session, inputs, &data_.externalCamera, &error)) {
        ShowStatusLine(error);
        return false;
    }
    return true;
}

}  // namespace KST
