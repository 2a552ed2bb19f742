#pragma once

#include <cstdint>
#include <memory>

struct SDL_Window;

namespace KST::KstPlatform {

// Parameters the application gives the render device it asks for.
struct DeviceParams {
    int32_t width = 0;
    int32_t height = 0;
    int32_t backBufferCount = 2;
    bool srgbBackBuffer = false;
};

// What the platform needs from a render device: to be told the client size. The
// device is shared between the platform (which owns it) and the application.
class RenderSurface {
public:
    virtual ~RenderSurface() = default;
    virtual void SetClientSize(int32_t width, int32_t height) = 0;
};

using RenderSurfaceRef = std::shared_ptr<RenderSurface>;
using CreateRenderSurfaceFn = RenderSurfaceRef (*)(void* session, const DeviceParams& params, SDL_Window* window,
                                                   const void* adapter);

// One entry of the list of renderers the application offers; the platform picks
// one by name.
struct RenderDeviceFactory {
    const char* name;
    CreateRenderSurfaceFn create;
    const RenderDeviceFactory* next;
};

// The entry whose name equals `name` ignoring case, else the first entry (null
// for an empty list).
const RenderDeviceFactory* PickRenderDeviceFactory(const RenderDeviceFactory* factories, const char* name);

}  // namespace KST::KstPlatform
