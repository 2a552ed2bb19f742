#pragma once

#include <memory>
#include <string>

#include "platform/application.h"
#include "platform/file_dialog.h"
#include "platform/render_surface.h"
#include "tool/camera_view.h"
#include "tool/panel_actions.h"
#include "tool/panel_library.h"
#include "tool/panel_ui.h"
#include "tool/runtime_api.h"
#include "tool/tool_backends.h"
#include "tool/tool_data.h"
#include "tool/tool_panels.h"

namespace KST {

// What the tool is built from. Every part can be replaced (tests, benchmarks).
struct ToolDependencies {
    std::unique_ptr<RuntimeApi> runtime;
    std::unique_ptr<CaptureBackend> capture;
    std::unique_ptr<CalibrationBackend> calibration;
    std::unique_ptr<HeadsetBackend> headset;
    std::unique_ptr<KstPlatform::FileChooser> fileChooser;
    // The renderer the platform creates on the window.
    KstPlatform::CreateRenderSurfaceFn createRenderer = nullptr;
};

// The application: start-up, the per-frame work, input, and the operations the
// panel pages call.
class CameraTool : public KstPlatform::Application, private PanelActions {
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

    bool LoadCameraProfile(const std::string& path) override;
    bool SaveCameraProfile(const std::string& path) override;
    bool SaveCameraToRuntime() override;

    ToolData& Data() { return data; }
    PanelUi& Ui() { return ui; }
    CameraView& View() { return view; }
    static const char* ModeName(CameraMode mode);

private:
    int32_t InitRendering();
    void ReleaseRendering();
    void RunModeStep();
    void ShowStatusLine(const std::string& text) override;
    void RebuildProjection() override { view.RebuildProjection(); }
    bool OpenCamera(bool fromProfile) override;
    std::string ChooseProfileFileToOpen() override { return fileChooser->ChooseFileToOpen(); }
    std::string ChooseProfileFileToSave() override { return fileChooser->ChooseFileToSave(); }
    void ApplyProfile(const struct CameraProfile& profile);

    ToolData data;
    std::unique_ptr<RuntimeApi> runtime;
    std::unique_ptr<CaptureBackend> capture;
    std::unique_ptr<CalibrationBackend> calibration;
    std::unique_ptr<HeadsetBackend> headset;
    std::unique_ptr<KstPlatform::FileChooser> fileChooser;
    KstPlatform::RenderDeviceFactory rendererFactory;
    ViewRenderer* renderer = nullptr;
    PanelLibrary panelLibrary;
    PanelUi ui;
    CameraView view;
    ToolPanels panels;
    int argc = 0;
    const char** argv = nullptr;
    bool headsetConnected = false;
};

}  // namespace KST
