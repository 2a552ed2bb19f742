#pragma once

#include <functional>
#include <memory>
#include <string>

#include "crash/exception_handler.h"
#include "crash/gui_exception_listener.h"
#include "headset_link/headset_link_host.h"
#include "platform/application.h"
#include "platform/file_dialog.h"
#include "render/render_device_factory.h"
#include "render/scene.h"
#include "tool/camera_opening.h"
#include "tool/camera_view.h"
#include "tool/panel_actions.h"
#include "tool/panel_library.h"
#include "tool/panel_ui.h"
#include "tool/pass_rate.h"
#include "tool/runtime_api.h"
#include "tool/tool_backends.h"
#include "tool/tool_data.h"
#include "tool/tool_panels.h"
#include "tool/widget_map.h"

namespace KST {

// What the tool is built from. Every part can be replaced (tests, benchmarks).
struct ToolDependencies {
    std::unique_ptr<RuntimeApi> runtime;
    std::unique_ptr<CaptureBackend> capture;
    std::unique_ptr<CalibrationBackend> calibration;
    std::unique_ptr<HeadsetBackend> headset;
    std::unique_ptr<KstPlatform::FileChooser> fileChooser;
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

    int32_t OnStartup(int argc, const char** argv) override;
    void OnIdle() override;
    void OnKey(int32_t key, int32_t character, bool down, int32_t modifiers) override;
    void OnMouseMove(int32_t x, int32_t y, int32_t modifiers) override;
    bool OnWindowMessage(const void* event) override;
    void OnResize(int32_t width, int32_t height) override;

    bool ChangeMode(CameraMode newMode) override;
    void ReportError(const std::string& text);
    bool EnterIntrinsics() override;
    bool EnterExtrinsics() override;

    bool LoadCameraProfile(const std::string& path) override;
    bool SaveCameraProfile(const std::string& path) override;
    bool SaveCameraToRuntime() override;

    ToolData& Data() { return data; }
    PanelUi& Ui() { return ui; }
    CameraView& View() { return view; }
    // The calibration engines and the state they own.
    CalibrationBackend& Calibration() { return *calibration; }
    // Where sampling stands, as the calibration engines keep it.
    SamplingProgress Progress() const { return calibration->Progress(); }
    // Blocks until a running camera open has reported (headless runs that
    // step the tool frame by frame).
    void WaitForCameraOpen() { cameraOpening.Finish(data, true); }
    static const char* ModeName(CameraMode mode);

  private:
    int32_t InitRendering();
    void ReleaseRendering();
    // Reads the newest frame and runs the mode's step; what it reports.
    StepReports RunModeStep();
    void ShowStatusLine(const std::string& text) override;
    void RebuildProjection() override { view.RebuildProjection(); }
    void OpenCamera(bool fromProfile, std::function<void(bool opened)> whenDone) override;
    bool CameraIsOpening() const override { return cameraOpening.Running(); }
    std::string ChooseProfileFileToOpen() override { return fileChooser->ChooseFileToOpen(); }
    std::string ChooseProfileFileToSave() override { return fileChooser->ChooseFileToSave(); }
    void ApplyProfile(const struct CameraProfile& profile);
    // The step's messages under the page; the tool ends when the runtime asks.
    void ShowStepStatus(const StepReports& reports);
    // Tarsa mode: the headset link's state, on the panel on every pass.
    void ShowHeadsetLinkState();
    void DrawOverlays();
    void ReportError(const char* text) override { ReportError(std::string(text != nullptr ? text : "")); }
    void Quit(int32_t exitCode) override { platform->Quit(exitCode); }

    void ConfigureCrashHandler(bool install);
    void ConfigureDevice();
    void LoadScenes();

    ExceptionHandler crashHandler;
    GUIExceptionListener crashListener;
    ToolData data;
    std::unique_ptr<RuntimeApi> runtime;
    std::unique_ptr<CaptureBackend> capture;
    std::unique_ptr<CalibrationBackend> calibration;
    std::unique_ptr<HeadsetBackend> headset;
    std::unique_ptr<KstPlatform::FileChooser> fileChooser;
    const Render::RendererFactory* rendererFactories;
    std::function<std::unique_ptr<ViewRenderer>(Render::RenderDevice*)> createViewRenderer;
    bool installCrashHandler;
    Render::RenderDevice* renderDevice = nullptr;
    std::unique_ptr<ViewRenderer> renderer;
    Render::Scene leftScene;
    Render::Scene rightScene;
    PanelLibrary panelLibrary;
    PanelUi ui;
    CameraView view;
    ToolPanels panels;
    WidgetMapPublisher widgetMap = WidgetMapPublisher::FromEnvironment();
    int argc = 0;
    const char** argv = nullptr;
    bool headsetConnected = false;
    PassRate passRate;
    // Last: a running open uses the capture backend, so it ends first.
    CameraOpening cameraOpening;
};

}  // namespace KST
