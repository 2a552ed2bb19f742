#pragma once

// What the headset link needs from the application that owns it: a way to show
// an error to the user and a way to end the program. The tool implements it
// with its message dialog and the platform's Quit; tests record the calls.

#include <cstdint>

namespace KST {

class HeadsetLinkHost {
  public:
    virtual ~HeadsetLinkHost() = default;

    // Shows `text` to the user (as text, never as a format).
    virtual void ReportError(const char* text) = 0;

    // Asks the program to end with `exitCode` once the current idle pass is over.
    virtual void Quit(int32_t exitCode) = 0;
};

}  // namespace KST
