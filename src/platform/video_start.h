#pragma once

namespace KST::KstPlatform {

// Starts SDL's video subsystem on a display a user can see. With no display
// SDL falls back to its window-less drivers (offscreen, dummy), where a window
// opens without anyone seeing it and a dialog waits for an answer that cannot
// come; those drivers count only when SDL_VIDEODRIVER names them (tests,
// rendering without X). On failure the subsystem is left stopped and, with
// `report`, the reason goes to standard error.
bool StartVideoOnADisplay(bool report);

// Whether the environment names a display at all (DISPLAY, WAYLAND_DISPLAY,
// or a video driver asked for with SDL_VIDEODRIVER). Checked before anything
// starts, so that a tool run without one says so in one line rather than
// among the start-up's messages; false with the reason in out_reason.
bool DisplayNamed(const char** out_reason);

}  // namespace KST::KstPlatform
