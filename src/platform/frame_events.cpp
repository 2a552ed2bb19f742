#include "platform/frame_events.h"

namespace KST::KstPlatform {

bool FrameEvents::Next(SDL_Event* out) {
    if (heldRelease_) {
        *out = *heldRelease_;
        heldRelease_.reset();
        return true;
    }
    if (SDL_PollEvent(out) == 0) {
        pressedThisFrame_.reset();
        return false;
    }
    if (out->type != SDL_KEYDOWN && out->type != SDL_KEYUP) {
        return true;
    }
    const auto scancode = static_cast<size_t>(out->key.keysym.scancode);
    if (scancode >= pressedThisFrame_.size()) {
        return true;
    }
    if (out->type == SDL_KEYDOWN) {
        pressedThisFrame_.set(scancode);
        return true;
    }
    if (!pressedThisFrame_.test(scancode)) {
        return true;
    }
    // Pressed and released within this frame: the frame ends here, and the
    // release opens the next one.
    heldRelease_ = *out;
    pressedThisFrame_.reset();
    return false;
}

}  // namespace KST::KstPlatform
