#include "platform/video_start.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace KST::KstPlatform {

namespace {

bool IsWindowless(const char* driver) {
    return driver != nullptr && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
}

}  // namespace

bool StartVideoOnADisplay(bool report) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        if (report) {
            std::fprintf(stderr, "camera_tool: cannot open a window: %s\n", SDL_GetError());
        }
        return false;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    if (IsWindowless(driver) && (asked == nullptr || std::strstr(asked, driver) == nullptr)) {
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
