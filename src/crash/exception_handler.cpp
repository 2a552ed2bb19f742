/*
 * Catches the fatal signals process-wide and hands each one to the single active ExceptionHandler.
 * Install(true) registers OnFatalSignal for all six signals, saving their previous actions, and
 * stores the handler in gActiveHandler. On a fault, HandleFault fills the handler's CrashRecord
 * and forms the file paths from the patterns. It then forks the reporter with the read end of a
 * pipe on descriptor 3, waits for it and calls the listener. OnFatalSignal then applies the
 * response: it returns, calls _exit, or uses PassOn for the earlier disposition.
 */
#include "crash/exception_handler.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "crash/crash_time.h"
#include "kernel/thread_start.h"

extern char** environ;

namespace KST {
namespace {

// Each signal's position here is its slot in gPreviousActions, as found by SlotOf.
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP};
constexpr int kFatalSignalCount = sizeof kFatalSignals / sizeof kFatalSignals[0];

// The reporter reads the crash record from this descriptor.
constexpr int kRecordDescriptor = 3;
// The reporter receives the descriptor number as text in its only argument, so this text must
// spell kRecordDescriptor.
const char kRecordDescriptorArgument[] = "3";
const char kReporterFileName[] = "camera_tool_crash_reporter";

// The same size every other thread gets from ThreadSignalStack.
constexpr size_t kAlternateStackSize = kSignalStackSize;

// Read inside the signal handler; the last Install(true) replaces any earlier active handler.
std::atomic<ExceptionHandler*> gActiveHandler{nullptr};
struct sigaction gPreviousActions[kFatalSignalCount];
bool gSignalsRegistered = false;
void* gAlternateStack = nullptr;

int SlotOf(int signal) {
    for (int i = 0; i < kFatalSignalCount; ++i) {
        if (kFatalSignals[i] == signal) {
            return i;
        }
    }
    return -1;
}

pid_t CurrentThreadId() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// When the text is too long for out, nothing is copied, so out keeps what it held.
bool CopyText(const char* text, char* out, size_t outSize) {
    const size_t length = std::strlen(text);
    if (length + 1 > outSize) {
        return false;
    }
    std::memcpy(out, text, length + 1);
    return true;
}

// Reads TracerPid from /proc/self/status with plain system calls (safe inside a signal handler).
bool TracerAttached() {
    const int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    char buffer[4096];
    size_t filled = 0;
    for (;;) {
        // At most 4095 bytes are read so the terminator always fits; an unreadable file or a
        // missing field counts as no tracer.
        const ssize_t got = read(fd, buffer + filled, sizeof buffer - 1 - filled);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        filled += static_cast<size_t>(got);
        if (filled == sizeof buffer - 1) {
            break;
        }
    }
    close(fd);
    buffer[filled] = '\0';
    const char* field = std::strstr(buffer, "TracerPid:");
    if (field == nullptr) {
        return false;
    }
    for (field += 10; *field == ' ' || *field == '\t'; ++field) {
    }
    // TracerPid is 0 when nothing traces the process, so a first digit from 1 to 9 means a tracer.
    return *field >= '1' && *field <= '9';
}

bool WriteAll(int fd, const void* data, size_t size) {
    const char* at = static_cast<const char*>(data);
    // Repeats until every byte is written and retries on EINTR; an error or a zero-byte write ends
    // it with false.
    while (size > 0) {
        const ssize_t written = write(fd, at, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        at += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// The local application-data folder: $XDG_DATA_HOME, else ~/.local/share.
std::string DataFolder() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg != nullptr && xdg[0] == '/') {
        return xdg;
    }
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "") + "/.local/share";
}

bool MakeFolders(const std::string& path) {
    // Creates each prefix that ends before a slash and then the whole path. The search starts at 1
    // so the leading slash gives no empty part: "/a/b" makes "/a" and then "/a/b". Folders that
    // already exist are accepted.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (!part.empty() && mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
        if (slash == std::string::npos) {
            return true;
        }
    }
}

std::string ExecutableFolder() {
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        return ".";
    }
    path[length] = '\0';
    std::string folder(path);
    const size_t slash = folder.rfind('/');
    return slash == std::string::npos ? "." : folder.substr(0, slash);
}

