#pragma once

#include <functional>
#include <memory>
#include <string>

#include "calibration/board_search.h"
#include "calibration/manual_extrinsics.h"
#include "crash/exception_handler.h"
#include "crash/gui_exception_listener.h"
#include "headset_link/headset_link_host.h"
#include "platform/application.h"
#include "platform/file_dialog.h"
#include "render/render_device_factory.h"
#include "render/scene.h"
#include "session/session_recorder.h"
#include "tool/calibration_engines.h"
#include "tool/camera_opening.h"
#include "tool/camera_source.h"
#include "tool/camera_view.h"
#include "tool/panel_actions.h"
#include "tool/panel_library.h"
#include "tool/panel_ui.h"
#include "tool/pass_rate.h"
#include "tool/runtime_api.h"
#include "tool/tool_backends.h"
#include "tool/tool_data.h"
#include "tool/stages/stage_machine.h"
#include "tool/tool_panels.h"
#include "tool/tracking_reader.h"
#include "tool/widget_map.h"
#include "tracking/backend_choice.h"

namespace KST {

// What the tool is built from. Every part can be replaced (tests, benchmarks).
struct ToolDependencies {
    std::unique_ptr<RuntimeApi> runtime;
    // The capture devices, from the command line (default: none), and the
    // stereo camera's SDK (default: the installed one).
    DeviceCatalogFactory makeCatalog;
    std::shared_ptr<StereoSdk> stereoSdk;
    std::unique_ptr<HeadsetBackend> headset;
    // What the machine offers for "--tracking=auto" (default: the kst_
    // runtime, as the injected `runtime`), and the OpenXR back-end (default:
    // through the loader).
    std::function<Tracking::Availability()> probeTracking;
    std::function<std::unique_ptr<Tracking::TrackingBackend>()> createOpenXrTracking;
    std::unique_ptr<KstPlatform::FileChooser> fileChooser;
    // The intrinsic calibration's board search (default: on a worker thread).
    std::unique_ptr<Calibration::BoardSearch> boardSearch;
    // The renderers offered to the platform (default: the GL device).
    const Render::RendererFactory* rendererFactories = nullptr;
    // The camera view's renderer on the device the platform created (default:
    // the device itself; null without a device).
    std::function<std::unique_ptr<ViewRenderer>(Render::RenderDevice*)> createViewRenderer;
    // Tests run without taking over the process's fatal signals.
    bool installCrashHandler = true;
};

// The application: start-up, the per-frame work, input, and the operations the
// panel pages call.
class CameraTool : public KstPlatform::Application, private PanelActions, private HeadsetLinkHost {
  public:
    explicit CameraTool(ToolDependencies dependencies);
    ~CameraTool() override;

    int32_t OnStartup(int argc_, const char** argv_) override;
    void OnIdle() override;
    void OnKey(int32_t key, int32_t character, bool down, int32_t modifiers) override;
    void OnMouseMove(int32_t x, int32_t y, int32_t modifiers) override;
    bool OnWindowMessage(const void* event) override;
    void OnResize(int32_t width, int32_t height) override;

    void ReportError(const std::string& text);
    // Sets up the intrinsic calibration (its introduction page) or the
    // extrinsic alignment (its sampling page), as their pages do; false leaves
    // the tool where it was.
    bool EnterIntrinsics() { return stages_.Begin(kPageIntrinsicIntro); }
    bool EnterExtrinsics() { return stages_.Begin(kPageExtrinsicSampling); }
    // The stage of the page shown, and its mode.
    const Stage& CurrentStage() const { return stages_.Current(); }
    CameraMode Mode() const { return stages_.Current().Mode(); }

    bool LoadCameraProfile(const std::string& path) override;
    bool SaveCameraProfile(const std::string& path) override;
    bool SaveCameraToRuntime() override;
    bool CanExport(Export::ExportFormat format, std::string* out_message) override;
    bool ExportCalibration(Export::ExportFormat format, const std::string& path, std::string* out_message) override;
    void SaveLastSession(const std::string& path) override { sessions_.CopyLastSession(path); }
    Session::SessionRecorder::CopyOutcome SessionSaveOutcome() const override { return sessions_.LastCopy(); }

    ToolData& Data() { return data_; }
    PanelUi& Ui() { return ui_; }
    CameraView& View() { return view_; }
    // The calibration engines, each the owner of its state: read them, and
    // change them only through their operations.
    const CameraModel& Camera() const { return camera_; }
    const Calibration::IntrinsicCalibration& Intrinsic() const { return intrinsic_; }
    const Calibration::ExtrinsicCalibration& Extrinsic() const { return extrinsic_; }
    const Calibration::ChromaKey& Chroma() const { return chroma_; }
    const Calibration::PoseHistory& History() const { return history_; }
    const Calibration::LatencyMeasurement& Latency() const { return latency_; }
    // The engines for callers that run their operations (tests, benchmarks).
    CalibrationEngines Engines() { return engines_; }
    // Where sampling stands, as the calibration engines keep it.
    SamplingProgress Progress() const { return ProgressOf(intrinsic_, extrinsic_); }
    // Intrinsics from elsewhere (the open camera's own, or a profile's) for
    // frames of the given size; they count as a finished calibration.
    void SetKnownCamera(int32_t width, int32_t height, const cv::Mat& cameraMatrix, const cv::Mat& distCoeffs);
    // The camera's view and the controllers to draw over the image in Manual
    // Extrinsics mode, from the pose history's delayed poses.
    Calibration::ManualView ManualOverlay() const;
    // Opens the camera the capture selects on a worker (or the profile's,
    // `fromProfile`); `whenDone` hears the outcome on the tool's thread, after
    // the window is laid out for the camera.
    void OpenCamera(bool fromProfile, std::function<void(bool opened)> whenDone) override;
    // Blocks until a running camera open has reported (headless runs that
    // step the tool frame by frame).
    void WaitForCameraOpen() { cameraOpening_.Finish(true); }
    // Blocks until the work the tool runs beside its passes has finished
    // (headless runs that step the tool pass by pass).
    void WaitForBackgroundWork() const {
        intrinsic_.WaitForSolve();
        fileQuestion_.Wait();
        latency_.WaitForEstimate();
    }
    // The camera: devices, selection, image size, source and newest frame.
    // Not to be read while an open runs (CameraIsOpening).
    const CameraSource& Capture() const { return capture_; }
    // The camera for callers that run its operations (tests, benchmarks).
    CameraSource& Capture() { return capture_; }

