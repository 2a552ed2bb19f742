/*
 * Decides whether SDL can show a window someone sees. DisplayNamed checks the environment before
 * anything starts. StartVideoOnADisplay starts the video subsystem and then refuses the
 * window-less drivers unless SDL_VIDEODRIVER asked for them.
 */
#include "platform/video_start.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace KST::KstPlatform {

namespace {

bool IsWindowless(const char* driver) {
    return driver != nullptr && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
}

}  // namespace

bool DisplayNamed(const char** out_reason) {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}) {
        const char* value = std::getenv(name);
        // An empty value counts as unset, so DISPLAY set to nothing still fails.
        if (value != nullptr && value[0] != '\0') {
            return true;
        }
    }
    *out_reason = "no display (DISPLAY is not set)";
    return false;
}

bool StartVideoOnADisplay(bool report) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        if (report) {
            std::fprintf(stderr, "camera_tool: cannot open a window: %s\n", SDL_GetError());
        }
        return false;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    // strstr accepts any SDL_VIDEODRIVER value that contains the chosen driver's name; with the
    // variable unset, a window-less driver is SDL's own fallback and is refused.
    if (IsWindowless(driver) && (asked == nullptr || std::strstr(asked, driver) == nullptr)) {
        // Stopping the subsystem again leaves SDL as it was before the call, so a refused start
        // needs no clean-up by the caller.
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        if (report) {
            std::fprintf(stderr, "camera_tool: cannot open a window: no display (DISPLAY is %s)\n",
                         std::getenv("DISPLAY") != nullptr ? "not reachable" : "not set");
        }
        return false;
    }
    return true;
}

}  // namespace KST::KstPlatform
