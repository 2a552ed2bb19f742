#pragma once

namespace KST {

// Ends the kernel the tool's start-up began: the matching Stop first, so that a
// normal exit is a graceful shut-down and not reported as an early Destroy, then
// Destroy, which writes out the log. The entry calls it last, after the tool and
// the platform are gone.
void EndToolKernel();

}  // namespace KST
