#pragma once

#include <functional>
#include <string>
#include <vector>

#include "crash/exception_handler.h"
#include "temp_folder.h"

namespace KST::testing {

// A throw-away $XDG_DATA_HOME for one test (CT_KEEP_TEST_FILES=1 keeps the reports).
class TempDataHome {
  public:
    const std::string& Path() const { return folder_.Path(); }
    std::string ReportFolder() const { return Path() + "/Kestra/CameraCalibraton"; }

  private:
    TempFolder folder_{"ct_crash"};
};

struct ChildOutcome {
    bool exited = false;
    int exitCode = -1;
    bool signalled = false;
    int signal = 0;
    std::string output;  // standard output and error of the child (and its reporter)
};

struct CrashChildOptions {
    bool withDialogListener = true;                    // a GUIExceptionListener whose dialog writes <folder>/dialog.txt
    bool listenerFaults = false;                       // the listener itself writes through a null pointer
    std::function<void(ExceptionHandler&)> configure;  // after the tool's settings, before Install
};

// Forks a child that installs the crash handler as the tool does (reports in dataHome), runs body,
// and exits 0 if body returns. Waits for it and collects its output.
ChildOutcome RunInCrashChild(const TempDataHome& dataHome, const std::function<void()>& body,
                             const CrashChildOptions& options = {});

// Names (not paths) of the files in a folder, sorted; empty when the folder is missing.
std::vector<std::string> ListFolder(const std::string& folder);
std::string ReadFile(const std::string& path);

}  // namespace KST::testing
