/*
 * Forwards each runtime log message to the debug print, ignoring its level and dropping null
 * messages.
 */
#include "runtime/runtime_log.h"

#include "kernel/debug_print.h"

namespace KST {

void RuntimeLogToDebugPrint(uintptr_t /*userData*/, int32_t /*level*/, const char* message) {
    if (message != nullptr) {
        DebugPrint("%s", message);
    }
}

}  // namespace KST
