// Arbitrary text as one command line of the headset service simulator.
#include <cstddef>
#include <cstdint>
#include <string>

#include "sim/headset_service/service_command.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string line(reinterpret_cast<const char*>(data), size);
    KST::ServiceCommand command;
    std::string error;
    if (!KST::ParseServiceCommand(line, &command, &error) && error.empty()) {
        __builtin_trap();  // a rejected line always says why
    }
    return 0;
}