void EnsureAlternateStack() {
    stack_t current = {};
    // sigaltstack is per thread: a stack already enabled with enough room, such as one set at
    // thread entry, is kept.
    if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0 &&
        current.ss_size >= kAlternateStackSize) {
        return;
    }
    if (gAlternateStack == nullptr) {
        void* memory =
            mmap(nullptr, kAlternateStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
        if (memory == MAP_FAILED) {
            return;
        }
        gAlternateStack = memory;
    }
    stack_t stack = {};
    stack.ss_sp = gAlternateStack;
    stack.ss_size = kAlternateStackSize;
    sigaltstack(&stack, nullptr);
}

bool IsHardwareFault(int signal, const siginfo_t* info) {
    // A positive si_code means the kernel raised the signal for the current instruction, which
    // runs again when the handler returns.
    return info->si_code > 0 && (signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE || signal == SIGILL);
}

// Lets the signal take its normal course: the handler that was in place before ours, else the default.
void PassOn(int slot, int signal, siginfo_t* info, void* context) {
    const struct sigaction& previous = gPreviousActions[slot];
    const bool raisedByProgram = info->si_code <= 0;
    // An earlier handler is called directly, in either form. An ignored signal is dropped only
    // when a process sent it; an ignored hardware fault falls through to the default action.
    if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
        previous.sa_sigaction(signal, info, context);
        return;
    }
    if ((previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
        previous.sa_handler(signal);
        return;
    }
    if (previous.sa_handler == SIG_IGN && raisedByProgram) {
        return;
    }
    struct sigaction defaultAction = {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    // Resetting to the default action makes the repeated or re-sent signal end the process.
    sigaction(signal, &defaultAction, nullptr);
    // A faulting instruction faults again when the handler returns; anything else is sent once more.
    if (!IsHardwareFault(signal, info)) {
        // tgkill targets this same thread; sa_mask keeps the signal blocked until the handler
        // returns, so it is delivered then.
        syscall(SYS_tgkill, getpid(), CurrentThreadId(), signal);
    }
}

// True when the program installed its own disposition for a signal it sends itself.
bool ProgramHandlesOwnSignal(int slot, const siginfo_t* info) {
    if (info->si_code > 0) {
        return false;
    }
    const struct sigaction& previous = gPreviousActions[slot];
    // SIG_IGN counts as well, so a signal the program sends itself while ignoring or handling it
    // gets no report and goes straight to that disposition.
    return (previous.sa_flags & SA_SIGINFO) != 0 || previous.sa_handler != SIG_DFL;
}

void OnFatalSignal(int signal, siginfo_t* info, void* context) {
    const int savedErrno = errno;
    const int slot = SlotOf(signal);
    ExceptionHandler* handler = gActiveHandler.load();
    int32_t response = ExceptionHandler::kContinueSearch;
    // There is no report without an active handler or for a signal the program handles itself;
    // response then stays kContinueSearch, so any of the six signals is passed on.
    if (handler != nullptr && slot >= 0 && !ProgramHandlesOwnSignal(slot, info)) {
        // The result of HandleFault is not checked: a second faulting thread that finds the
        // handler busy still gets the configured response.
        handler->HandleFault(signal, info, context);
        response = handler->Response();
        if (response == ExceptionHandler::kTerminate) {
            // _exit ends the process without running exit handlers or flushing stdio.
            _exit(static_cast<int>(handler->TerminateExitCode()));
        }
    }
    if (response != ExceptionHandler::kResumeExecution && slot >= 0) {
        PassOn(slot, signal, info, context);
    }
    errno = savedErrno;
}

bool RegisterSignalHandlers() {
    struct sigaction action = {};
    action.sa_sigaction = OnFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    // Every fatal signal stays blocked while one is handled: a fault inside the handler then takes the
    // default action at once instead of starting a second report.
    sigemptyset(&action.sa_mask);
    for (int signal : kFatalSignals) {
        sigaddset(&action.sa_mask, signal);
    }
    for (int i = 0; i < kFatalSignalCount; ++i) {
        // Each signal's previous action is saved in its slot; if one registration fails, those
        // already made are undone and none stay registered.
        if (sigaction(kFatalSignals[i], &action, &gPreviousActions[i]) != 0) {
            for (int j = 0; j < i; ++j) {
                sigaction(kFatalSignals[j], &gPreviousActions[j], nullptr);
            }
            return false;
        }
    }
    return true;
}

void UnregisterSignalHandlers() {
    for (int i = 0; i < kFatalSignalCount; ++i) {
        sigaction(kFatalSignals[i], &gPreviousActions[i], nullptr);
    }
}

}  // namespace

