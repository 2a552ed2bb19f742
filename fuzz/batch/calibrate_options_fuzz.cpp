// Feeds arbitrary argument vectors (NUL-separated) to the calibrate command's
// argument reader, as a shell script with a typo would.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "batch/calibrate_options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> args(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.emplace_back();
        } else {
            args.back() += static_cast<char>(data[i]);
        }
    }
    KST::Batch::CalibrateOptions options;
    std::string error;
    if (KST::Batch::ParseCalibrateOptions(args, &options, &error) && !options.help) {
        // What was accepted is what the command relies on.
        if (options.inputPath.empty() || options.outPath.empty() ||
            (options.hasBoard && (options.boardWidth < 2 || options.boardHeight < 2)) ||
            (options.hasSquare && !(options.squareMm > 0.0f))) {
            __builtin_trap();
        }
    } else if (!options.help && error.empty()) {
        __builtin_trap();  // a refusal always says why
    }
    return 0;
}
