// Feeds arbitrary bytes to the world scenario reader: it must refuse bad
// input with an error, and never crash or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "sim/world/scenario_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KST::Sim::WorldState state;
    std::string error;
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (!KST::Sim::ReadScenarioText(text, &state, &error) && error.empty()) {
        __builtin_trap();  // a refusal must say why
    }
    return 0;
}
