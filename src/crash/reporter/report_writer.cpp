/*
 * Builds a plain-text crash report from the crash record, the process snapshot and the system
 * facts. WriteReportFile announces the report, opens the file and hands it to a ReportSink.
 * WriteReportSections then calls the section writers in a fixed order: exception, app, system,
 * displays, threads, modules, processes. Every line goes through ReportSink::Write, which copies
 * it to the open file, standard output and the debugger output, so the sections also appear
 * outside the file. The file pointer is the only state the sink keeps; it is set before the
 * sections and cleared before the file is closed.
 */
#include "crash/reporter/report_writer.h"

#include <dirent.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdarg>
#include <cstring>
#include <ctime>
#include <string>

#include "crash/fault_description.h"
#include "kernel/debugger_output.h"

namespace KST {
namespace {

constexpr size_t kLineBufferSize = 4096;
// Caps the module table: with more modules than this, only the first 200 in snapshot order are
// written.
constexpr size_t kMaxModuleLines = 200;
// Identifier passed to openlog, so the system log entry names its source.
const char kEventSource[] = "KestraVR";

using ULL = unsigned long long;

// Renders a broken-down time as year/month/day hour:minute:second; the 64-byte buffer is far
// larger than the 19 characters this produces.
std::string FormatTime(const std::tm& time) {
    char text[64];
    std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &time);
    return text;
}

// Shows a thread id in decimal and in hex, e.g. 4660 becomes "4660 (0x1234)".
std::string ThreadIdText(uint64_t id) {
    char text[64];
    std::snprintf(text, sizeof text, "%llu (0x%llx)", static_cast<ULL>(id), static_cast<ULL>(id));
    return text;
}

// Wraps text in double quotes and writes (unknown) for empty text, so an empty module name still
// fills a visible column.
std::string Quoted(const std::string& text) { return "\"" + (text.empty() ? std::string("(unknown)") : text) + "\""; }

// Collects the signal, its code, the fault address and three saved register slots from the record
// into the form DescribeFault takes; nothing here comes from the live threads.
FaultFacts FactsOf(const CrashRecord& record) {
    FaultFacts fault;
    fault.signal = record.signal;
    fault.code = record.signalCode;
    fault.faultAddress = record.faultAddress;
    fault.instructionAddress = record.generalRegisters[kRegRip];
    fault.stackPointer = record.generalRegisters[kRegRsp];
    fault.errorCode = record.generalRegisters[kRegErr];
    return fault;
}

// Reads the thread's comm file, capped at 256 bytes, and strips trailing newlines so the name fits
// inside one report line.
std::string ThreadName(int processId, int threadId) {
    std::string name =
        ReadTextFile("/proc/" + std::to_string(processId) + "/task/" + std::to_string(threadId) + "/comm", 256);
    while (!name.empty() && name.back() == '\n') {
        name.pop_back();
    }
    return name;
}

void WriteExceptionInfo(const CrashRecord& record, const ProcessSnapshot& snapshot, ReportSink& sink) {
    sink.Write("%s Info\n", "Exception");
    sink.Write("%s report file: %s\n", "Exception", record.reportPath);
    // The minidump line appears only when a minidump path was given, which is the same test main
    // uses before writing one.
    if (record.minidumpPath[0] != '\0') {
        sink.Write("%s minidump file: %s\n", "Exception", record.minidumpPath);
    }
    const time_t seconds = static_cast<time_t>(record.timeSeconds);
    std::tm gmt = {};
    std::tm local = {};
    // The reentrant conversions fill the two local tm values instead of a shared static buffer, so
    // both results stay valid side by side.
    gmtime_r(&seconds, &gmt);
    localtime_r(&seconds, &local);
    sink.Write("Time (GMT): %s\n", FormatTime(gmt).c_str());
    sink.Write("Time (local): %s\n", FormatTime(local).c_str());
    const std::string threadName = ThreadName(record.processId, record.threadId);
    sink.Write("Thread name: %s\n", threadName.empty() ? "(not available)" : threadName.c_str());
    sink.Write("Thread handle: %s\n", FormatAddress(record.threadHandle).c_str());
    sink.Write("Thread sys id: %s\n", ThreadIdText(static_cast<uint64_t>(record.threadId)).c_str());
    const FaultFacts fault = FactsOf(record);
    sink.Write("Exception instruction address: %s (see callstack below)\n",
               FormatAddress(fault.instructionAddress).c_str());
    sink.Write("Exception description: %s\n", DescribeFault(fault).c_str());
    const StackFrame& location = snapshot.faultLocation;
    // Prefers the source file and line. Without them, but with a resolved symbol, it prints the
    // function and its displacement cast to int, e.g. "Render (42)". With neither, no location
    // line is written.
    if (!location.sourceFile.empty()) {
        sink.Write("Exception location: %s (%d)\n", location.sourceFile.c_str(), location.line);
    } else if (snapshot.faultLocationKnown) {
        sink.Write("Exception location: %s (%d)\n", location.function.c_str(), static_cast<int>(location.displacement));
    }
}

void WriteAppInfo(const ProcessSnapshot& snapshot, ReportSink& sink) {
    sink.Write("\nApp Info\n");
    sink.Write("Process path: %s\n", snapshot.executablePath.c_str());
    sink.Write("App format: 64 bit\n");
    // Executables here carry no version resource.
    sink.Write("App version info not present\n");
}

void WriteSystemInfo(const CrashRecord& record, const SystemFacts& facts, ReportSink& sink) {
    sink.Write("\nSystem Info\n");
    // The kernel's version text plays the part of the service-pack text: it follows the name too.
    const std::string& servicePack = facts.kernelVersion;
    const std::string osName = servicePack.empty() ? facts.osName : facts.osName + ", " + servicePack;
    sink.Write("OS name: %s, version: %u.%u build %u, %s, platform id: %u, service pack: %s\n", osName.c_str(),
               facts.majorVersion, facts.minorVersion, facts.buildNumber, "64 bit", kLinuxPlatformId,
               servicePack.empty() ? "<none>" : servicePack.c_str());
    sink.Write("Debugger present: %s\n", record.debuggerPresent != 0 ? "yes" : "no");
    sink.Write("Processor count: %u\n", facts.processorCount);
    sink.Write("Processor type: x86-64\n");
    sink.Write("Processor level: %u\n", facts.processorLevel);
    sink.Write("Processor revision: %u\n", facts.processorRevision);
    const uint64_t total = facts.totalPhysicalKib;
    // Load is the used share of physical memory in whole percent: a total of 16000 KiB with 4000
    // available gives 12000 * 100 / 16000 = 75. std::min stops the used amount from wrapping below
    // zero if available exceeds total, and a zero total gives 0 instead of a division by zero.
    const int load =
        total > 0 ? static_cast<int>((total - std::min(total, facts.availablePhysicalKib)) * 100 / total) : 0;
    sink.Write("Memory load: %d%%\n", load);
    // Shifting KiB right by 10 gives whole MiB, rounded down; the virtual figures below are in
    // bytes, hence their shift by 20.
    sink.Write("Total physical memory: %lld MiB\n", static_cast<long long>(facts.totalPhysicalKib >> 10));
    sink.Write("Available physical memory: %lld MiB\n", static_cast<long long>(facts.availablePhysicalKib >> 10));
    sink.Write("Total page file memory: %lld MiB\n", static_cast<long long>(facts.totalSwapKib >> 10));
    sink.Write("Available page file memory: %lld MiB\n", static_cast<long long>(facts.freeSwapKib >> 10));
    sink.Write("Total virtual memory: %lld MiB\n", static_cast<long long>(facts.totalVirtualBytes >> 20));
    sink.Write("Free virtual memory: %lld MiB\n", static_cast<long long>(facts.freeVirtualBytes >> 20));
}

void WriteDisplays(const SystemFacts& facts, ReportSink& sink) {
    // Each device gets one summary line, and the first one listed is reported as primary;
    // ListDisplayDevices sorts by name, so that is the lowest-sorting card.
    int index = 0;
    for (const DisplayDevice& device : facts.displays) {
        sink.Write("Display Device %d name: %s, context: %s, primary: %s, mirroring: %s\n", index, device.name.c_str(),
                   device.driver.c_str(), index == 0 ? "yes" : "no", "no");
        ++index;
    }
    if (facts.displays.empty()) {
        return;
    }
    // The adapter list is left out entirely when no devices were found; within it a blank line
    // separates adapters, and empty driver or PCI id lines are skipped.
    sink.Write("\nDisplay adapter list\n");
    unsigned adapter = 0;
    for (const DisplayDevice& device : facts.displays) {
        if (adapter > 0) {
            sink.Write("\n");
        }
        sink.Write("Info for display adapter %u\n", adapter++);
        if (!device.driver.empty()) {
            sink.Write("Display Adapter Name: %s\n", device.driver.c_str());
        }
        if (!device.pciId.empty()) {
            sink.Write("Display Adapter DeviceID: %s\n", device.pciId.c_str());
        }
    }
}

void WriteBacktrace(const ThreadSnapshot& thread, ReportSink& sink) {
    if (thread.frames.empty()) {
        sink.Write("<Unable to read backtrace>\n\n");
        return;
    }
    // Each frame line holds the index, the module padded to 24 columns, the address and
    // function+displacement, plus file:line when known. The last frame gets an extra newline so
    // threads are separated by a blank line.
    for (size_t i = 0; i < thread.frames.size(); ++i) {
        const StackFrame& frame = thread.frames[i];
        const char* end = i + 1 == thread.frames.size() ? "\n" : "";
        const char* module = frame.moduleName.empty() ? "(unknown module)" : frame.moduleName.c_str();
        const char* function = frame.function.empty() ? "(unknown function)" : frame.function.c_str();
        const std::string address = FormatAddress(frame.address);
        if (!frame.sourceFile.empty()) {
            sink.Write("%-2u %-24s %s %s+%d %s:%d\n%s", static_cast<unsigned>(i), module, address.c_str(), function,
                       static_cast<int>(frame.displacement), frame.sourceFile.c_str(), frame.line, end);
        } else {
            sink.Write("%-2u %-24s %s %s+%d\n%s", static_cast<unsigned>(i), module, address.c_str(), function,
                       static_cast<int>(frame.displacement), end);
        }
    }
}

void WriteThreads(const ProcessSnapshot& snapshot, ReportSink& sink) {
    sink.Write("\nThread list\n");
    for (const ThreadSnapshot& thread : snapshot.threads) {
        // Threads that could not be stopped have no registers or frames, so only their id is
        // listed.
        if (!thread.stopped) {
            sink.Write("Skipping thread id: %u\n", static_cast<unsigned>(thread.threadId));
            continue;
        }
        char priority[96];
        std::snprintf(priority, sizeof priority, "base priority: %ld, delta priority: %ld%s", thread.basePriority,
                      thread.deltaPriority, thread.isFaultingThread ? ", exception thread" : "");
        // Only the faulting thread's stack pointer is shown; every other thread reports 0 as its
        // stack current.
        const uint64_t current = thread.isFaultingThread ? thread.registers.rsp : 0;
        sink.Write("Thread id: %s, stack base: %s, stack limit: %s, stack current: %s, %s\n",
                   ThreadIdText(static_cast<uint64_t>(thread.threadId)).c_str(),
                   FormatAddress(thread.stackBase).c_str(), FormatAddress(thread.stackLimit).c_str(),
                   FormatAddress(current).c_str(), priority);
        WriteBacktrace(thread, sink);
    }
}

void WriteModules(const ProcessSnapshot& snapshot, ReportSink& sink) {
    sink.Write("\nModule list\n");
    sink.Write("Base                Size               Entrypoint         Name                     Path\n");
    size_t count = 0;
    for (const ModuleSnapshot& module : snapshot.modules) {
        // Post-increment makes this test true on the 201st module, so at most kMaxModuleLines rows
        // are written.
        if (count++ == kMaxModuleLines) {
            break;
        }
        sink.Write("0x%016llx 0x%016llx 0x%016llx %-24s %s\n", static_cast<ULL>(module.base),
                   static_cast<ULL>(module.size), static_cast<ULL>(module.entryPoint), Quoted(module.name).c_str(),
                   Quoted(module.path).c_str());
    }
}

void WriteProcesses(const CrashRecord& record, ReportSink& sink) {
    sink.Write("\nProcess list\n");
    // The record's privacy flag suppresses the whole listing, leaving only the heading and a
    // notice.
    if (record.hideProcessList != 0) {
        sink.Write("Disabled by report privacy settings\n");
        return;
    }
    DIR* dir = opendir("/proc");
    if (dir == nullptr) {
        sink.Write("Unable to read process list\n");
        return;
    }
    sink.Write("Process Id File\n");
    while (dirent* entry = readdir(dir)) {
        char* end = nullptr;
        const long id = std::strtol(entry->d_name, &end, 10);
        // Only entries whose whole name is a positive decimal number count as process folders;
        // ".", ".." and names such as "self" fail this test.
        if (end == entry->d_name || *end != '\0' || id <= 0) {
            continue;
        }
        const std::string folder = std::string("/proc/") + entry->d_name;
        char path[4096];
        // readlink does not terminate its text, so the returned length builds the string. When the
        // link cannot be read or is empty, the comm name is used instead.
        const ssize_t length = readlink((folder + "/exe").c_str(), path, sizeof path - 1);
        std::string file = length > 0 ? std::string(path, static_cast<size_t>(length)) : "";
        if (file.empty()) {
            file = ReadTextFile(folder + "/comm", 256);
            while (!file.empty() && file.back() == '\n') {
                file.pop_back();
            }
        }
        // Ids print as 8-digit hex, e.g. 1234 becomes 0x000004d2.
        sink.Write("0x%08x %s\n", static_cast<unsigned>(id), file.c_str());
    }
    closedir(dir);
}

}  // namespace

