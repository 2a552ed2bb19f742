#pragma once

#include <cstdint>

namespace KST::KstPlatform {

class PlatformCore;

// The program's application object as the platform loop sees it. The loop and the
// window event mapping call these operations; the defaults do nothing except
// OnWindowClose, which quits with the given code.
class Application {
public:
    virtual ~Application() = default;
    virtual int32_t OnStartup(int argc, const char** argv) = 0;
    virtual void OnWindowClose(int32_t code);
    virtual void OnIdle() {}
    virtual void OnKey(int32_t key, int32_t character, bool down, int32_t modifiers) {}
    virtual void OnMouseMove(int32_t x, int32_t y, int32_t modifiers) {}
    // Raw window events (an SDL_Event) for the panel library's back-end.
    virtual bool OnWindowMessage(const void* event) { return false; }
    virtual void OnResize(int32_t width, int32_t height) {}

    PlatformCore* platform = nullptr;
};

}  // namespace KST::KstPlatform
