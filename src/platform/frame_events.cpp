#include "platform/frame_events.h"

namespace KST::KstPlatform {

bool FrameEvents::Next(SDL_Event* out) {
    if (heldRelease) {
        *out = *heldRelease;
        heldRelease.reset();
        return true;
    }
    if (SDL_PollEvent(out) == 0) {
        pressedThisFrame.reset();
        return false;
    }
    if (out->type != SDL_KEYDOWN && out->type != SDL_KEYUP) {
        return true;
    }
    const auto scancode = static_cast<size_t>(out->key.keysym.scancode);
    if (scancode >= pressedThisFrame.size()) {
        return true;
    }
    if (out->type == SDL_KEYDOWN) {
        pressedThisFrame.set(scancode);
        return true;
    }
    if (!pressedThisFrame.test(scancode)) {
        return true;
    }
    // Pressed and released within this frame: the frame ends here, and the
    // release opens the next one.
    heldRelease = *out;
    pressedThisFrame.reset();
    return false;
}

}  // namespace KST::KstPlatform
