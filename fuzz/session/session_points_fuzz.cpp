// Feeds arbitrary documents to the reader of a session's points file, as a
// damaged or hand-edited session would.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "session/session_points.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    KST::Session::SessionPoints points;
    std::string error;
    if (KST::Session::ReadSessionPointsFromText(text, &points, &error)) {
        // What was accepted is what the re-solve relies on.
        if (points.views.empty() || points.imageSize.width < 1 || points.imageSize.height < 1 ||
            points.views.size() > KST::Session::kMaxViews) {
            __builtin_trap();
        }
        for (const auto& view : points.views) {
            if (view.size() != points.views.front().size()) {
                __builtin_trap();
            }
            for (const auto& p : view) {
                if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
                    __builtin_trap();
                }
            }
        }
    } else if (error.empty()) {
        __builtin_trap();  // a refusal always says why
    }
    return 0;
}
