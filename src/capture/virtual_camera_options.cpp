#include "capture/virtual_camera_options.h"

namespace {

const char kKey[] = "virtual-camera";

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

std::vector<VirtualCameraSpec> ParseVirtualCameraArguments(const std::vector<std::string>& args,
                                                           std::vector<std::string>* out_errors) {
    std::vector<VirtualCameraSpec> specs;
    for (const std::string& arg : args) {
        const size_t start = arg.find_first_not_of("-/");
        if (start == std::string::npos) {
            continue;
        }
        const std::string key = arg.substr(start);
        if (key == kKey) {
            specs.push_back(VirtualCameraSpec());
            continue;
        }
        if (!StartsWith(key, std::string(kKey) + "=")) {
            continue;
        }
        const std::string value = key.substr(sizeof(kKey));
        VirtualCameraSpec spec;
        if (value == "scenario") {
            spec.kind = VirtualCameraSpec::Kind::Scenario;
        } else if (value == "zed") {
            spec.kind = VirtualCameraSpec::Kind::Stereo;
        } else if (StartsWith(value, "video:") && value.size() > 6) {
            spec.kind = VirtualCameraSpec::Kind::Video;
            spec.source = value.substr(6);
        } else if (StartsWith(value, "images:") && value.size() > 7) {
            spec.kind = VirtualCameraSpec::Kind::Images;
            spec.source = value.substr(7);
        } else {
            if (out_errors != nullptr) {
                out_errors->push_back("unknown virtual camera \"" + value +
                                      "\" (use scenario, video:PATH, images:FOLDER or zed)");
            }
            continue;
        }
        specs.push_back(spec);
    }
    return specs;
}
