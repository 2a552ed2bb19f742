/*
 * Sends whole lines to the system log at debug priority, and detects a tracer by reading the
 * process status file.
 */
#include "kernel/debugger_output.h"

#include <syslog.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace KST {

void WriteDebuggerOutput(std::string_view line) {
    // Strip the trailing line end: the system log keeps one entry per call.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.remove_suffix(1);
    }
    if (line.empty()) {
        return;
    }
    // The text is passed as data through "%.*s" with an explicit length, because the view need not
    // be NUL-terminated and may contain '%'.
    syslog(LOG_USER | LOG_DEBUG, "%.*s", static_cast<int>(line.size()), line.data());
}

bool IsDebuggerAttached() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) {
        return false;
    }
    char buffer[256];
    bool attached = false;
    while (std::fgets(buffer, sizeof buffer, status) != nullptr) {
        if (std::strncmp(buffer, "TracerPid:", 10) == 0) {
            // TracerPid is 0 when no tracer is attached.
            attached = std::strtol(buffer + 10, nullptr, 10) != 0;
            break;
        }
    }
    std::fclose(status);
    return attached;
}

}  // namespace KST
