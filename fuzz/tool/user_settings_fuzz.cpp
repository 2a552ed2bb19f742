// Feeds arbitrary text to the reader of the user's view preferences, as a
// file left in the settings folder would.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tool/user_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    KST::ViewPreferences preferences;
    std::string error;
    if (KST::ParseViewPreferences(text, &preferences, &error)) {
        // What was accepted reads back the same from its own formatting.
        KST::ViewPreferences again;
        again.mirrorPicture = !preferences.mirrorPicture;
        if (!KST::ParseViewPreferences(KST::FormatViewPreferences(preferences), &again, &error) ||
            again.mirrorPicture != preferences.mirrorPicture) {
            __builtin_trap();
        }
    } else if (error.empty()) {
        __builtin_trap();  // a refusal always says why
    }
    return 0;
}