// Formats into a stack buffer; output longer than 4095 characters is cut, and a formatting error
// drops the line entirely. The same text then goes to the file if one is set, to standard output
// and to the debugger output.
void ReportSink::Write(const char* format, ...) {
    char line[kLineBufferSize];
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    if (length < 0) {
        return;
    }
    if (file_ != nullptr) {
        std::fputs(line, file_);
    }
    std::fputs(line, stdout);
    WriteDebuggerOutput(line);
}

// The call order fixes the report's layout.
void WriteReportSections(const CrashRecord& record, const ProcessSnapshot& snapshot, const SystemFacts& facts,
                         ReportSink& sink) {
    WriteExceptionInfo(record, snapshot, sink);
    WriteAppInfo(snapshot, sink);
    WriteSystemInfo(record, facts, sink);
    WriteDisplays(facts, sink);
    WriteThreads(snapshot, sink);
    WriteModules(snapshot, sink);
    WriteProcesses(record, sink);
}

bool WriteReportFile(const CrashRecord& record, const ProcessSnapshot& snapshot, const SystemFacts& facts) {
    ReportSink sink;
    // The announcement is written before the file is opened, so it reaches standard output, the
    // debugger output and the system log even when opening fails.
    sink.Write("[ExceptionHandler] Exception caught! ");
    // The message is formatted once so that the sink and syslog receive identical text.
    char announcement[kLineBufferSize];
    std::snprintf(announcement, sizeof announcement, "Writing report to file: %s\n", record.reportPath);
    sink.Write("%s", announcement);

    openlog(kEventSource, LOG_PID, LOG_USER);
    syslog(LOG_ERR, "%s", announcement);
    closelog();

    // Mode "w" truncates any earlier report at this path.
    std::FILE* file = std::fopen(record.reportPath, "w");
    if (file == nullptr) {
        return false;
    }
    sink.SetFile(file);
    WriteReportSections(record, snapshot, facts, sink);
    // The sink drops the file before it is closed, so no later Write can reach a closed stream.
    sink.SetFile(nullptr);
    // The flush and close results are both checked, since buffered data may fail to reach the file
    // at either step.
    const bool flushed = std::fflush(file) == 0;
    return std::fclose(file) == 0 && flushed;
}

}  // namespace KST