// The default patterns put the files directly in the data folder and the reporter beside the
// executable; a path too long for its array leaves that array empty.
ExceptionHandler::ExceptionHandler() {
    const std::string folder = DataFolder() + "/";
    CopyText((folder + "Exception Report (%s).txt").c_str(), reportPattern_, sizeof reportPattern_);
    CopyText((folder + "Exception Minidump (%s).mdmp").c_str(), minidumpPattern_, sizeof minidumpPattern_);
    CopyText((ExecutableFolder() + "/" + kReporterFileName).c_str(), reporterPath_, sizeof reporterPath_);
}

ExceptionHandler::~ExceptionHandler() { Install(false); }

bool ExceptionHandler::Install(bool install) {
    if (install) {
        // Another handler's removal may have taken the signal handlers away while this one stayed installed.
        if (!gSignalsRegistered) {
            if (!RegisterSignalHandlers()) {
                return false;
            }
            gSignalsRegistered = true;
        }
        EnsureAlternateStack();
        installed_ = true;
        gActiveHandler.store(this);
        return true;
    }
    if (installed_) {
        installed_ = false;
        ExceptionHandler* expected = this;
        // Only the handler that is still active unregisters: if A installs and then B, removing A
        // leaves B active and the signals registered.
        if (gActiveHandler.compare_exchange_strong(expected, nullptr) && gSignalsRegistered) {
            UnregisterSignalHandlers();
            gSignalsRegistered = false;
        }
    }
    return true;
}

void ExceptionHandler::SetListener(ExceptionListener* listener, uintptr_t listenerValue) {
    listener_ = listener;
    listenerValue_ = listenerValue;
}

bool ExceptionHandler::SetReportLocation(const char* organisation, const char* application,
                                         const char* reportFilePattern, const char* minidumpFilePattern) {
    // The patterns are cleared first, so a null or empty pattern disables that file. The result is
    // false when a folder could not be made or a path does not fit, but the patterns that fit are
    // still kept.
    const std::string folder = DataFolder() + "/" + organisation + "/" + application;
    const bool created = MakeFolders(folder);
    const std::string prefix = folder + "/";
    bool fits = true;
    reportPattern_[0] = '\0';
    minidumpPattern_[0] = '\0';
    if (reportFilePattern != nullptr && reportFilePattern[0] != '\0') {
        // CopyText comes first in the && so it runs even when fits is already false.
        fits = CopyText((prefix + reportFilePattern).c_str(), reportPattern_, sizeof reportPattern_) && fits;
    }
    if (minidumpFilePattern != nullptr && minidumpFilePattern[0] != '\0') {
        fits = CopyText((prefix + minidumpFilePattern).c_str(), minidumpPattern_, sizeof minidumpPattern_) && fits;
    }
    return created && fits;
}

void ExceptionHandler::SetResponse(int32_t response, uint32_t terminateExitCode) {
    response_ = response;
    terminateExitCode_ = terminateExitCode;
}

bool ExceptionHandler::SetReporterPath(const char* path) { return CopyText(path, reporterPath_, sizeof reporterPath_); }

