/*
 * Parses the command line into ToolOptions by checking each argument after the program name
 * against three key prefixes and keeping the text that follows the matched key.
 */
#include "tool/tool_options.h"

#include <cstdlib>
#include <cstring>

namespace KST {

namespace {

constexpr char kAddressKey[] = "tarsa_ip=";
constexpr char kPortKey[] = "tarsa_port=";
constexpr char kTrackingKey[] = "tracking=";

bool StartsWith(const char* text, const char* key) { return std::strncmp(text, key, std::strlen(key)) == 0; }

}  // namespace

ToolOptions ParseToolOptions(int argc, const char* const* argv) {
    ToolOptions options;
    // Starts at 1 to skip the program name; null entries are passed over.
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (arg == nullptr) {
            continue;
        }
        // Strips any run of leading dashes or slashes, so "--tarsa_ip=x", "/tarsa_ip=x" and
        // "tarsa_ip=x" are read alike.
        while (*arg == '-' || *arg == '/') {
            ++arg;
        }
        if (StartsWith(arg, kAddressKey)) {
            options.headsetLinkAsked = true;
            options.tarsaAddress = arg + std::strlen(kAddressKey);
        } else if (StartsWith(arg, kPortKey)) {
            // atoi reads only the leading digits: "tarsa_port=80x" gives 80, and text with no
            // leading number gives 0.
            options.tarsaPort = std::atoi(arg + std::strlen(kPortKey));
        } else if (StartsWith(arg, kTrackingKey)) {
            const std::string word = arg + std::strlen(kTrackingKey);
            // A valid word clears any error left by an earlier bad one, so the last tracking=
            // argument decides whether an error remains.
            if (Tracking::ParseTrackingChoice(word, &options.tracking)) {
                options.trackingError.clear();
            } else {
                options.trackingError = "--tracking=" + word + " is not a tracking choice: use auto, kst or openxr.";
            }
        }
    }
    return options;
}

}  // namespace KST
