#pragma once

#include <cstdint>
#include <string>

#include "tracking/backend_choice.h"

namespace KST {

constexpr int32_t kDefaultTarsaPort = 25671;

// What the command line selects.
struct ToolOptions {
    // "tarsa_ip=" was given: a standalone headset's link is the tracking.
    bool headsetLinkAsked = false;
    std::string tarsaAddress;
    int32_t tarsaPort = kDefaultTarsaPort;
    // "--tracking=auto|kst|openxr"; an unknown word leaves `trackingError` set.
    Tracking::TrackingChoice tracking = Tracking::TrackingChoice::kAuto;
    std::string trackingError;
};

// Reads "tarsa_ip=<address>", "tarsa_port=<port>" and "tracking=<choice>" from
// the arguments after the first; leading '-' and '/' are skipped, keys are
// case-sensitive, later keys win, anything else is ignored.
ToolOptions ParseToolOptions(int argc, const char* const* argv);

}  // namespace KST
