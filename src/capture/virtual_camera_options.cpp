/*
 * Turns command-line arguments into virtual camera requests, and builds and reads back the paths
 * that name virtual devices. Leading dashes and slashes are stripped from each argument, which is
 * then matched against the virtual-camera key, either bare or with a value. Arguments that do not
 * match are skipped silently. A bad value adds a message to out_errors, when given, and produces
 * no request.
 */
#include "capture/virtual_camera_options.h"

#include <algorithm>

namespace KST {

namespace {

const char kKey[] = "virtual-camera";
const char kMjpegSuffix[] = ",mjpeg";

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

std::vector<VirtualCameraRequest> ParseVirtualCameraArguments(const std::vector<std::string>& args,
                                                              std::vector<std::string>* out_errors) {
    std::vector<VirtualCameraRequest> requests;
    for (const std::string& arg : args) {
        // Accepts -, -- or / prefixes, and skips an argument made only of those characters.
        const size_t start = arg.find_first_not_of("-/");
        if (start == std::string::npos) {
            continue;
        }
        const std::string key = arg.substr(start);
        if (key == kKey) {
            requests.push_back(VirtualCameraRequest());
            continue;
        }
        if (!StartsWith(key, std::string(kKey) + "=")) {
            continue;
        }
        // sizeof(kKey) counts the terminating null, which matches the length of the '=' after the
        // key, so value starts right after it.
        std::string value = key.substr(sizeof(kKey));
        VirtualCameraRequest request;
        const size_t suffix = sizeof(kMjpegSuffix) - 1;
        // The strict size check keeps a bare ",mjpeg" value unstripped, so it falls through to the
        // unknown-camera error.
        if (value.size() > suffix && value.compare(value.size() - suffix, suffix, kMjpegSuffix) == 0) {
            request.mjpeg = true;
            value.resize(value.size() - suffix);
        }
        if (value == "zed" && request.mjpeg) {
            if (out_errors != nullptr) {
                out_errors->push_back("virtual camera \"zed,mjpeg\": the stereo camera sends no motion JPEG");
            }
            continue;
        }
        if (value == "scenario") {
            request.kind = VirtualCameraRequest::Kind::Scenario;
        } else if (value == "zed") {
            request.kind = VirtualCameraRequest::Kind::Stereo;
        } else if (StartsWith(value, "video:") && value.size() > 6) {
            request.kind = VirtualCameraRequest::Kind::Video;
            request.source = value.substr(6);
        } else if (StartsWith(value, "images:") && value.size() > 7) {
            request.kind = VirtualCameraRequest::Kind::Images;
            request.source = value.substr(7);
        } else {
            if (out_errors != nullptr) {
                out_errors->push_back(
                    "unknown virtual camera \"" + value +
                    "\" (use scenario, video:PATH, images:FOLDER or zed; ,mjpeg after the first three)");
            }
            continue;
        }
        requests.push_back(request);
    }
    return requests;
}

// Each axis is clamped on its own, so a wanted width below kVirtualMinSize becomes kVirtualMinSize
// while the height stays unchanged if it is within its limits.
FrameSize VirtualFrameSize(int32_t wantedWidth, int32_t wantedHeight) {
    return FrameSize{std::clamp(wantedWidth, kVirtualMinSize, kVirtualMaxWidth),
                     std::clamp(wantedHeight, kVirtualMinSize, kVirtualMaxHeight)};
}

std::string VirtualDevicePath(const char* productId, size_t ordinal, const std::string& source) {
    return std::string("virtual#vid_ffff&pid_") + productId + "&mi_00#" + std::to_string(ordinal) + "#{virtual}" +
           source;
}

// Reverses VirtualDevicePath by reading the decimal ordinal between "&mi_00#" and "#{virtual}";
// out_ordinal is left untouched on failure.
bool VirtualDeviceOrdinal(const std::string& path, size_t* out_ordinal) {
    static const char kPrefix[] = "virtual#vid_ffff&pid_";
    if (!StartsWith(path, kPrefix)) {
        return false;
    }
    const size_t start = path.find("&mi_00#", sizeof(kPrefix) - 1);
    if (start == std::string::npos) {
        return false;
    }
    // 7 is the length of "&mi_00#".
    const size_t digits = start + 7;
    const size_t end = path.find("#{virtual}", digits);
    // Requiring one to nine characters, all digits, and a first non-digit exactly at the end
    // marker means std::stoul neither throws nor overflows.
    if (end == std::string::npos || end == digits || end - digits > 9 ||
        path.find_first_not_of("0123456789", digits) != end) {
        return false;
    }
    *out_ordinal = static_cast<size_t>(std::stoul(path.substr(digits, end - digits)));
    return true;
}

}  // namespace KST
