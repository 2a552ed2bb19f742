#pragma once

// Every thread the program starts runs with an alternate signal stack of its
// own. The crash handler runs its signal handler on the alternate stack, so a
// thread that overflows its stack still gets a report; a thread without one
// would fault again at the handler's first push and die without a word.
//
// Each thread's entry calls one of these first:
//
//     thread_ = KST::StartThread([this] { Run(); });  // wraps the entry
//
//     void Worker::Body() {
//         const KST::ThreadSignalStack signalStack;   // or at the top of the entry
//         ...
//     }

#include <cstddef>
#include <functional>
#include <thread>

namespace KST {

// Room for the crash handler and for a listener that shows a dialog while the
// faulting stack is spent. Only the pages a handler touches are ever resident.
constexpr size_t kSignalStackSize = 1024 * 1024;

// Gives the calling thread an alternate signal stack for as long as the object
// lives, and takes it away again (before freeing it) when the object goes.
// Does nothing when the thread already has one of at least kSignalStackSize.
class ThreadSignalStack {
  public:
    ThreadSignalStack();
    ~ThreadSignalStack();
    ThreadSignalStack(const ThreadSignalStack&) = delete;
    ThreadSignalStack& operator=(const ThreadSignalStack&) = delete;

    // False when the stack could not be set up (the thread runs on without it).
    bool Active() const { return active_; }

  private:
    void* memory_ = nullptr;
    bool active_ = false;
};

// std::thread running `entry` with a ThreadSignalStack around it.
std::thread StartThread(std::function<void()> entry);

}  // namespace KST
