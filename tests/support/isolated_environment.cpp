// Every test and benchmark program starts without the simulated world's
// variables of the shell it was run from: a developer who drives the tool by
// hand keeps CT_SIM_CONTROL and CT_SIM_SCENARIO exported, and a world made by
// a test would then open that world's control socket or read its scenario.
// Tests that want a world of their own set the variables themselves.
// Likewise the user's settings: each program gets a settings folder of its
// own (XDG_CONFIG_HOME), removed when it ends, so that no test reads or
// changes the developer's.

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

struct WithoutTheShellsWorld {
    WithoutTheShellsWorld() {
        unsetenv("CT_SIM_CONTROL");
        unsetenv("CT_SIM_SCENARIO");
        char folder[] = "/tmp/ct_test_config_XXXXXX";
        if (mkdtemp(folder) != nullptr) {
            configFolder = folder;
            setenv("XDG_CONFIG_HOME", folder, 1);
        }
    }
    ~WithoutTheShellsWorld() {
        if (!configFolder.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(configFolder, ignored);
        }
    }
    std::string configFolder;
};

const WithoutTheShellsWorld withoutTheShellsWorld;

}  // namespace
