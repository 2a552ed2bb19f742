/*
 * Implements the platform on SDL2. It creates one hidden, resizable OpenGL window and creates the
 * render device on it before showing the window. It then turns SDL events into Application calls.
 * PumpOneEvent reads events through FrameEvents, so a key tapped within one frame has its release
 * moved to the next frame. DispatchEvent offers each raw event to OnWindowMessage, then maps keys,
 * mouse, wheel, resize and close. Wheel notches become presses of two pseudo keys, which a timer
 * checked on every loop pass releases. Video starts lazily on first need and is quit in the
 * destructor.
 */
#include "platform/sdl_platform.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>

#include "platform/application.h"
#include "platform/key_mapping.h"
#include "platform/video_start.h"
#include "render/gl/gl_device.h"

namespace KST::KstPlatform {

namespace {

// How long the wheel pseudo keys stay down after the last wheel event; each new wheel event
// restarts the wait.
constexpr uint32_t kWheelReleaseDelayMs = 100;

}  // namespace

SdlPlatformCore::SdlPlatformCore(Application* application) : PlatformCore(application) {}

SdlPlatformCore::~SdlPlatformCore() {
    // The device holds the GL context of the window: release it first.
    renderDevice.Clear();
    DestroyAppWindow();
    if (cursor_ != nullptr) {
        SDL_FreeCursor(cursor_);
    }
    // The subsystem is quit only if this object started it, so each successful start is balanced
    // once.
    if (videoStarted_) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
}

// Once video has started, later calls return true without asking again. A failed start is retried
// on the next call.
bool SdlPlatformCore::StartVideo(bool report) const {
    if (!videoStarted_ && StartVideoOnADisplay(report)) {
        videoStarted_ = true;
    }
    return videoStarted_;
}

SDL_Window* SdlPlatformCore::CreateAppWindow(int32_t width, int32_t height) {
    // Nothing can be shown without a display: say so where it can be read.
    if (!StartVideo(true)) {
        return nullptr;
    }
    // The size is stored before the window exists so that CreateRenderDevice can hand it to the
    // device.
    clientWidth = width;
    clientHeight = height;
    // The window's framebuffer needs the depth buffer and context the GL device asks for.
    Render::GL::PrepareWindowAttributes();
    window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                              SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (window == nullptr) {
        std::fprintf(stderr, "camera_tool: cannot open a window: %s\n", SDL_GetError());
    }
    // The crosshair cursor is created only once and kept across window re-creation; the destructor
    // frees it.
    if (window != nullptr && cursor_ == nullptr) {
        cursor_ = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_CROSSHAIR);
        SDL_SetCursor(cursor_);
    }
    return window;
}

void SdlPlatformCore::DestroyAppWindow() {
    if (window != nullptr) {
        SDL_DestroyWindow(window);
        window = nullptr;
    }
}

void SdlPlatformCore::ShowAppWindow(bool show) {
    if (window == nullptr) {
        return;
    }
    if (show) {
        SDL_ShowWindow(window);
    } else {
        SDL_HideWindow(window);
    }
}

Ptr<Render::RenderDevice> SdlPlatformCore::CreateRenderDevice(void* session, const Render::RendererFactory* factories,
                                                              const char* name, const Render::RendererParams& params,
                                                              const uint64_t* adapter) {
    const Render::RendererFactory* factory = Render::SelectRendererFactory(factories, name);
    // The old device is dropped before the new one is made, so a missing factory or a failed
    // create leaves no device.
    renderDevice.Clear();
    if (factory == nullptr || factory->create == nullptr) {
        return nullptr;
    }
    renderDevice = factory->create(session, params, window, adapter);
    if (renderDevice) {
        renderDevice->SetOutputSize(clientWidth, clientHeight);
    }
    // The window is shown, restored and raised even when no device was created.
    if (window != nullptr) {
        SDL_ShowWindow(window);
        SDL_RestoreWindow(window);
        SDL_RaiseWindow(window);
    }
    return renderDevice;
}

void SdlPlatformCore::GetClientSize(int32_t* out_width, int32_t* out_height) const {
    *out_width = clientWidth;
    *out_height = clientHeight;
}

void SdlPlatformCore::ResizeWindow(int32_t width, int32_t height) {
    clientWidth = width;
    clientHeight = height;
    if (window == nullptr) {
        return;
    }
    SDL_SetWindowSize(window, width, height);
    // A window grown to show the camera image stays on the screen.
    SDL_Rect bounds;
    const int display = SDL_GetWindowDisplayIndex(window);
    // Falls back to display 0 when the window's display index is unknown. If the usable bounds
    // cannot be read, the window stays where it is.
    if (SDL_GetDisplayUsableBounds(display < 0 ? 0 : display, &bounds) == 0) {
        int x = 0;
        int y = 0;
        SDL_GetWindowPosition(window, &x, &y);
        // Example: bounds x 0 and width 1920 with a window at x 1500 that is 800 wide gives
        // min(1500, 1120) = 1120. A window wider than the bounds lands on the left edge, because
        // max is applied last.
        const int fittedX = std::max(bounds.x, std::min(x, bounds.x + bounds.w - width));
        const int fittedY = std::max(bounds.y, std::min(y, bounds.y + bounds.h - height));
        if (fittedX != x || fittedY != y) {
            SDL_SetWindowPosition(window, fittedX, fittedY);
        }
    }
}

