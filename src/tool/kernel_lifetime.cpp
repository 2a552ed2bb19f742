/*
 * Stops the kernel's system, then destroys it, in that order.
 */
#include "tool/kernel_lifetime.h"

#include "kernel/system.h"

namespace KST {

void EndToolKernel() {
    System::Stop();
    System::Destroy();
}

}  // namespace KST
