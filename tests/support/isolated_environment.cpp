// Every test and benchmark program starts without the simulated world's
// variables of the shell it was run from: a developer who drives the tool by
// hand keeps CT_SIM_CONTROL and CT_SIM_SCENARIO exported, and a world made by
// a test would then open that world's control socket or read its scenario.
// Tests that want a world of their own set the variables themselves.

#include <cstdlib>

namespace {

struct WithoutTheShellsWorld {
    WithoutTheShellsWorld() {
        unsetenv("CT_SIM_CONTROL");
        unsetenv("CT_SIM_SCENARIO");
    }
};

const WithoutTheShellsWorld withoutTheShellsWorld;

}  // namespace
