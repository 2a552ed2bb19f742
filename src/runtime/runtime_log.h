#pragma once

#include <cstdint>

namespace KST {

// A kstLogCallback that hands every runtime log message, whatever its level,
// to the debug print as text: a '%' in the message is printed, never
// interpreted.
void RuntimeLogToDebugPrint(uintptr_t userData, int32_t level, const char* message);

}  // namespace KST
