#pragma once

#include <cstdint>
#include <string>

namespace KST {

constexpr int32_t kDefaultTarsaPort = 25671;

// What the command line selects.
struct ToolOptions {
    bool tarsaMode = false;
    std::string tarsaAddress;
    int32_t tarsaPort = kDefaultTarsaPort;
};

// Reads "tarsa_ip=<address>" and "tarsa_port=<port>" from the arguments after
// the first; leading '-' and '/' are skipped, keys are case-sensitive, later
// keys win, anything else is ignored.
ToolOptions ParseToolOptions(int argc, const char* const* argv);

}  // namespace KST
