/*
 * Points XDG_CONFIG_HOME at a temporary folder while the object lives, then restores the earlier
 * value or removes the variable; Settings gives the camera_tool folder inside it.
 */
#pragma once

#include <cstdlib>
#include <string>

#include "temp_folder.h"

namespace KST::testing {

// XDG_CONFIG_HOME pointed at a folder of the test's own for its lifetime.
class ConfigHome {
  public:
    ConfigHome() {
        const char* before = std::getenv("XDG_CONFIG_HOME");
        had_ = before != nullptr;
        // Whether the variable was set is kept apart from its value, so one that was set but empty
        // is restored, not removed.
        before_ = had_ ? before : "";
        setenv("XDG_CONFIG_HOME", folder_.Path().c_str(), 1);
    }
    ~ConfigHome() {
        if (had_) {
            setenv("XDG_CONFIG_HOME", before_.c_str(), 1);
        } else {
            unsetenv("XDG_CONFIG_HOME");
        }
    }
    std::string Settings() const { return folder_.Path() + "/camera_tool"; }

  private:
    TempFolder folder_{"ct_config"};
    bool had_ = false;
    std::string before_;
};

}  // namespace KST::testing
