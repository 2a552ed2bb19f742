#pragma once

#include <SDL.h>

#include "platform/frame_events.h"
#include "platform/platform_core.h"

namespace KST::KstPlatform {

// The platform on SDL2: one resizable OpenGL window, its events mapped onto the
// Application operations.
class SdlPlatformCore : public PlatformCore {
  public:
    explicit SdlPlatformCore(Application* app);
    ~SdlPlatformCore() override;

    SDL_Window* CreateAppWindow(int32_t width, int32_t height) override;
    void DestroyAppWindow() override;
    void ShowAppWindow(bool show) override;
    Ptr<Render::RenderDevice> CreateRenderDevice(void* session, const Render::RendererFactory* factories,
                                                 const char* name, const Render::RendererParams& params,
                                                 const uint64_t* adapter) override;
    void GetClientSize(int32_t* out_width, int32_t* out_height) const override;
    void ResizeWindow(int32_t width, int32_t height) override;
    void SetTitle(const std::string& text) override;
    std::string GetExecutableDirectory() const override;
    bool GetDisplayDpi(float* out_horizontal, float* out_vertical) const override;
    bool GetScreenSize(int32_t* out_width, int32_t* out_height) const override;

    // Maps one window event onto the application (public so that the mapping can
    // be driven without a window).
    void DispatchEvent(const SDL_Event& event);
    // Sends the wheel key releases once their 100 ms have passed (at `nowMs`).
    void ServiceWheelTimer(uint32_t nowMs);

    SDL_Window* window = nullptr;
    int32_t clientWidth = 0;
    int32_t clientHeight = 0;
    int32_t modifiers = 0;
    std::string title = "App";

  protected:
    bool PumpOneEvent() override;
    bool IsMinimised() const override;
    void ServiceTimers() override { ServiceWheelTimer(SDL_GetTicks()); }

  private:
    void DispatchWindowEvent(const SDL_WindowEvent& event);
    // The display queries answer only once SDL's video subsystem runs, and the
    // tool asks them before it creates its window.
    // With `report`, a missing display is said on standard error.
    bool StartVideo(bool report) const;

    mutable bool videoStarted_ = false;
    SDL_Cursor* cursor_ = nullptr;
    FrameEvents frameEvents_;
    bool wheelTimerActive_ = false;
    uint32_t wheelReleaseAtMs_ = 0;
};

}  // namespace KST::KstPlatform
