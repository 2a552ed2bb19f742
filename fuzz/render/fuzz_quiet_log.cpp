// Fuzz targets compile the parsers without the kernel: their progress and
// error lines are dropped so that each input runs at full speed.
#include "kernel/debug_print.h"

void DebugPrint(const char*, ...) {}