void SdlPlatformCore::SetTitle(const std::string& text) {
    title = text;
    if (window != nullptr) {
        SDL_SetWindowTitle(window, title.c_str());
    }
}

std::string SdlPlatformCore::GetExecutableDirectory() const {
    char path[PATH_MAX];
    // One byte is kept free, and since readlink adds no terminator, the string is built from the
    // returned length.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (length <= 0) {
        return ".";
    }
    std::string full(path, static_cast<size_t>(length));
    const size_t slash = full.find_last_of('/');
    // The directory is everything before the last '/', so /usr/bin/tool gives /usr/bin.
    return slash == std::string::npos ? "." : full.substr(0, slash);
}

bool SdlPlatformCore::GetDisplayDpi(float* out_horizontal, float* out_vertical) const {
    if (!StartVideo(false)) {
        return false;
    }
    const int display = window != nullptr ? SDL_GetWindowDisplayIndex(window) : 0;
    float diagonal = 0.0f;
    // Only the horizontal and vertical values are returned, and a zero or negative reading counts
    // as unknown.
    return SDL_GetDisplayDPI(display < 0 ? 0 : display, &diagonal, out_horizontal, out_vertical) == 0 &&
           *out_horizontal > 0.0f && *out_vertical > 0.0f;
}

bool SdlPlatformCore::GetScreenSize(int32_t* out_width, int32_t* out_height) const {
    if (!StartVideo(false)) {
        return false;
    }
    const int display = window != nullptr ? SDL_GetWindowDisplayIndex(window) : 0;
    SDL_DisplayMode mode;
    if (SDL_GetCurrentDisplayMode(display < 0 ? 0 : display, &mode) != 0) {
        return false;
    }
    *out_width = mode.w;
    *out_height = mode.h;
    return true;
}

// FrameEvents can return false while events remain, ending the frame on a held-back key release.
// OnIdle then draws before that release is dispatched.
bool SdlPlatformCore::PumpOneEvent() {
    SDL_Event event;
    if (!frameEvents_.Next(&event)) {
        return false;
    }
    DispatchEvent(event);
    return true;
}

bool SdlPlatformCore::IsMinimised() const {
    return window != nullptr && (SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED) != 0;
}

void SdlPlatformCore::DispatchEvent(const SDL_Event& event) {
    // After Quit, events still map to keys and resizes but are no longer passed to
    // OnWindowMessage.
    if (!quitFlag_) {
        app->OnWindowMessage(&event);
    }
    switch (event.type) {
        case SDL_WINDOWEVENT:
            DispatchWindowEvent(event.window);
            break;
        case SDL_QUIT:
            app->OnWindowClose(0);
            break;
        case SDL_KEYDOWN: {
            // Modifier keys have no key code, so they only change the bits that later key events
            // carry.
            modifiers |= ModifierBitFromSdl(event.key.keysym.sym);
            const int32_t code = KeyCodeFromSdl(event.key.keysym.sym);
            if (code != 0) {
                app->OnKey(code, 0, true, modifiers);
            }
            break;
        }
        case SDL_KEYUP: {
            const int32_t code = KeyCodeFromSdl(event.key.keysym.sym);
            if (code != 0) {
                app->OnKey(code, 0, false, modifiers);
            }
            modifiers &= ~ModifierBitFromSdl(event.key.keysym.sym);
            break;
        }
        case SDL_MOUSEMOTION:
            app->OnMouseMove(event.motion.x, event.motion.y, 0);
            break;
        case SDL_MOUSEWHEEL: {
            // Flipped wheels have y reversed, so a positive delta always means up. Both pseudo
            // keys are sent on every event, one pressed and one released, so a reversal releases
            // the other direction at once.
            const int32_t delta = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
            app->OnKey(kKeyWheelUp, 0, delta > 0, modifiers);
            app->OnKey(kKeyWheelDown, 0, delta < 0, modifiers);
            wheelTimerActive_ = true;
            wheelReleaseAtMs_ = SDL_GetTicks() + kWheelReleaseDelayMs;
            break;
        }
        default:
            break;
    }
}

void SdlPlatformCore::DispatchWindowEvent(const SDL_WindowEvent& event) {
    switch (event.event) {
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            // Size changes while minimised are ignored, so the stored size and the device keep the
            // last visible size.
            if (IsMinimised()) {
                break;
            }
            clientWidth = event.data1;
            clientHeight = event.data2;
            if (renderDevice) {
                renderDevice->SetOutputSize(clientWidth, clientHeight);
            }
            app->OnResize(clientWidth, clientHeight);
            break;
        case SDL_WINDOWEVENT_CLOSE:
            app->OnWindowClose(0);
            break;
        default:
            break;
    }
}

void SdlPlatformCore::ServiceWheelTimer(uint32_t nowMs) {
    // Taking the difference as signed keeps the test right when SDL_GetTicks wraps. Example: a
    // release at 4294967290 with now at 4 gives 10, which is past due, not negative.
    if (!wheelTimerActive_ || static_cast<int32_t>(nowMs - wheelReleaseAtMs_) < 0) {
        return;
    }
    wheelTimerActive_ = false;
    app->OnKey(kKeyWheelUp, 0, false, modifiers);
    app->OnKey(kKeyWheelDown, 0, false, modifiers);
}

}  // namespace KST::KstPlatform
