/*
 * Runs the kernel's start-up and shut-down protocol around a depth counter and a stopped flag,
 * both guarded by one mutex, and supplies a nanosecond monotonic timer. Init raises the depth and
 * Stop lowers it and marks the kernel stopped. Destroy runs Stop itself when nobody did, then
 * stops the log worker so that queued messages are written before the process ends.
 */
#include "kernel/system.h"

#include <time.h>

#include <mutex>
#include <new>

#include "kernel/allocator.h"
#include "kernel/log.h"
#include "kernel/output_worker.h"

namespace KST {

namespace {

kstlog::Channel& SystemChannel() {
    // Never destroyed: Destroy may run from exit handlers after static objects are gone.
    static kstlog::Channel* channel = new kstlog::Channel("Kernel:System");
    return *channel;
}

struct SystemState {
    std::mutex lock;
    int32_t depth = 0;
    bool stopped = false;
};

SystemState& State() {
    // Never destroyed, for the same reason as the channel: the lock must still exist when Destroy
    // runs late.
    static SystemState* state = new SystemState();
    return *state;
}

// Installed as the new-handler, so a failed operator new throws this bad_alloc instead of
// retrying.
void ThrowBadAlloc() { throw bad_alloc(); }

}  // namespace

void System::Init() {
    if (kstlog::OutputWorker* worker = kstlog::OutputWorker::Existing()) {
        worker->Start();
    }
    std::set_new_handler(ThrowBadAlloc);

    SystemState& state = State();
    int32_t depth = 0;
    {
        std::lock_guard<std::mutex> lock(state.lock);
        depth = ++state.depth;
    }
    if (depth > 1) {
        SystemChannel().LogError("Init recursively called; depth = ", depth);
        return;
    }
    // The monotonic clock needs no start-up and no raised timer resolution here.
}

void System::Stop() {
    SystemState& state = State();
    int32_t depth = 0;
    {
        std::lock_guard<std::mutex> lock(state.lock);
        // Stopped is set even when the depth stays above zero, so Destroy does not run Stop a
        // second time.
        state.stopped = true;
        depth = --state.depth;
    }
    if (depth == 0) {
        SystemChannel().LogInfo("Graceful shutdown: OnThreadDestroy");
    } else {
        SystemChannel().LogError("Stop recursively called; depth = ", depth);
    }
}

void System::Destroy() {
    SystemState& state = State();
    bool stopped = false;
    {
        std::lock_guard<std::mutex> lock(state.lock);
        stopped = state.stopped;
    }
    if (!stopped) {
        SystemChannel().LogWarning("Destroy called before Stop");
        // Example: one Init and no Stop leave depth 1. This call brings it to 0 and logs
        // OnThreadDestroy, and the check below then logs OnSystemDestroy.
        Stop();
    }

    const int32_t depth = GetDepth();
    if (depth != 0) {
        SystemChannel().LogError("Destroy recursively called; depth = ", depth);
    } else {
        SystemChannel().LogInfo("Graceful shutdown: OnSystemDestroy");
    }
    {
        std::lock_guard<std::mutex> lock(state.lock);
        // Cleared so that a later Init and Destroy cycle checks again that Stop ran.
        state.stopped = false;
    }
    SystemChannel().LogInfo("Graceful shutdown: Stopping logger");
    if (kstlog::OutputWorker* worker = kstlog::OutputWorker::Existing()) {
        worker->Stop();
    }
}

int32_t System::GetDepth() {
    SystemState& state = State();
    std::lock_guard<std::mutex> lock(state.lock);
    return state.depth;
}

uint64_t Timer::GetTicks() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Nanoseconds from an unspecified start: 2 s and 500 ns give 2000000500, and 64 bits last
    // about 584 years.
    return static_cast<uint64_t>(now.tv_sec) * 1000000000ull + static_cast<uint64_t>(now.tv_nsec);
}

uint64_t Timer::GetTicksPerSecond() { return 1000000000ull; }

double Timer::GetSeconds() { return static_cast<double>(GetTicks()) / static_cast<double>(GetTicksPerSecond()); }

uint64_t Timer::GetNanoseconds() { return GetTicks(); }

}  // namespace KST
