#pragma once

#include <SDL.h>

#include <cstdint>

namespace KST::KstPlatform {

// The application's key code for an SDL key: letters as their upper-case
// character, digits unchanged, Escape 27; 0 for keys the application has no code
// for.
int32_t KeyCodeFromSdl(SDL_Keycode key);

// The modifier bit (Shift 1, Control 2, Super 4, Alt 8) a key stands for; 0 if
// it is no modifier.
int32_t ModifierBitFromSdl(SDL_Keycode key);

}  // namespace KST::KstPlatform
