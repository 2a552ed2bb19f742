/*
 * Turns SIGTERM and SIGINT into a recorded request. The handler stores the signal number in a flag
 * and writes one byte to a non-blocking pipe. The query functions read that flag or hand out the
 * pipe's read end. InstallTerminationHandlers must run first; until then the descriptor is -1.
 */
#include "platform/termination_signal.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

namespace KST::KstPlatform {

namespace {

volatile sig_atomic_t gSignalNumber = 0;
int gPipe[2] = {-1, -1};
std::atomic<bool> gInstalled{false};

// Async-signal-safe: a flag and a write to a non-blocking pipe, nothing else.
void OnTerminationSignal(int signalNumber) {
    // The write can change errno; restoring it keeps the interrupted code from seeing a value it
    // did not set.
    const int savedErrno = errno;
    gSignalNumber = signalNumber;
    if (gPipe[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = write(gPipe[1], &byte, 1);
    }
    errno = savedErrno;
}

}  // namespace

void InstallTerminationHandlers() {
    // exchange lets only the first call through, so a second call creates no second pipe.
    if (gInstalled.exchange(true)) {
        return;
    }
    // If the pipe cannot be made, both ends stay -1; the handler still sets the flag but skips the
    // write.
    if (pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        gPipe[0] = gPipe[1] = -1;
    }
    struct sigaction action = {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

bool TerminationRequested() { return gSignalNumber != 0; }

int TerminationSignalNumber() { return gSignalNumber; }

int TerminationDescriptor() { return gPipe[0]; }

void RequestTerminationForTest(int signalNumber) { OnTerminationSignal(signalNumber); }

void ClearTerminationForTest() {
    gSignalNumber = 0;
    if (gPipe[0] >= 0) {
        char drain[64];
        // The read end is non-blocking, so this loop stops once the pipe is empty instead of
        // waiting.
        while (read(gPipe[0], drain, sizeof drain) > 0) {
        }
    }
}

}  // namespace KST::KstPlatform
