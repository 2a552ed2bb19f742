// Feeds arbitrary documents to the reader of a session's alignment file, as a
// damaged or hand-edited session would.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "session/session_alignment.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    KST::Session::SessionAlignment alignment;
    std::string error;
    if (KST::Session::ReadSessionAlignmentFromText(text, &alignment, &error)) {
        // What was accepted is within the limits the reader promises.
        if (alignment.points.empty() || alignment.points.size() > KST::Session::kMaxAlignmentPoints ||
            alignment.imageSize.width < 1 || alignment.imageSize.height < 1) {
            __builtin_trap();
        }
        for (const auto& p : alignment.points) {
            if (!std::isfinite(p.tracked.x) || !std::isfinite(p.tracked.y) || !std::isfinite(p.tracked.z) ||
                std::fabs(p.tracked.x) > KST::Session::kMaxTrackedMetres || !std::isfinite(p.image.x) ||
                !std::isfinite(p.image.y) || !std::isfinite(p.devicePose.orientation.w)) {
                __builtin_trap();
            }
        }
    } else if (error.empty()) {
        __builtin_trap();  // a refusal always says why
    }
    return 0;
}
