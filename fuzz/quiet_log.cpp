// Fuzz targets compile their parsers without the kernel and link this in its
// place: the parsers' progress and error lines are dropped, so that each input
// runs at full speed and the fuzzer's own output stays readable.
#include "kernel/debug_print.h"
#include "kernel/log.h"

void DebugPrint(const char*, ...) {}

namespace KST {
void LogErrorF(const char*, ...) {}
}  // namespace KST
