#pragma once

#include <cstdint>

namespace KST {

// The kernel's start-up and shut-down protocol. The program's entry calls Init
// first, before anything else of the kernel is used, and Destroy last, after the
// application and the platform are gone. All three run on the main thread and
// report on the channel "Kernel:System".
class System {
  public:
    // Starts the kernel: restarts the log worker if it exists, makes failed
    // allocations throw KST::bad_alloc and starts the timer. A nested call only
    // reports the depth.
    static void Init();
    // Ends one Init.
    static void Stop();
    // Shuts the kernel down, running Stop first if nobody did, and stops the log
    // worker, which writes everything still queued.
    static void Destroy();

    // Number of Init calls not yet matched by Stop.
    static int32_t GetDepth();
};

// The high-resolution counter.
class Timer {
  public:
    static uint64_t GetTicks();
    static uint64_t GetTicksPerSecond();
    static double GetSeconds();
    static uint64_t GetNanoseconds();
};

}  // namespace KST
