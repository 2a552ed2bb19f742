// Every test and benchmark program starts without the simulated world's
// variables of the shell it was run from: a developer who drives the tool by
// hand keeps CT_SIM_CONTROL and CT_SIM_SCENARIO exported, and a world made by
// a test would then open that world's control socket or read its scenario.
// Tests that want a world of their own set the variables themselves.
// Likewise the user's folders: each program gets a settings folder
// (XDG_CONFIG_HOME) and a data folder (XDG_DATA_HOME, where the tool keeps its
// calibration sessions) of its own, removed when it ends, so that no test
// reads or changes the developer's.

#include <cstdlib>

#include "temp_folder.h"

namespace {

struct IsolatedEnvironment {
    IsolatedEnvironment() {
        unsetenv("CT_SIM_CONTROL");
        unsetenv("CT_SIM_SCENARIO");
        setenv("XDG_CONFIG_HOME", configHome.Path().c_str(), 1);
        setenv("XDG_DATA_HOME", dataHome.Path().c_str(), 1);
    }
    KST::testing::TempFolder configHome{"ct_test_config"};
    KST::testing::TempFolder dataHome{"ct_data_home"};
};

const IsolatedEnvironment isolatedEnvironment;

}  // namespace
