#pragma once

namespace KST::KstPlatform {

// SIGTERM and SIGINT as a request to end the program cleanly. The handler only
// records the signal and writes a byte to a pipe; every loop that can keep the
// program waiting (the platform loop, a modal dialog's loop) checks the request
// and ends, and code that waits on descriptors can wait on the pipe as well.
//
// Installs the handlers (once; later calls do nothing). Without SA_RESTART, so
// that a blocking call returns with EINTR when the signal arrives.
void InstallTerminationHandlers();

// A termination signal arrived (and its number, 0 when none did).
bool TerminationRequested();
int TerminationSignalNumber();

// The read end of the pipe: readable once a termination signal arrived; -1
// before the handlers are installed.
int TerminationDescriptor();

// Raises the request as the handler would (tests).
void RequestTerminationForTest(int signalNumber);
// Forgets a request (tests).
void ClearTerminationForTest();

}  // namespace KST::KstPlatform
