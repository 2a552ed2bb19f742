#pragma once

#include <string_view>

namespace KST {

// The debugger-output channel of this platform: the system log at debug
// priority. One call is one log entry, so callers pass a whole line.
void WriteDebuggerOutput(std::string_view line);

// True when a tracer (debugger) is attached to this process.
bool IsDebuggerAttached();

}  // namespace KST
