/*
 * Translates SDL key codes into the application's key codes and modifier bits for
 * Application::OnKey. Keys with no mapping give 0, and the SDL platform then sends nothing for
 * them.
 */
#include "platform/key_mapping.h"

#include "platform/platform_core.h"

namespace KST::KstPlatform {

int32_t KeyCodeFromSdl(SDL_Keycode key) {
    if (key >= SDLK_a && key <= SDLK_z) {
        // SDL letter keycodes are lower-case ASCII, so SDLK_c maps to 'A' + 2, which is 'C' (67).
        return static_cast<int32_t>('A' + (key - SDLK_a));
    }
    if (key >= SDLK_0 && key <= SDLK_9) {
        return static_cast<int32_t>(key);
    }
    if (key == SDLK_ESCAPE) {
        return kKeyEscape;
    }
    if (key == SDLK_F1) {
        return kKeyF1;
    }
    return 0;
}

int32_t ModifierBitFromSdl(SDL_Keycode key) {
    switch (key) {
        case SDLK_LSHIFT:
        case SDLK_RSHIFT:
            return kModifierShift;
        case SDLK_LCTRL:
        case SDLK_RCTRL:
            return kModifierControl;
        case SDLK_LGUI:
        case SDLK_RGUI:
            return kModifierSuper;
        case SDLK_LALT:
        case SDLK_RALT:
            return kModifierAlt;
        default:
            return 0;
    }
}

}  // namespace KST::KstPlatform