  private:
    int32_t InitRendering();
    void ReleaseRendering();
    // Reads the newest frame and runs the stage's step; what it reports.
    StepReports RunStageStep();
    void StartLatencyMeasurement() override;
    // The estimate runs on a worker; each pass looks whether it is there.
    void FinishLatencyMeasurement() override;
    void TakeLatencyEstimate();
    double Now() const override { return tracking_.Now(); }
    void ShowStatusLine(const std::string& text) override;
    // A line under the page of the panel, in `colour` (null: the text's own).
    void PanelLine(const ImVec4* colour, const std::string& text);
    void RebuildProjection() override { view_.RebuildProjection(); }
    bool CameraIsOpening() const override { return cameraOpening_.Running(); }
    FileQuestion& ProfileFileQuestion() override { return fileQuestion_; }
    void ApplyProfile(const struct CameraProfile& profile);
    // The calibration as a profile saves it.
    struct CameraProfile CurrentProfile() const;
    // That profile and what only the running tool knows beside it, for an export.
    Export::ExportInput ExportInputNow() const;
    // The step's messages under the page; the tool ends when the runtime asks.
    void ShowStepStatus(const StepReports& reports);
    // Chooses the tracking back-end once and starts it; false (after the
    // message) when the tool cannot run.
    bool StartTracking();
    // The user's settings kept between runs (the picture's mirroring).
    void LoadUserSettings();
    // The tracking's connection state, on the panel on every pass.
    void ShowTrackingStatus();
    // The 3-D models the stage draws over the image this pass (they need depth).
    bool DrawsOverlays() const { return stages_.Current().DrawsOverlay(stages_.Page()); }
    void DrawOverlays();
    // The frame the last read brought, while no open runs; else null.
    const CameraFrame* NewFrame() const {
        return !cameraOpening_.Running() && capture_.NewFrame() && capture_.Frame() ? capture_.Frame().get() : nullptr;
    }
    void ReportError(const char* text) override { ReportError(std::string(text != nullptr ? text : "")); }
    void Quit(int32_t exitCode) override { platform->Quit(exitCode); }

    void ConfigureCrashHandler(bool install);
    void ConfigureDevice();
    void LoadScenes();

    ExceptionHandler crashHandler_;
    GUIExceptionListener crashListener_;
    ToolData data_;
    std::unique_ptr<RuntimeApi> runtime_;
    CameraSource capture_;
    std::unique_ptr<HeadsetBackend> headset_;
    std::unique_ptr<KstPlatform::FileChooser> fileChooser_;
    FileQuestion fileQuestion_{*fileChooser_};
    std::function<Tracking::Availability()> probeTracking_;
    std::function<std::unique_ptr<Tracking::TrackingBackend>()> createOpenXrTracking_;
    // The calibration engines: each is the one owner of its state.
    CameraModel camera_;
    Calibration::IntrinsicCalibration intrinsic_;
    Calibration::ExtrinsicCalibration extrinsic_;
    Calibration::ChromaKey chroma_;
    Calibration::PoseHistory history_;
    // Keeps every intrinsic calibration's session, written beside the tool.
    Session::SessionRecorder sessions_;
    Calibration::LatencyMeasurement latency_;
    CalibrationEngines engines_{camera_, intrinsic_, extrinsic_, chroma_, history_, latency_};
    TrackingReader tracking_;
    const Render::RendererFactory* rendererFactories_;
    std::function<std::unique_ptr<ViewRenderer>(Render::RenderDevice*)> createViewRenderer_;
    bool installCrashHandler_;
    Render::RenderDevice* renderDevice_ = nullptr;
    std::unique_ptr<ViewRenderer> renderer_;
    Render::Scene leftScene_;
    Render::Scene rightScene_;
    PanelLibrary panelLibrary_;
    PanelUi ui_;
    CameraView view_;
    StageMachine stages_{data_, ui_, *this, capture_, engines_, headset_.get(), tracking_, latency_};
    ToolPanels panels_;
    WidgetMapPublisher widgetMap_ = WidgetMapPublisher::FromEnvironment();
    int argc_ = 0;
    const char** argv_ = nullptr;
    bool headsetConnected_ = false;
    PassRate passRate_;
    // Last: a running open uses the camera source, so it ends first.
    CameraOpening cameraOpening_;
};

}  // namespace KST
