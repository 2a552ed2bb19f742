#pragma once

#include <SDL.h>

#include <bitset>
#include <optional>

namespace KST::KstPlatform {

// Hands out the window events of one frame. ImGui sees a key as pressed only
// if it is down when a frame starts, so a key pressed and released between two
// frames (a quick tap on a slow frame) would be lost: its release is held back
// and handed out first in the next frame.
class FrameEvents {
  public:
    // The next event of this frame; false once the frame has none left, and
    // the caller draws it.
    bool Next(SDL_Event* out);

  private:
    std::bitset<SDL_NUM_SCANCODES> pressedThisFrame_;
    std::optional<SDL_Event> heldRelease_;
};

}  // namespace KST::KstPlatform
