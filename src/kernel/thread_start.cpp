#include "kernel/thread_start.h"

#include <signal.h>
#include <sys/mman.h>

#include <utility>

namespace KST {

ThreadSignalStack::ThreadSignalStack() {
    stack_t current = {};
    if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0 &&
        current.ss_size >= kSignalStackSize) {
        active_ = true;  // the thread's own, set up by someone else; left alone
        return;
    }
    void* memory =
        mmap(nullptr, kSignalStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (memory == MAP_FAILED) {
        return;
    }
    stack_t stack = {};
    stack.ss_sp = memory;
    stack.ss_size = kSignalStackSize;
    if (sigaltstack(&stack, nullptr) != 0) {
        munmap(memory, kSignalStackSize);
        return;
    }
    memory_ = memory;
    active_ = true;
}

ThreadSignalStack::~ThreadSignalStack() {
    if (memory_ == nullptr) {
        return;
    }
    // A signal arriving between the two calls must not land on freed memory.
    stack_t off = {};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
    munmap(memory_, kSignalStackSize);
}

std::thread StartThread(std::function<void()> entry) {
    return std::thread([body = std::move(entry)] {
        const ThreadSignalStack signalStack;
        body();
    });
}

}  // namespace KST
