/*
 * Shows the saved crash report to the user after a fault, unless a debugger is attached. Both the
 * dialog and the debugger check are callables chosen at construction. Printing to standard error
 * and IsDebuggerAttached are the defaults when none is given.
 */
#include "crash/gui_exception_listener.h"

#include <cstdio>
#include <string>

#include "kernel/debugger_output.h"

namespace KST {
namespace {

const char kCaption[] = "Exception occurred";

bool ReadWholeFile(const char* path, std::string* out_text) {
    std::FILE* file = std::fopen(path, "r");
    if (file == nullptr) {
        return false;
    }
    char buffer[8192];
    size_t got = 0;
    // fread returning 0 ends the loop on error and at end of file alike, so a partly read report
    // is still shown.
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        out_text->append(buffer, got);
    }
    std::fclose(file);
    return true;
}

void PrintToStandardError(const char* caption, const char* text) { std::fprintf(stderr, "%s\n%s\n", caption, text); }

}  // namespace

GUIExceptionListener::GUIExceptionListener(ShowDialog showDialog, DebuggerProbe debuggerAttached)
    : showDialog_(showDialog ? std::move(showDialog) : ShowDialog(PrintToStandardError)),
      debuggerAttached_(debuggerAttached ? std::move(debuggerAttached) : DebuggerProbe(IsDebuggerAttached)) {}

int GUIExceptionListener::OnException(uintptr_t, ExceptionHandler*, const std::tm&, const char* reportPath) {
    if (debuggerAttached_()) {
        return 0;
    }
    std::string report;
    // An empty path or an unreadable file shows nothing; the return value is 0 on every path.
    if (reportPath == nullptr || reportPath[0] == '\0' || !ReadWholeFile(reportPath, &report)) {
        return 0;
    }
    showDialog_(kCaption, report.c_str());
    return 0;
}

}  // namespace KST
