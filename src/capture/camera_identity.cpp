#include "capture/camera_identity.h"

#include <cctype>

namespace KST {

std::string CameraIdentityFromPath(const std::string& path) {
    if (path.empty()) {
        return std::string();
    }
    std::string lower(path);
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    size_t key = lower.find("vid_");
    if (key == std::string::npos) {
        key = lower.find("ven_");
    }
    if (key == std::string::npos) {
        return std::string();
    }
    const size_t start = key + 4;
    size_t end = lower.find('{');
    if (end == std::string::npos || end < start) {
        end = lower.size();
    }
    std::string identity = lower.substr(start, end - start);
    if (identity.size() > kMaxCameraIdentityLength) {
        identity.resize(kMaxCameraIdentityLength);
    }
    return identity;
}

}  // namespace KST
