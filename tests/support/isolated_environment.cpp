// Every test and benchmark program starts without the simulated world's
// variables of the shell it was run from: a developer who drives the tool by
// hand keeps CT_SIM_CONTROL and CT_SIM_SCENARIO exported, and a world made by
// a test would then open that world's control socket or read its scenario.
// Tests that want a world of their own set the variables themselves.
// The user's data folder (where the tool keeps its calibration sessions) is
// a folder of the program's own, so that no test writes into the real home.

#include <cstdlib>

#include "temp_folder.h"

namespace {

struct WithoutTheShellsWorld {
    WithoutTheShellsWorld() {
        unsetenv("CT_SIM_CONTROL");
        unsetenv("CT_SIM_SCENARIO");
        setenv("XDG_DATA_HOME", dataHome.Path().c_str(), 1);
    }
    KST::testing::TempFolder dataHome{"ct_data_home"};
};

const WithoutTheShellsWorld withoutTheShellsWorld;

}  // namespace
