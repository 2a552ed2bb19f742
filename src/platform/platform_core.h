#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "render/render_device_factory.h"

struct SDL_Window;

namespace KST::KstPlatform {

class Application;

// Modifier bits handed to Application::OnKey.
enum ModifierBits : int32_t {
    kModifierShift = 1,
    kModifierControl = 2,
    kModifierSuper = 4,
    kModifierAlt = 8,
};

// Key codes the platform reports besides letters and digits.
enum KeyCodes : int32_t {
    kKeyEscape = 27,
    kKeyF1 = 112,
    kKeyWheelUp = 203,
    kKeyWheelDown = 204,
};

// The platform's side of the application: owns the main window and the render
// device, and runs the loop that feeds the application.
class PlatformCore {
  public:
    explicit PlatformCore(Application* app);
    virtual ~PlatformCore();

    PlatformCore(const PlatformCore&) = delete;
    PlatformCore& operator=(const PlatformCore&) = delete;

    virtual SDL_Window* CreateAppWindow(int32_t width, int32_t height) = 0;
    virtual void DestroyAppWindow() = 0;
    virtual void Quit(int32_t code);
    virtual void ShowAppWindow(bool show) = 0;
    // Creates the device with the factory named `name` (else the first) on the
    // window, keeps it, tells it the client size and shows the window.
    virtual Ptr<Render::RenderDevice> CreateRenderDevice(void* session, const Render::RendererFactory* factories,
                                                         const char* name, const Render::RendererParams& params,
                                                         const uint64_t* adapter) = 0;
    virtual void GetClientSize(int32_t* out_width, int32_t* out_height) const = 0;
    virtual void ResizeWindow(int32_t width, int32_t height) = 0;
    virtual void SetTitle(const std::string& text) = 0;
    virtual std::string GetExecutableDirectory() const { return "."; }
    // The screen's logical pixels per inch; false when the display does not say.
    virtual bool GetDisplayDpi(float* out_horizontal, float* out_vertical) const { return false; }
    // The screen size in pixels; false when unknown.
    virtual bool GetScreenSize(int32_t* out_width, int32_t* out_height) const { return false; }

    // Runs the loop until Quit; returns the exit code.
    int32_t Run();

    // Drops the platform's reference to the render device.
    void ReleaseRenderDevice() { renderDevice.Clear(); }

    // Where the loop's start and exit lines go (the runtime's trace channel once it
    // is loaded). Unset: nowhere.
    void SetTraceFunction(std::function<void(const char*)> trace) { traceFunction_ = std::move(trace); }

    bool IsQuitting() const { return quitFlag_; }
    int32_t GetExitCode() const { return exitCode_; }

    Application* app;
    Ptr<Render::RenderDevice> renderDevice;
    double startTime;

  protected:
    // Takes one pending window event and dispatches it; false when none was pending.
    virtual bool PumpOneEvent() = 0;
    virtual bool IsMinimised() const = 0;
    // Work the loop does on every pass (timers).
    virtual void ServiceTimers() {}

    bool quitFlag_ = false;
    int32_t exitCode_ = 0;
    std::function<void(const char*)> traceFunction_;
};

}  // namespace KST::KstPlatform
