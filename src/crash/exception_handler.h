#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>

#include "crash/crash_record.h"

namespace KST {

// Turns a fatal signal anywhere in the process (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP) into a
// plain-text crash report, a minidump and a call to a listener, then lets the signal take its normal course.
//
// The signal handler runs on an alternate stack, so a stack overflow still gets a report. It allocates
// nothing: it captures the fault, forms the two file paths and starts the reporter program
// (camera_tool_crash_reporter, beside the executable), which stops the process's threads, walks their
// stacks and writes both files. When the reporter has finished, the listener runs on the faulting thread.
//
// Installing it (as the tool does when it starts):
//
//     KST::ExceptionHandler handler;                 // lives as long as the application object
//     handler.SetListener(&guiListener, 0);
//     handler.SetReportLocation("Kestra", "CameraCalibraton",
//                               "Exception Report (%s).txt", "Exception Minidump (%s).mdmp");
//     handler.SetProcessListHidden(true);
//     handler.Install(true);                         // on the main thread: its alternate stack is set here
//
// The thread that calls Install(true) gets its alternate stack there; every other thread the program
// starts gets its own at its entry (KST::StartThread or ThreadSignalStack, kernel/thread_start.h), so a
// stack overflow on any of them is reported too.
class ExceptionHandler {
  public:
    // Called after the report and the minidump are written. The result is ignored.
    class ExceptionListener {
      public:
        virtual ~ExceptionListener() = default;
        virtual int OnException(uintptr_t listenerValue, ExceptionHandler* handler, const std::tm& exceptionTimeGmt,
                                const char* reportPath) = 0;
    };

    // What the handler does once a fault is reported (any other value passes the signal on too).
    enum Response : int32_t {
        kResumeExecution = 0,  // return to the faulting instruction
        kContinueSearch = 1,   // pass the signal on: the program's own handler, else the default action
        kTerminate = 2,        // end the process at once with the terminate exit code
    };

    ExceptionHandler();
    ~ExceptionHandler();
    ExceptionHandler(const ExceptionHandler&) = delete;
    ExceptionHandler& operator=(const ExceptionHandler&) = delete;

    // True: make this the process's active handler (registering the signal handlers if none are).
    // False: stop being the active handler; the signal handlers are removed when no handler is active.
    bool Install(bool install);

    void SetListener(ExceptionListener* listener, uintptr_t listenerValue);

    // Reports go to $XDG_DATA_HOME/<organisation>/<application>/ (created if missing). A pattern that holds
    // "%s" gets the GMT time of the fault ("2026-12-14 09.05.03"); an empty pattern writes no such file.
    bool SetReportLocation(const char* organisation, const char* application, const char* reportFilePattern,
                           const char* minidumpFilePattern);

    void SetProcessListHidden(bool hidden) { hideProcessList_ = hidden; }
    void SetResponse(int32_t response, uint32_t terminateExitCode = 0);

    // The reporter program to start; by default camera_tool_crash_reporter beside the executable.
    bool SetReporterPath(const char* path);

    bool IsInstalled() const { return installed_; }
    bool IsBusy() const { return busy_.load() != 0; }
    const char* ReportPathPattern() const { return reportPattern_; }
    const char* MinidumpPathPattern() const { return minidumpPattern_; }

    // Entry from the process-wide signal handler. Returns false when another fault is being handled.
    bool HandleFault(int signal, const void* signalInfo, const void* userContext);
    int32_t Response() const { return response_; }
    uint32_t TerminateExitCode() const { return terminateExitCode_; }

  private:
    void StartReporter(const CrashRecord& record);

    bool installed_ = false;
    bool hideProcessList_ = true;
    int32_t response_ = kContinueSearch;
    uint32_t terminateExitCode_ = 0;
    ExceptionListener* listener_ = nullptr;
    uintptr_t listenerValue_ = 0;
    std::atomic<int32_t> busy_{0};
    char reportPattern_[kCrashPathSize] = {};
    char minidumpPattern_[kCrashPathSize] = {};
    char reporterPath_[kCrashPathSize] = {};
    CrashRecord record_ = {};  // filled while handling; kept here so the alternate stack stays small
};

}  // namespace KST
