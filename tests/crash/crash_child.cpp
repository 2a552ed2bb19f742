/*
 * Runs a test body in a forked child that first installs an ExceptionHandler set up as the tool
 * sets it, then reports how that child ended and all it printed. RunInCrashChild makes a pipe,
 * forks, and in the child sends standard output and error into it before RunChild resets the fault
 * signals, points XDG_DATA_HOME at the test's folder, picks a listener, applies the options and
 * installs. The parent drains the pipe to end-of-file, then reaps the child and decodes its wait
 * status. ListFolder and ReadFile let tests inspect what the crash left behind.
 */
#include "crash_child.h"

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "crash/exception_handler.h"
#include "crash/gui_exception_listener.h"

namespace KST::testing {
namespace {

// Read through volatile so the compiler cannot see that the pointer is null and drop the store.
int* volatile gListenerNowhere = nullptr;

// Kept out of line and free of undefined-behaviour checks so the store really reaches the
// processor and raises SIGSEGV inside the listener.
__attribute__((noinline, no_sanitize("undefined"))) void WriteThroughNull() { *gListenerNowhere = 1; }

class FaultingListener : public ExceptionHandler::ExceptionListener {
  public:
    // Faults while the handler is still handling the first crash, so the return is never reached.
    int OnException(uintptr_t, ExceptionHandler*, const std::tm&, const char*) override {
        WriteThroughNull();
        return 0;
    }
};

// Sanitizer runtimes install handlers of their own for the fault signals; the child starts from the
// default dispositions a plain process has, so that what follows a report is the system's default.
void ResetFaultSignals() {
    // SIGTRAP is not in this list, so a SIGTRAP handler the parent set before forking stays in
    // effect in the child.
    for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
        std::signal(signal, SIG_DFL);
    }
}

[[noreturn]] void RunChild(const TempDataHome& dataHome, const std::function<void()>& body,
                           const CrashChildOptions& options) {
    ResetFaultSignals();
    // Overwrites any inherited value, so the handler's reports land under the temporary folder at
    // ReportFolder().
    setenv("XDG_DATA_HOME", dataHome.Path().c_str(), 1);
    const std::string dialogPath = dataHome.ReportFolder() + "/dialog.txt";
    // Static: the handler and listener must outlive the body, and the child never returns.
    static ExceptionHandler handler;
    static GUIExceptionListener dialogListener(
        [dialogPath](const char* caption, const char* text) { std::ofstream(dialogPath) << caption << "\n"
                                                                                        << text; },
        [] { return false; });
    static FaultingListener faultingListener;
    // listenerFaults wins over withDialogListener; with both false no listener is set.
    if (options.listenerFaults) {
        handler.SetListener(&faultingListener, 0);
    } else if (options.withDialogListener) {
        handler.SetListener(&dialogListener, 0);
    }
    // CollectFiles in the tests finds files only by the prefixes "Exception Report (" and
    // "Exception Minidump (".
    handler.SetReportLocation("Kestra", "CameraCalibraton", "Exception Report (%s).txt",
                              "Exception Minidump (%s).mdmp");
    handler.SetProcessListHidden(true);
    if (options.configure) {
        options.configure(handler);
    }
    // A failed Install ends the child with status 90 before body runs: exited, that code, and no
    // report.
    if (!handler.Install(true)) {
        _exit(90);
    }
    body();
    // _exit does not flush stdio, so buffered output reaches the pipe only through this flush.
    std::fflush(nullptr);
    _exit(0);
}

}  // namespace

ChildOutcome RunInCrashChild(const TempDataHome& dataHome, const std::function<void()>& body,
                             const CrashChildOptions& options) {
    ChildOutcome outcome;
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        return outcome;
    }
    // Flushing first keeps text buffered in the parent from being copied into the child and
    // written twice.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        dup2(pipeEnds[1], STDOUT_FILENO);
        dup2(pipeEnds[1], STDERR_FILENO);
        close(pipeEnds[1]);
        RunChild(dataHome, body, options);
    }
    // The parent must close its write end, or read would never see end-of-file.
    close(pipeEnds[1]);
    char buffer[4096];
    // Draining before waitpid keeps a child that prints more than the pipe holds from blocking;
    // end-of-file comes once every holder of the write end has closed it.
    for (;;) {
        const ssize_t got = read(pipeEnds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        outcome.output.append(buffer, static_cast<size_t>(got));
    }
    close(pipeEnds[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // exitCode stays -1 unless the child exited, and signal stays 0 unless it was killed.
    outcome.exited = WIFEXITED(status);
    outcome.exitCode = outcome.exited ? WEXITSTATUS(status) : -1;
    outcome.signalled = WIFSIGNALED(status);
    outcome.signal = outcome.signalled ? WTERMSIG(status) : 0;
    return outcome;
}

std::vector<std::string> ListFolder(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return names;
    }
    // readdir returns entries in no fixed order, so the sort gives tests a stable list.
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// A missing or unreadable file gives an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace KST::testing
