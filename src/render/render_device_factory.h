#pragma once

// Choosing and creating a render device from a list of named creators.

#include <cstdint>

#include "render/render_device.h"

namespace KST::Render {

// session: the VR runtime session or null; nativeWindow: the platform's
// window (SDL_Window*); adapterId: the 64-bit adapter identity or null.
using CreateDeviceFunc = Ptr<RenderDevice> (*)(void* session, const RendererParams& params, void* nativeWindow,
                                               const uint64_t* adapterId);

// One entry of a singly linked factory list.
struct RendererFactory {
    const char* name;
    CreateDeviceFunc create;
    const RendererFactory* next;
};

// The first entry whose name equals name ignoring case; without a match the
// first entry of the list (null only for an empty list).
const RendererFactory* SelectRendererFactory(const RendererFactory* list, const char* name);

}  // namespace KST::Render
