/*
 * Runs the calibration tool's application object: the constructor fills each missing dependency
 * with a default, OnStartup parses options, loads preferences, chooses and starts tracking, lists
 * cameras and builds the window, device and panel library, and each OnIdle pass collects worker
 * results, polls tracking, runs the current stage's step, builds the panel, draws the camera image
 * and overlays and presents. Tracking must be chosen before rendering, because InitRendering and
 * ReportError read data_.tracking. Profile saving, loading, export and the runtime handoff turn
 * the engines' state into a CameraProfile and back. The destructor tears down in an order where
 * the camera opening, capture and rendering end before the runtime shuts down.
 */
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
#include "profile/camera_profile.h"
#include "render/gl/gl_device.h"
#include "render/scene_assets.h"
#include "tool/device_view_renderer.h"
#include "tool/null_backends.h"
#include "tool/runtime_handoff.h"
#include "tool/tracking_backends.h"
#include "tool/user_settings.h"
#include "tracking/openxr_backend.h"

namespace KST {

namespace {

// Shown for both save and load failures; the precise reason goes to a separate panel field.
constexpr const char* kCouldNotOpenProfile = "Could not open the camera file.";
// Passed unchanged to runtime_->Initialize when the kst_ runtime is the backend.
constexpr uint32_t kInitFlags = 0x10;
constexpr uint32_t kTrackingCapsSupported = 0x50;

// Runtime log messages are printed as text, never used as a format.
void RuntimeLog(uintptr_t, int32_t, const char* message) { DebugPrint("%s", message != nullptr ? message : ""); }

// A profile whose lens OpenCV cannot undistort is refused. The tables are
// built for a small picture only: this runs on the tool's thread, and its cost
// must not grow with the image size the file gives.
bool LensCanBeUndistorted(const CameraProfile& profile, std::string* out_error) {
    try {
        cv::Mat map1;
        cv::Mat map2;
        const CameraModel& camera = profile.camera;
        const cv::Size size(camera.imageWidth, camera.imageHeight);
        // Each side is capped at 64, so a 1920x1080 profile is probed with 64x64 maps and a 40x30
        // one with 40x30 maps.
        const cv::Size probe(std::min(size.width, 64), std::min(size.height, 64));
        // Alpha 1.0 keeps every source pixel; the matrix is computed for the full size but for the
        // probe's smaller output size.
        const cv::Mat newK =
            cv::getOptimalNewCameraMatrix(camera.cameraMatrix, camera.distCoeffs, size, 1.0, probe, nullptr, false);
        // The maps are thrown away: only whether OpenCV throws for these coefficients matters.
        // Only cv::Exception is caught, so any other exception leaves this function.
        cv::initUndistortRectifyMap(camera.cameraMatrix, camera.distCoeffs, cv::Mat(), newK, probe, CV_16SC2, map1,
                                    map2);
        return true;
    } catch (const cv::Exception& e) {
        *out_error = std::string("the lens cannot be undistorted: ") + e.err;
        return false;
    }
}

// Seconds on the steady clock, whose epoch is unspecified, so only differences count: the warm-up
// time and each pass's duration.
double SteadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// Maps the panel's device choice to the extrinsics' attachment code, e.g. choice 2 gives
// kAttachedRightController and 3 gives kAttachedNone.
bool AttachedDeviceForChoice(int32_t deviceChoice, int32_t* out_attachedDeviceType) {
    static constexpr int32_t kCodes[4] = {kAttachedTrackedObject, kAttachedLeftController, kAttachedRightController,
                                          kAttachedNone};
    // Out-of-range choices return false and leave the output untouched, so callers preset it.
    if (deviceChoice < 0 || deviceChoice > 3) {
        return false;
    }
    *out_attachedDeviceType = kCodes[deviceChoice];
    return true;
}

// Members are built in their header order, not this list's, so data_ and runtime_ exist before
// tracking_ reads *runtime_ and data_.runtime. Each empty dependency gets its default: an absent
// runtime, the desktop file chooser, a probe answering {true, false}, the OpenXR backend factory,
// the GL renderer factories and the device view renderer.
CameraTool::CameraTool(ToolDependencies deps)
    : crashListener_([](const char* caption, const char* text) { KstPlatform::ShowMessageDialog(caption, text); }),
      runtime_(deps.runtime ? std::move(deps.runtime) : CreateAbsentRuntime()),
      capture_(std::move(deps.makeCatalog), std::move(deps.stereoSdk), [this] { return tracking_.Now(); }),
      headset_(std::move(deps.headset)),
      fileChooser_(deps.fileChooser ? std::move(deps.fileChooser) : KstPlatform::CreateDesktopFileChooser()),
      probeTracking_(deps.probeTracking ? std::move(deps.probeTracking)
                                        : [] { return Tracking::Availability{true, false}; }),
      createOpenXrTracking_(deps.createOpenXrTracking ? std::move(deps.createOpenXrTracking)
                                                      : &Tracking::CreateOpenXrBackend),
      intrinsic_(std::move(deps.boardSearch), Calibration::SolvePlace::kWorker),
      tracking_(CreateKstTracking(*runtime_, data_.runtime)),
      rendererFactories_(deps.rendererFactories ? deps.rendererFactories : &Render::GL::GetRendererFactory()),
      createViewRenderer_(deps.createViewRenderer ? std::move(deps.createViewRenderer) : &CreateDeviceViewRenderer),
      installCrashHandler_(deps.installCrashHandler),
      view_(data_, engines_),
      panels_(data_, ui_, *this, capture_, engines_, stages_) {
    // The view asks whichever stage is current when it draws, so changing stage needs no new
    // registration.
    view_.SetPictureMaker([this](const CameraFrame& frame, cv::Mat* out, cv::Size shown) {
        return stages_.Current().Picture(frame, out, shown);
    });
    // Runs last, so the listener, which shows a dialog, is a built member when the handler is
    // configured.
    ConfigureCrashHandler(installCrashHandler_);
}

void CameraTool::ConfigureCrashHandler(bool install) {
    // The listener and report location are set even in tests that do not install the handler.
    crashHandler_.SetListener(&crashListener_, 0);
    crashHandler_.SetReportLocation("Kestra", "CameraCalibraton", "Exception Report (%s).txt",
                                    "Exception Minidump (%s).mdmp");
    crashHandler_.SetProcessListHidden(true);
    if (install) {
        crashHandler_.Install(true);
    }
}

// The opening is abandoned first because it uses the capture; the rendering is released while the
// runtime still lives, since ReleaseRendering destroys the session through it, and only then does
// the runtime shut down.
CameraTool::~CameraTool() {
    cameraOpening_.Abandon();
    capture_.CloseAll();
    panelLibrary_.Shutdown();
    leftScene_.Clear();
    rightScene_.Clear();
    ReleaseRendering();
    runtime_->Shutdown();
    // Disconnect is only called for a connection StartTracking actually made.
    if (headset_ && headsetConnected_) {
        headset_->Disconnect();
    }
    // The camera texture belongs to the device, which the platform may still hold.
    renderer_.reset();
    // Uninstalls only what the constructor installed.
    if (installCrashHandler_) {
        crashHandler_.Install(false);
    }
}

// A nonzero return stops the application; args are kept because the capture later receives them as
// its command line.
int32_t CameraTool::OnStartup(int count, const char** args) {
    argc_ = count;
    argv_ = args;
    pthread_setname_np(pthread_self(), "CameraToolMain");
    // OpenCV's per-frame work here (the undistorted view's remap) is split over
    // every core.
    cv::setNumThreads(cv::getNumberOfCPUs());

    // Options come first: StartTracking and the capture read them.
    data_.options = ParseToolOptions(argc_, argv_);
    LoadUserSettings();
    // Platform trace text goes to the runtime at level 1.
    platform->SetTraceFunction([this](const char* text) { runtime_->TraceMessage(1, text); });
    // Tracking is chosen before the capture and rendering because both read data_.tracking, e.g.
    // the ideal-lens choice and the window title.
    if (!StartTracking()) {
        return 1;
    }
    capture_.SetCommandLine(std::vector<std::string>(argv_, argv_ + argc_));
    // The standalone headset calibrates the field of view itself, from an ideal lens.
    capture_.SetIdealLensOnOpen(data_.tracking.headsetRelative);
    // Only enumerates the devices; a camera opens later through OpenCamera.
    capture_.ListCameras();
    return InitRendering();
}

// On a read failure the preferences stay default-constructed, and their mirror flag is still
// copied, with the problem kept for the panel.
void CameraTool::LoadUserSettings() {
    ViewPreferences preferences;
    std::string error;
    if (!LoadViewPreferences(UserSettingsFolder(), &preferences, &error)) {
        DebugPrint("CameraTool: the view preferences are not used: %s", error.c_str());
        data_.panel.userSettingsProblem = "Your settings could not be read (" + error + "); the defaults are used.";
    }
    data_.camera.flipImage = preferences.mirrorPicture;
}

bool CameraTool::StartTracking() {
    const ToolOptions& options = data_.options;
    // An error found while parsing the tracking options wins over any backend choice.
    if (!options.trackingError.empty()) {
        KstPlatform::ShowMessageDialog("CameraTool", options.trackingError);
        return false;
    }
    // The probe runs only for automatic choice without an asked headset link; otherwise
    // DecideBackend gets an empty Availability.
    const bool probe = options.tracking == Tracking::TrackingChoice::kAuto && !options.headsetLinkAsked;
    const Tracking::BackendDecision decision = Tracking::DecideBackend(
        options.tracking, options.headsetLinkAsked, probe ? probeTracking_() : Tracking::Availability{});
    if (!decision.ok) {
        KstPlatform::ShowMessageDialog("CameraTool", decision.error);
        DebugPrint("CameraTool: %s", decision.error.c_str());
        return false;
    }
    switch (decision.kind) {
        case Tracking::BackendKind::kHeadsetLink:
            DebugPrint("Tarsa mode activated. IpAddr %s, Port %d", options.tarsaAddress.c_str(), options.tarsaPort);
            // Without a headset backend tracking_ keeps its runtime reader, and the connect step
            // below then fails.
            if (headset_) {
                tracking_.Use(CreateHeadsetLinkTracking(*headset_));
            }
            break;
        case Tracking::BackendKind::kOpenXr:
            DebugPrint("CameraTool: tracking from OpenXR.");
            tracking_.Use(createOpenXrTracking_());
            break;
        // The constructor already gave tracking_ the kst_ runtime reader.
        case Tracking::BackendKind::kKstRuntime:
            break;
    }
    // Fixed from here on: what the engines, the capture and the panels ask of the tracking.
    data_.tracking = tracking_.Traits();
    // The extrinsic calibration learns once whether poses are relative to the headset.
    extrinsic_.SetHeadsetRelative(data_.tracking.headsetRelative);
    runtime_->TraceMessage(1, data_.tracking.headsetRelative ? "Kestra Camera Calibration Tool (Tarsa Mode) OnStartup"
                                                             : "Kestra Camera Calibration Tool OnStartup");
    // Connecting comes after data_.tracking is set, so ReportError picks the Tarsa caption or, for
    // the runtime, appends its error code.
    if (decision.kind == Tracking::BackendKind::kHeadsetLink) {
        headsetConnected_ = headset_ && headset_->Connect(options.tarsaAddress, options.tarsaPort, *this);
        if (!headsetConnected_) {
            ReportError("Unable to connect to Tarsa calibration service.");
            return false;
        }
    } else if (decision.kind == Tracking::BackendKind::kKstRuntime &&
               runtime_->Initialize(kInitFlags, 0, &RuntimeLog, 0, 0) != 0) {
        ReportError("kst_Initialize failure.");
        return false;
    }
    return true;
}

int32_t CameraTool::InitRendering() {
    RuntimeSession& session = data_.runtime;
    const Tracking::BackendKind kind = data_.tracking.kind;
    // Only the kst_ runtime creates an HMD session; with other backends session.session stays
    // null.
    if (kind == Tracking::BackendKind::kKstRuntime) {
        if (runtime_->Create(&session.session, &session.adapter) != 0) {
            ReportError("Unable to create HMD.");
            return 1;
        }
        session.hmdProductName = runtime_->GetHmdProductName(session.session);
    }

    ViewState& v = data_.view;
    float dpiX = kUnknownDpi;
    float dpiY = kUnknownDpi;
    // A failed query may have written one value, so both are reset.
    if (!platform->GetDisplayDpi(&dpiX, &dpiY)) {
        dpiX = dpiY = kUnknownDpi;
    }
    v.dpiScale = DpiScale(dpiX, dpiY);
    const Size2i scaled = ScaleSize({640, 360}, v.dpiScale);
    // Window, panel and wanted panel width start equal, and the start height is also the minimum
    // height.
    v.windowWidth = v.panelWidth = v.panelWidthWanted = scaled.width;
    v.windowHeight = v.panelHeight = v.minimumWindowHeight = scaled.height;

    // On failure ReleaseRendering destroys the session created above.
    SDL_Window* window = platform->CreateAppWindow(v.windowWidth, v.windowHeight);
    if (window == nullptr) {
        ReportError("Unable to initialize rendering");
        ReleaseRendering();
        return 1;
    }
    if (kind == Tracking::BackendKind::kHeadsetLink) {
        platform->SetTitle("Kestra Camera Calibration Tool D3D11 : Tarsa Mode");
    } else if (kind == Tracking::BackendKind::kOpenXr) {
        platform->SetTitle("Kestra Camera Calibration Tool D3D11 : OpenXR");
    } else {
        // An empty product name is shown as a placeholder in the title.
        const std::string product =
            session.hmdProductName.empty() ? std::string("<unknown device>") : session.hmdProductName;
        platform->SetTitle("Kestra Camera Calibration Tool D3D11 : " + product);
    }

    Render::RendererParams params;
    params.width = v.windowWidth;
    params.height = v.windowHeight;
    params.extraInt0 = 2;
    params.srgbBackBuffer = false;
    // Only DeviceCreationError is caught; then renderDevice_ is null and createViewRenderer_
    // decides whether the tool can draw without a device.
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
    // The view gets the platform and renderer before the device is configured and warmed up.
    view_.SetPlatform(platform);
    view_.SetRenderer(renderer_.get());
    ConfigureDevice();
    // The warm-up is timed on the steady clock and logged in milliseconds.
    const double warmBegin = SteadySeconds();
    renderer_->WarmUp();
    DebugPrint("CameraTool: the camera image's shader is ready (%.0f ms).", (SteadySeconds() - warmBegin) * 1e3);

    // Tracking capabilities and origin go to the runtime only when it is the backend.
    if (kind == Tracking::BackendKind::kKstRuntime) {
        runtime_->ConfigureTracking(session.session, kTrackingCapsSupported, 0);
        runtime_->SetTrackingOriginType(session.session, session.trackingOriginType);
    }
    // Scenes load after ConfigureDevice because their models are put onto the device.
    LoadScenes();

    // The panel library uses the GL window and context only for a GL device whose init succeeds;
    // otherwise it runs headless at the window size.
    auto* gl = dynamic_cast<Render::GL::RenderDevice*>(renderDevice_);
    if (gl == nullptr || !panelLibrary_.InitForWindow(gl->GetWindow(), gl->GetContext())) {
        panelLibrary_.InitHeadless(v.windowWidth, v.windowHeight);
    }
    panelLibrary_.SetFontScale(v.dpiScale);
    return 0;
}

// Does nothing without a device; the tint applies to the overlay models the scenes draw.
void CameraTool::ConfigureDevice() {
    if (renderDevice_ == nullptr) {
        return;
    }
    // The overlay models are tinted; in Tarsa mode they keep their own colours.
    renderDevice_->SetGlobalTint(data_.tracking.headsetRelative ? Vector4f{1.0f, 1.0f, 1.0f, 0.75f}
                                                                : Vector4f{2.0f, 0.0f, 2.0f, 0.75f});
    renderDevice_->SetDepthTest(true, true, Render::Compare_Less);
    renderDevice_->SetCulling(Render::Cull_Back);
    renderDevice_->BindRenderTarget(nullptr, nullptr, nullptr, 0);
}

void CameraTool::LoadScenes() {
    if (renderDevice_ == nullptr) {
        // Without a device only the scene file is located; with one both scenes load and the path
        // comes back.
        Render::FindSceneFile(platform->GetExecutableDirectory(), &data_.sceneFilePath);
    } else {
        data_.sceneFilePath =
            Render::LoadSceneAssets(platform->GetExecutableDirectory(), data_.tracking.headsetRelative, renderDevice_,
                                    &leftScene_, &rightScene_);
    }
    // An empty path means no asset folder was found.
    if (data_.sceneFilePath.empty()) {
        DebugPrint("CameraTool: the asset folder was not found; looking for the models in the working directory.");
    }
}

void CameraTool::ReleaseRendering() {
    RuntimeSession& session = data_.runtime;
    // Everything here hangs on the runtime session; without one nothing is released here and
    // renderer_ lives until the destructor resets it.
    if (session.session == nullptr) {
        return;
    }
    // The camera texture goes before the renderer and the device it lives on.
    if (renderer_) {
        renderer_->ReleaseCameraTexture();
    }
    leftScene_.Clear();
    rightScene_.Clear();
    renderer_.reset();
    // The view holds the renderer as a raw pointer, so it is cleared once the renderer is gone.
    view_.SetRenderer(nullptr);
    if (platform != nullptr) {
        platform->ReleaseRenderDevice();
    }
    renderDevice_ = nullptr;
    // The session is destroyed after the device the platform made on it.
    runtime_->Destroy(session.session);
    session.session = nullptr;
}

StepReports CameraTool::RunStageStep() {
    // Every stage works on the newest frame; some only read it.
    // While a camera opens, the camera source is busy on the opening thread.
    const bool captureFree = !cameraOpening_.Running();
    if (captureFree) {
        // Frames are made at the size the window shows them; whole ones only for those who read them.
        capture_.SetShownSize(data_.view.imageArea.width, data_.view.imageArea.height);
    }
    // fresh is false while an open runs, since the capture is not read.
    const bool fresh = captureFree && capture_.ReadFrame();
    FrameFlow& flow = data_.camera.flow;
    // While a camera opens, the readout keeps the last counts.
    const uint64_t arrived = captureFree ? capture_.FramesArrived() : flow.framesArrived;
    const uint64_t dropped = captureFree ? capture_.FramesDropped() : flow.framesDropped;
    flow.Update(MonotonicSeconds(), arrived, dropped, fresh);
    // The step runs every pass; NewFrame is null when nothing new arrived or an open runs.
    StepReports reports = stages_.Current().Step(NewFrame(), tracking_);
    // A tracking backend's quit request joins the step's reports; ShowStepStatus acts on it after
    // the panel is built.
    if (tracking_.Backend().QuitRequested()) {
        reports.devices.quit = true;
    }
    return reports;
}

// The size is set before KST::SetKnownCamera fills the matrices, and the intrinsic calibration
// then treats them as finished.
void CameraTool::SetKnownCamera(int32_t width, int32_t height, const cv::Mat& cameraMatrix, const cv::Mat& distCoeffs) {
    camera_.imageWidth = width;
    camera_.imageHeight = height;
    KST::SetKnownCamera(cameraMatrix, distCoeffs, &camera_);
    intrinsic_.AcceptKnownIntrinsics();
}

// The start time is on the tracking clock, the same one poses are stamped with.
void CameraTool::StartLatencyMeasurement() { latency_.Start(Now()); }

// Only a running recording is finished; the estimate is computed on a worker and collected by
// TakeLatencyEstimate.
void CameraTool::FinishLatencyMeasurement() {
    if (latency_.Recording()) {
        latency_.FinishOnWorker(camera_);
    }
}

// Returns early when no estimate is taken this pass or when the estimate failed.
void CameraTool::TakeLatencyEstimate() {
    if (!latency_.TakeEstimate(false)) {
        return;
    }
    const Calibration::LatencyEstimate& result = latency_.Result();
    if (!result.ok) {
        return;
    }
    // The pose history's delay is rounded and kept within 0 to 500 ms: 612.4 becomes 500, -3
    // becomes 0, 42.6 becomes 43.
    history_.SetLatency(static_cast<int32_t>(std::lround(std::clamp(result.latencyMs, 0.0, 500.0))));
    FrameFlow& flow = data_.camera.flow;
    // The readout keeps the unclamped value and its uncertainty.
    flow.latencyMeasured = true;
    flow.measuredLatencyMs = static_cast<float>(result.latencyMs);
    flow.measuredUncertaintyMs = static_cast<float>(result.uncertaintyMs);
}

// One pass: worker results first, then tracking, the step, the panel, drawing and presenting, then
// timing and the widget map.
void CameraTool::OnIdle() {
    const double passBegin = SteadySeconds();
    // Unlike WaitForCameraOpen's Finish(true), this does not wait; an open that has ended reports
    // here, on the tool's thread.
    cameraOpening_.Finish(false);
    // A solve finished on the worker is taken before the panel is built, so
    // the page shows its result in this pass.
    if (intrinsic_.Solving()) {
        intrinsic_.CollectSolve(&camera_);
    }
    TakeLatencyEstimate();
    // Tracking is polled before the step so the step sees this pass's state.
    tracking_.Backend().Poll();
    // The step runs before the panel is built: the page, the picture's
    // overlay and the widget map then all show the state this step left.
    const StepReports reports = RunStageStep();
    // The recorder looks at the engines after any solve this pass collected.
    sessions_.Notice(intrinsic_, camera_);
    sessions_.NoticeAlignment(extrinsic_, cv::Size(camera_.imageWidth, camera_.imageHeight));
    // The headless display size follows the window each pass, including after resizes.
    panelLibrary_.SetHeadlessDisplaySize(data_.view.windowWidth, data_.view.windowHeight);
    panelLibrary_.NewFrame();
    panels_.BuildPanel();
    // A dragged panel changes the space left for the image, so the view is laid out again.
    if (panels_.TakePanelDragged()) {
        view_.ApplyLayout();
    }
    // The status lines come after the page so they appear beneath it in the same window.
    ShowTrackingStatus();
    ShowStepStatus(reports);
    if (renderer_) {
        // The camera image is drawn opaque over its whole area: clearing there is wasted.
        const Rect2i nothing{0, 0, 0, 0};
        // With a camera texture the image area is left uncleared; without one nothing is excluded.
        renderer_->BeginFrame(renderer_->HasCameraTexture() ? data_.view.imageArea : nothing, DrawsOverlays());
    }
    const CameraFrame* frame = NewFrame();
    // The frame time is passed only with a new frame; otherwise 0.0.
    view_.UploadAndDrawFrame(frame, frame != nullptr ? capture_.FrameTime() : 0.0);
    DrawOverlays();
    // All panel lines must be added before Render closes the frame's draw data.
    ImGui::Render();
    if (renderer_) {
        renderer_->RenderPanel(ImGui::GetDrawData());
        renderer_->Present();
    }
    // The pass time includes presenting; AddPass returns true when a reporting window completes.
    PassRate::Window window;
    if (passRate_.AddPass(passBegin, SteadySeconds(), &window)) {
        DebugPrint("CameraTool: %.1f passes/s, longest pass %.1f ms.", window.passesPerSecond,
                   window.longestPassSeconds * 1e3);
    }
    // Published last, so the map reflects the state this pass showed.
    widgetMap_.Publish(ui_, data_, engines_, view_.ImageSize(), stages_.Current());
}

// Only key presses act: Control+Escape or Control+Q quits, and F1 toggles the key help whatever
// the modifiers.
void CameraTool::OnKey(int32_t key, int32_t, bool down, int32_t modifiers) {
    if (!down) {
        return;
    }
    const bool control = (modifiers & KstPlatform::kModifierControl) != 0;
    if (control && (key == KstPlatform::kKeyEscape || key == 'Q')) {
        platform->Quit(0);
    } else if (key == KstPlatform::kKeyF1) {
        data_.panel.keyHelpShown = !data_.panel.keyHelpShown;
    }
}

void CameraTool::OnMouseMove(int32_t x, int32_t y, int32_t) {
    ImGuiIO& io = ImGui::GetIO();
    // Each coordinate is narrowed to 16 bits and sign-extended, so 65535 arrives as -1.
    io.MousePos = ImVec2(static_cast<float>(static_cast<int16_t>(x)), static_cast<float>(static_cast<int16_t>(y)));
    // The panel library draws its own cursor.
    io.MouseDrawCursor = true;
}

// Returns whether the panel library consumed the event.
bool CameraTool::OnWindowMessage(const void* event) {
    return panelLibrary_.ProcessEvent(static_cast<const SDL_Event*>(event));
}

// Only sizes and layout change here; the next pass draws at the new size.
void CameraTool::OnResize(int32_t width, int32_t height) {
    data_.view.windowWidth = width;
    data_.view.windowHeight = height;
    view_.ApplyLayout();
}

void CameraTool::ShowStepStatus(const StepReports& reports) {
    panels_.ShowStepReports(reports);
    if (reports.devices.quit) {
        platform->Quit(0);
    }
}

Calibration::ManualView CameraTool::ManualOverlay() const {
    return ManualOverlayOf(extrinsic_, history_, tracking_.Headset());
}

// Skipped without a device or when the stage draws nothing over the image this pass.
void CameraTool::DrawOverlays() {
    if (renderDevice_ == nullptr || !DrawsOverlays()) {
        return;
    }
    // The canvas bundles the device, both scenes and the view and camera state for the stage.
    OverlayCanvas canvas{*renderDevice_, leftScene_, rightScene_, data_.view, data_.camera};
    stages_.Current().Overlay(canvas);
}

// For other backends the caption marks Tarsa mode and the text is shown as given.
void CameraTool::ReportError(const std::string& text) {
    // Only the kst_ runtime has an error to add.
    if (data_.tracking.kind != Tracking::BackendKind::kKstRuntime) {
        const char* caption = data_.tracking.headsetRelative ? "CameraTool [TarsaMode]" : "CameraTool";
        KstPlatform::ShowMessageDialog(caption, text);
        DebugPrint("%s: %s", caption, text.c_str());
        return;
    }
    int32_t code = 0;
    std::string errorText;
    runtime_->GetLastErrorInfo(&code, &errorText);
    // E.g. "Unable to create HMD." with code 5 becomes "Unable to create HMD. 5 -- " followed by
    // the runtime's text.
    const std::string message = text + " " + std::to_string(code) + " -- " + errorText;
    KstPlatform::ShowMessageDialog("CameraTool", message);
    DebugPrint("CameraTool: %s", message.c_str());
}

// Empty status text adds no line; a status that is not ok is shown in red.
void CameraTool::ShowTrackingStatus() {
    const Tracking::ConnectionStatus status = tracking_.Backend().Status();
    if (!status.text.empty()) {
        PanelLine(status.ok ? nullptr : &PanelUi::kRed, status.text);
    }
}

void CameraTool::ShowStatusLine(const std::string& text) { PanelLine(&PanelUi::kRed, text); }

void CameraTool::PanelLine(const ImVec4* colour, const std::string& text) {
    // Begin on an existing window name appends to it, so each call adds one line to the panel.
    ImGui::Begin("Settings Window");
    // Wrapped at the panel's edge like the page's own lines.
    ImGui::PushTextWrapPos(0.0f);
    if (colour != nullptr) {
        ui_.TextColored(*colour, text.c_str());
    } else {
        ui_.Text(text.c_str());
    }
    ImGui::PopTextWrapPos();
    ImGui::End();
}

// finish lays the window out for the camera before whenDone hears the outcome.
void CameraTool::OpenCamera(bool fromProfile, std::function<void(bool opened)> whenDone) {
    auto finish = [this, whenDone](bool opened) {
        if (opened) {
            const int32_t width = capture_.ImageWidth();
            const int32_t height = capture_.ImageHeight();
            camera_.imageWidth = width;
            camera_.imageHeight = height;
            // Intrinsics that come with the camera count as a finished calibration.
            CameraModel known;
            // Intrinsics the camera reports replace camera_'s; otherwise the earlier ones stay
            // with the new size.
            if (capture_.KnownCamera(&known)) {
                SetKnownCamera(width, height, known.cameraMatrix, known.distCoeffs);
            }
            view_.SetImageSize({width, height});
            view_.FitWindowToImage();
            // The picture memory the opening prepared moves to the view.
            view_.AdoptPictureMemory(cameraOpening_.TakePictureBlock());
        }
        if (whenDone) {
            whenDone(opened);
        }
    };
    // When Start refuses, finish runs at once with false, so whenDone always hears an outcome.
    if (!cameraOpening_.Start(capture_, fromProfile, finish)) {
        finish(false);
    }
}

CameraProfile CameraTool::CurrentProfile() const {
    CameraProfile profile;
    profile.cameraId = capture_.SelectedCamera();
    profile.cameraName = capture_.CameraName();
    profile.camera = camera_;
    // The size comes from the capture, overriding whatever camera_ holds.
    profile.camera.imageWidth = capture_.ImageWidth();
    profile.camera.imageHeight = capture_.ImageHeight();
    profile.cameraPose = extrinsic_.Placement().cameraPose;
    profile.attachedDevice = data_.panel.deviceChoice;
    profile.camDelayMs = history_.LatencyMs();
    profile.chromaKey = chroma_.Settings();
    // The raw pose is saved only in headset mode with a headset backend.
    if (data_.tracking.headsetRelative && headset_) {
        profile.rawPose = headset_->LatestRawPose();
    }
    SetIntrinsicQuality(intrinsic_.Quality(), &profile);
    // Pose quality is written only when the extrinsic calibration marks it valid.
    if (const Calibration::PoseQuality* q = &extrinsic_.Quality(); q->valid) {
        profile.hasPoseQuality = true;
        profile.positionMm95 = q->positionMm;
        profile.orientationDeg95 = q->orientationDeg;
    }
    // Lens focus and exposure are what the capture reports for the profile.
    const LensSettings lens = capture_.LensForProfile();
    profile.hasLensFocus = lens.hasFocus;
    profile.lensFocus = lens.focus;
    profile.hasLensExposure = lens.hasExposure;
    profile.lensExposure = lens.exposure;
    return profile;
}

// On failure the status line and a reason are shown; an empty path reads "No file was chosen."
bool CameraTool::SaveCameraProfile(const std::string& path) {
    const CameraProfile profile = CurrentProfile();
    std::string error;
    if (!WriteCameraProfile(path, profile, data_.tracking.headsetRelative, &error)) {
        DebugPrint("CameraTool: profile %s not saved: %s", path.c_str(), error.c_str());
        ShowStatusLine(kCouldNotOpenProfile);
        data_.panel.fileSaveError = path.empty() ? "No file was chosen." : path + " could not be written: " + error;
        return false;
    }
    // A success clears the last save's error.
    data_.panel.fileSaveError.clear();
    return true;
}

bool CameraTool::LoadCameraProfile(const std::string& path) {
    // Cleared first so a later success shows no stale reason.
    data_.panel.unreadableProfileReason.clear();
    CameraProfile profile;
    std::string error;
    if (!ReadCameraProfile(path, data_.tracking.headsetRelative, &profile, &error) ||
        !LensCanBeUndistorted(profile, &error)) {
        DebugPrint("CameraTool: profile %s refused: %s", path.c_str(), error.c_str());
        ShowStatusLine(kCouldNotOpenProfile);
        data_.panel.unreadableProfileReason = error;
        return false;
    }
    // A profile whose camera is not found is refused without a status line or reason.
    if (!capture_.FindProfileCamera(profile.cameraName, profile.cameraId)) {
        return false;
    }
    // Applied only after every check, so a refused profile changes nothing.
    ApplyProfile(profile);
    return true;
}

void CameraTool::ApplyProfile(const CameraProfile& profile) {
    StoredQuality& stored = data_.panel.loadedQuality;
    // Reset so no value from an earlier profile survives.
    stored = StoredQuality();
    stored.hasIntrinsic = profile.hasIntrinsicQuality;
    stored.rmsPx = profile.reprojectionErrorPx;
    // Only double matrices are copied: a 1x4 CV_64F matrix gives four values, a CV_32F one none.
    if (profile.intervals95.depth() == CV_64F) {
        stored.intervals95.assign(profile.intervals95.ptr<double>(),
                                  profile.intervals95.ptr<double>() + profile.intervals95.total());
    }
    // The count of views is the element count of the per-view errors.
    stored.views = profile.viewErrorsPx.total();
    stored.hasPose = profile.hasPoseQuality;
    stored.positionMm95 = profile.positionMm95;
    stored.orientationDeg95 = profile.orientationDeg95;
    // The wanted size and lens settings go to the capture before intrinsics are accepted for that
    // size.
    capture_.SetWantedSize(profile.camera.imageWidth, profile.camera.imageHeight);
    LensSettings lens;
    lens.hasFocus = profile.hasLensFocus;
    lens.focus = profile.lensFocus;
    lens.hasExposure = profile.hasLensExposure;
    lens.exposure = profile.lensExposure;
    capture_.SetProfileLens(lens);
    SetKnownCamera(profile.camera.imageWidth, profile.camera.imageHeight, profile.camera.cameraMatrix,
                   profile.camera.distCoeffs);
    data_.panel.deviceChoice = profile.attachedDevice;
    history_.SetLatency(profile.camDelayMs);
    chroma_.SetSettings(profile.chromaKey);
    // An out-of-range choice leaves the extrinsics' attached device as it was.
    int32_t attachedDeviceType = kAttachedNone;
    if (AttachedDeviceForChoice(data_.panel.deviceChoice, &attachedDeviceType)) {
        extrinsic_.SetAttachedDevice(attachedDeviceType);
    }
    // The pose is set before the projection is rebuilt from it.
    extrinsic_.SetCameraPose(profile.cameraPose);
    view_.RebuildProjection();
    // The raw start pose is used only in headset mode and when the profile has one.
    if (data_.tracking.headsetRelative && profile.hasRawPose) {
        extrinsic_.SetRawPoseAtStart(profile.rawPose);
    }
}

// The saved profile plus the clip planes, each alignment point's errors and the intrinsic verdict
// when valid.
Export::ExportInput CameraTool::ExportInputNow() const {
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
    // For a static camera its placement also serves as the tracking pose.
    if (input.profile.attachedDevice == Export::kStaticCameraChoice) {
        input.hasTrackingPose = true;
        input.trackingPose = input.profile.cameraPose;
    }
    return input;
}

// The text is built and thrown away: only success and the message matter.
bool CameraTool::CanExport(Export::ExportFormat format, std::string* out_message) {
    std::string text;
    return Export::ExportText(format, ExportInputNow(), &text, out_message);
}

bool CameraTool::ExportCalibration(Export::ExportFormat format, const std::string& path, std::string* out_message) {
    if (!Export::WriteExport(format, ExportInputNow(), path, out_message)) {
        *out_message = path + " could not be written: " + *out_message;
        return false;
    }
    *out_message = std::string("Exported ") + Export::FormatInfo(format).label + " to " + path + ".";
    return true;
}

// Refused with the backend's reason when it cannot store a camera.
bool CameraTool::SaveCameraToRuntime() {
    if (!data_.tracking.storesCamera) {
        ShowStatusLine(data_.tracking.noCameraStoreReason);
        return false;
    }
    CameraHandoffInputs inputs;
    inputs.cameraName = capture_.CameraName();
    inputs.camera = camera_;
    inputs.nearClip = data_.view.nearClip;
    inputs.farClip = data_.view.farClip;
    inputs.cameraPose = extrinsic_.Placement().cameraPose;
    inputs.attachedDeviceType = extrinsic_.Placement().attachedDeviceType;
    inputs.cameraLatencyMs = history_.LatencyMs();
    std::string error;
    // On success the handoff updates data_.externalCamera; on failure its error is shown.
    if (!KST::SaveCameraToRuntime(*runtime_, data_.runtime.session, inputs, &data_.externalCamera, &error)) {
        ShowStatusLine(error);
        return false;
    }
    return true;
}

}  // namespace KST
