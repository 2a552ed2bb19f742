// Feeds arbitrary bytes, line by line, to a world's control language: each
// line gets an "ok" or "error: " reply, and nothing crashes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "sim/world/world.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A world per input: a shared one would keep each input's change history,
    // which the fuzzer's leak check reads as memory that grows with every run.
    KST::Sim::World world;
    const std::string input(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    while (start <= input.size()) {
        size_t end = input.find('\n', start);
        if (end == std::string::npos) {
            end = input.size();
        }
        const std::string reply = world.Execute(input.substr(start, end - start));
        if (reply.rfind("ok", 0) != 0 && reply.rfind("error: ", 0) != 0) {
            __builtin_trap();
        }
        start = end + 1;
    }
    return 0;
}
