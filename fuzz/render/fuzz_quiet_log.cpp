// Fuzz targets compile the parsers without the kernel: their progress and
// error lines are dropped so that each input runs at full speed.
#include "kernel/debug_print.h"
#include "kernel/log.h"

void DebugPrint(const char*, ...) {}

namespace KST {
void LogErrorF(const char*, ...) {}
}  // namespace KST
