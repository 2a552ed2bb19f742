#pragma once

#include <sys/user.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "crash/crash_record.h"
#include "crash/reporter/proc_text.h"

namespace KST {

struct StackFrame {
    uint64_t address = 0;
    std::string moduleName;  // file name without folder, empty when unknown
    std::string function;    // demangled, empty when unknown
    int64_t displacement = 0;
    std::string sourceFile;  // empty without line information
    int line = 0;
};

struct ThreadSnapshot {
    int threadId = 0;
    bool stopped = false;  // false: it could not be stopped, nothing else is known
    bool isFaultingThread = false;
    user_regs_struct registers = {};
    user_fpregs_struct floatRegisters = {};
    uint64_t stackBase = 0;   // top of the stack mapping
    uint64_t stackLimit = 0;  // bottom of the stack mapping
    long basePriority = 0;
    long deltaPriority = 0;
    std::vector<StackFrame> frames;
    uint64_t stackCopyStart = 0;
    std::vector<uint8_t> stackCopy;
};

struct ModuleSnapshot {
    uint64_t base = 0;
    uint64_t size = 0;
    uint64_t entryPoint = 0;
    std::string path;
    std::string name;
    std::vector<uint8_t> buildId;
};

// Everything the report and the minidump need, copied out of the faulting process while its threads
// were stopped.
struct ProcessSnapshot {
    int processId = 0;
    std::string executablePath;
    std::vector<ThreadSnapshot> threads;  // in /proc/<pid>/task order
    std::vector<ModuleSnapshot> modules;  // by base address
    std::string mapsText;
    std::string statusText;
    std::vector<MemoryRegion> regions;
    StackFrame faultLocation;  // the fault instruction resolved to a symbol
    bool faultLocationKnown = false;
};

// Stops every thread of the faulting process, walks their stacks, copies registers and stack memory,
// lists the loaded objects, and lets the threads go again. The faulting thread's registers come from
// the crash record: its real ones are inside the signal handler.
bool TakeProcessSnapshot(const CrashRecord& record, ProcessSnapshot* out_snapshot);

// Converts a machine context saved by the signal handler into the register sets ptrace uses.
void RegistersFromRecord(const CrashRecord& record, user_regs_struct* out_registers,
                         user_fpregs_struct* out_floatRegisters);

}  // namespace KST