bool ExceptionHandler::HandleFault(int signal, const void* signalInfo, const void* userContext) {
    int32_t idle = 0;
    // busy_ lets only one fault be handled at a time; a fault on another thread meanwhile returns
    // false without a report.
    if (!busy_.compare_exchange_strong(idle, 1)) {
        return false;
    }
    const auto* info = static_cast<const siginfo_t*>(signalInfo);
    const auto* context = static_cast<const ucontext_t*>(userContext);

    CrashRecord& record = record_;
    // Zeroing leaves both path arrays empty unless a pattern expands, so an unset or oversized
    // pattern requests no file.
    std::memset(&record, 0, sizeof record);
    record.magic = kCrashRecordMagic;
    record.version = kCrashRecordVersion;
    record.size = sizeof record;
    record.processId = getpid();
    record.threadId = CurrentThreadId();
    record.signal = signal;
    record.signalCode = info->si_code;
    record.senderPid = info->si_code <= 0 ? info->si_pid : 0;
    record.threadHandle = static_cast<uint64_t>(pthread_self());
    record.faultAddress = reinterpret_cast<uint64_t>(info->si_addr);
    record.debuggerPresent = TracerAttached() ? 1 : 0;
    record.hideProcessList = hideProcessList_ ? 1 : 0;
    // The copies rely on the platform's register and FXSAVE areas having exactly these sizes; the
    // asserts stop any build where they differ.
    static_assert(sizeof record.generalRegisters == sizeof context->uc_mcontext.gregs, "register layout");
    std::memcpy(record.generalRegisters, context->uc_mcontext.gregs, sizeof record.generalRegisters);
    // fpregs can be null, and then hasFloatState stays 0 from the zeroing.
    if (context->uc_mcontext.fpregs != nullptr) {
        static_assert(sizeof record.floatState == sizeof *context->uc_mcontext.fpregs, "float state layout");
        std::memcpy(record.floatState, context->uc_mcontext.fpregs, sizeof record.floatState);
        record.hasFloatState = 1;
    }

    timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    record.timeSeconds = now.tv_sec;
    const std::tm gmt = BreakDownGmt(now.tv_sec);
    char stamp[32];
    FormatFileTimeStamp(gmt, stamp, sizeof stamp);
    if (reportPattern_[0] != '\0') {
        ExpandPathPattern(reportPattern_, stamp, record.reportPath, sizeof record.reportPath);
    }
    if (minidumpPattern_[0] != '\0') {
        ExpandPathPattern(minidumpPattern_, stamp, record.minidumpPath, sizeof record.minidumpPath);
    }

    StartReporter(record);
    if (listener_ != nullptr) {
        // The listener runs on the faulting thread, inside the signal handler, after the reporter
        // has exited.
        listener_->OnException(listenerValue_, this, gmt, record.reportPath);
    }
    // busy_ is released only after the listener returns.
    busy_.store(0);
    return true;
}

void ExceptionHandler::StartReporter(const CrashRecord& record) {
    if (record.reportPath[0] == '\0' && record.minidumpPath[0] == '\0') {
        return;
    }
    int pipeEnds[2];
    // Both pipe ends are close-on-exec so the reporter inherits neither; the child then places the
    // read end on descriptor 3 without the flag.
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
        return;
    }
    const pid_t child = _Fork();
    if (child == 0) {
        if (pipeEnds[0] == kRecordDescriptor) {
            // dup2 onto the same descriptor changes nothing, so the flag is cleared directly when
            // the read end already is 3.
            fcntl(kRecordDescriptor, F_SETFD, 0);
        } else {
            dup2(pipeEnds[0], kRecordDescriptor);
        }
        sigset_t none;
        sigemptyset(&none);
        // The child inherits the handler's mask with all fatal signals blocked; clearing it lets
        // the reporter receive them normally.
        sigprocmask(SIG_SETMASK, &none, nullptr);
        char* const arguments[] = {reporterPath_, const_cast<char*>(kRecordDescriptorArgument), nullptr};
        execve(reporterPath_, arguments, environ);
        // Reached only when execve fails, for example with an empty reporterPath_.
        _exit(127);
    }
    close(pipeEnds[0]);
    if (child < 0) {
        close(pipeEnds[1]);
        return;
    }
    // The reporter stops and reads this process; allow it even where tracing is limited to ancestors.
    prctl(PR_SET_PTRACER, child, 0, 0, 0);
    WriteAll(pipeEnds[1], &record, sizeof record);
    close(pipeEnds[1]);
    int status = 0;
    // Waiting until the reporter exits means the listener sees finished files; EINTR restarts the
    // wait.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace KST
