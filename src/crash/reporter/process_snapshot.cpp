/*
 * Captures a crashed process from outside: its threads, registers, memory map, loaded modules,
 * symbolized stack traces, stack memory and thread priorities. TakeProcessSnapshot seizes and
 * interrupts each thread with ptrace and reads the memory map only after all of them have stopped.
 * It then opens /proc/<pid>/mem and a libdwfl session (Symbols) to list modules and unwind each
 * stopped thread. The faulting thread is unwound from inside its signal handler, so
 * FaultingThreadTrace cuts the handler frames off, and its registers are replaced with those saved
 * in the crash record. The libdwfl session ends before every stopped thread is detached.
 */
#include "crash/reporter/process_snapshot.h"

#include <cxxabi.h>
#include <dirent.h>
#include <dwarf.h>
#include <elfutils/libdwfl.h>
#include <fcntl.h>
#include <gelf.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace KST {
namespace {

// Unwinding stops after this many frames per thread.
constexpr size_t kMaxFrames = 64;
// The x86-64 System V ABI lets a function use 128 bytes below rsp, so the stack copy starts that
// far below the stack pointer.
constexpr uint64_t kRedZone = 128;
// At most 256 KiB of each stack is copied, counted upward from the copy's start.
constexpr uint64_t kMaxStackCopy = 256 * 1024;
// The kernel keeps this much unmapped below a growing stack.
constexpr uint64_t kStackGuardGap = 1024 * 1024;
// The faulting frame is searched among the first frames of the faulting thread's walk, which starts
// inside the signal handler.
constexpr size_t kFaultFrameSearchDepth = 16;

std::string BaseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Demangle(const char* name) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    if (status != 0 || demangled == nullptr) {
        return name;
    }
    std::string result(demangled);
    std::free(demangled);
    return result;
}

// Reads /proc/<pid>/task. Names that are not wholly a positive number, such as "." and "..", are
// skipped, and the ids come back in ascending order. A directory that cannot be opened gives an
// empty list.
std::vector<int> ListThreadIds(int processId) {
    std::vector<int> ids;
    const std::string folder = "/proc/" + std::to_string(processId) + "/task";
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return ids;
    }
    while (dirent* entry = readdir(dir)) {
        char* end = nullptr;
        const long id = std::strtol(entry->d_name, &end, 10);
        if (end != entry->d_name && *end == '\0' && id > 0) {
            ids.push_back(static_cast<int>(id));
        }
    }
    closedir(dir);
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Seize and interrupt: the thread stops without a signal being queued to it.
bool StopThread(int threadId) {
    // PTRACE_SEIZE attaches without stopping the thread; the interrupt then stops it, and if the
    // interrupt fails the thread is released again.
    if (ptrace(PTRACE_SEIZE, threadId, nullptr, nullptr) != 0) {
        return false;
    }
    if (ptrace(PTRACE_INTERRUPT, threadId, nullptr, nullptr) != 0) {
        ptrace(PTRACE_DETACH, threadId, nullptr, nullptr);
        return false;
    }
    int status = 0;
    for (;;) {
        // __WALL is needed to wait for threads other than the leader; an interrupted wait is
        // retried, and any other result counts as failure.
        const pid_t got = waitpid(threadId, &status, __WALL);
        if (got == threadId && WIFSTOPPED(status)) {
            return true;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        return false;
    }
}

void ResumeThread(int threadId) { ptrace(PTRACE_DETACH, threadId, nullptr, nullptr); }

const MemoryRegion* RegionContaining(const std::vector<MemoryRegion>& regions, uint64_t address) {
    for (const MemoryRegion& region : regions) {
        if (address >= region.start && address < region.end) {
            return &region;
        }
    }
    return nullptr;
}

// Reads /proc/<pid>/mem with the address as the file offset. A short read keeps the bytes obtained
// and shrinks out_bytes to them, and only a read of zero bytes fails.
bool ReadMemory(int memFd, uint64_t address, size_t size, std::vector<uint8_t>* out_bytes) {
    out_bytes->resize(size);
    size_t done = 0;
    while (done < size) {
        const ssize_t got = pread(memFd, out_bytes->data() + done, size - done, static_cast<off_t>(address + done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        done += static_cast<size_t>(got);
    }
    out_bytes->resize(done);
    return done > 0;
}

// The stack mapping of a stack pointer. After a stack overflow the pointer has already moved below the
// mapping, into the guard gap: then the mapping just above it is the stack.
const MemoryRegion* StackRegionOf(const std::vector<MemoryRegion>& regions, uint64_t stackPointer) {
    // Take a stack mapping starting at 0x100000 and rsp 0xff00: no region holds rsp, and the
    // lowest region above it starts 0x100 higher, within the 1 MiB gap, so that region is taken.
    if (const MemoryRegion* region = RegionContaining(regions, stackPointer)) {
        return region;
    }
    const MemoryRegion* above = nullptr;
    for (const MemoryRegion& region : regions) {
        if (region.start > stackPointer && (above == nullptr || region.start < above->start)) {
            above = &region;
        }
    }
    return above != nullptr && above->start - stackPointer <= kStackGuardGap ? above : nullptr;
}

void CopyStack(int memFd, const std::vector<MemoryRegion>& regions, ThreadSnapshot* thread) {
    const uint64_t stackPointer = thread->registers.rsp;
    const MemoryRegion* region = StackRegionOf(regions, stackPointer);
    if (region == nullptr) {
        return;
    }
    // Base and limit are set even when the read below fails; stackCopyStart is set only when some
    // bytes were read.
    thread->stackBase = region->end;
    thread->stackLimit = region->start;
    // The min() keeps rsp - 128 from wrapping when rsp is below 128. Region [0x100000, 0x180000)
    // with rsp 0x170000 gives start 0x16ff80 and end 0x180000, so 0x10080 bytes are copied. After
    // an overflow, rsp lies below the region and start is the region's start.
    const uint64_t start = std::max(region->start, stackPointer - std::min(stackPointer, kRedZone));
    const uint64_t end = std::min(region->end, start + kMaxStackCopy);
    if (ReadMemory(memFd, start, end - start, &thread->stackCopy)) {
        thread->stackCopyStart = start;
    }
}

// A missing or unparsable stat file leaves the thread's priorities as they were.
void ReadPriority(int processId, ThreadSnapshot* thread) {
    const std::string path =
        "/proc/" + std::to_string(processId) + "/task/" + std::to_string(thread->threadId) + "/stat";
    ParseTaskStatPriority(ReadTextFile(path), &thread->basePriority, &thread->deltaPriority);
}

// Symbol services over the stopped process.
class Symbols {
  public:
    // find_elf and find_debuginfo are libdwfl's standard callbacks. Modules are reported from the
    // process's /proc maps. Attaching for unwinding is tried only after reporting succeeded, and
    // the true argument tells libdwfl the threads are already ptrace-stopped by the caller.
    // Resolve and Modules need only dwfl_, while Walk also needs attached_.
    explicit Symbols(int processId) {
        callbacks_.find_elf = dwfl_linux_proc_find_elf;
        callbacks_.find_debuginfo = dwfl_standard_find_debuginfo;
        callbacks_.section_address = nullptr;
        callbacks_.debuginfo_path = nullptr;
        dwfl_ = dwfl_begin(&callbacks_);
        if (dwfl_ == nullptr) {
            return;
        }
        dwfl_report_begin(dwfl_);
        const bool reported = dwfl_linux_proc_report(dwfl_, processId) == 0;
        dwfl_report_end(dwfl_, nullptr, nullptr);
        attached_ = reported && dwfl_linux_proc_attach(dwfl_, processId, true) == 0;
    }
    ~Symbols() {
        if (dwfl_ != nullptr) {
            dwfl_end(dwfl_);
        }
    }
    Symbols(const Symbols&) = delete;
    Symbols& operator=(const Symbols&) = delete;

    // Return addresses of the thread's stack, innermost first; activation frames (the first one and
    // the one a signal interrupted) hold exact instruction addresses.
    struct RawFrame {
        uint64_t address;
        bool activation;
    };
    std::vector<RawFrame> Walk(int threadId) {
        std::vector<RawFrame> frames;
        if (attached_) {
            dwfl_getthread_frames(dwfl_, threadId, &Symbols::OnFrame, &frames);
        }
        return frames;
    }

    // Without a session the frame carries only the address.
    StackFrame Resolve(uint64_t address, bool activation) {
        StackFrame frame;
        frame.address = address;
        if (dwfl_ == nullptr) {
            return frame;
        }
        // A return address points past the call: look up the call itself.
        const uint64_t lookup = activation || address == 0 ? address : address - 1;
        Dwfl_Module* module = dwfl_addrmodule(dwfl_, lookup);
        if (module == nullptr) {
            return frame;
        }
        const char* moduleName =
            dwfl_module_info(module, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        frame.moduleName = moduleName != nullptr ? BaseName(moduleName) : "";
        GElf_Off offset = 0;
        GElf_Sym symbol;
        const char* name = dwfl_module_addrinfo(module, lookup, &offset, &symbol, nullptr, nullptr, nullptr);
        if (name != nullptr) {
            frame.function = Demangle(name);
            // The displacement is measured from the symbol to the original address: a symbol at
            // 0x1000 with return address 0x1010 gives lookup 0x100f, offset 0xf and displacement
            // 0x10.
            frame.displacement = static_cast<int64_t>(offset + (address - lookup));
        }
        // File and line are kept only when both are present and the line is positive.
        if (Dwfl_Line* line = dwfl_module_getsrc(module, lookup)) {
            int lineNumber = 0;
            const char* file = dwfl_lineinfo(line, nullptr, &lineNumber, nullptr, nullptr, nullptr);
            if (file != nullptr && lineNumber > 0) {
                frame.sourceFile = file;
                frame.line = lineNumber;
            }
        }
        return frame;
    }

    std::vector<ModuleSnapshot> Modules() {
        std::vector<ModuleSnapshot> modules;
        if (dwfl_ != nullptr) {
            dwfl_getmodules(dwfl_, &Symbols::OnModule, &modules, 0);
        }
        // Sorted by base address so that the list is in address order.
        std::sort(modules.begin(), modules.end(),
                  [](const ModuleSnapshot& a, const ModuleSnapshot& b) { return a.base < b.base; });
        return modules;
    }

  private:
    // Stops the walk when a pc cannot be read, or once 64 frames are stored.
    static int OnFrame(Dwfl_Frame* state, void* arg) {
        auto* frames = static_cast<std::vector<RawFrame>*>(arg);
        Dwarf_Addr pc = 0;
        bool activation = false;
        if (!dwfl_frame_pc(state, &pc, &activation)) {
            return DWARF_CB_ABORT;
        }
        frames->push_back({pc, activation});
        return frames->size() < kMaxFrames ? DWARF_CB_OK : DWARF_CB_ABORT;
    }

    // Size is 0 when libdwfl reports no end above the start. The entry point is the ELF header's
    // e_entry shifted by the module's load bias, and stays unset when e_entry is 0.
    static int OnModule(Dwfl_Module* module, void**, const char* name, Dwarf_Addr start, void* arg) {
        auto* modules = static_cast<std::vector<ModuleSnapshot>*>(arg);
        ModuleSnapshot entry;
        Dwarf_Addr end = 0;
        dwfl_module_info(module, nullptr, nullptr, &end, nullptr, nullptr, nullptr, nullptr);
        entry.base = start;
        entry.size = end > start ? end - start : 0;
        entry.path = name != nullptr ? name : "";
        entry.name = BaseName(entry.path);
        const unsigned char* bits = nullptr;
        GElf_Addr vaddr = 0;
        const int length = dwfl_module_build_id(module, &bits, &vaddr);
        if (length > 0) {
            entry.buildId.assign(bits, bits + length);
        }
        GElf_Addr bias = 0;
        if (Elf* elf = dwfl_module_getelf(module, &bias)) {
            GElf_Ehdr header;
            if (gelf_getehdr(elf, &header) != nullptr && header.e_entry != 0) {
                entry.entryPoint = header.e_entry + bias;
            }
        }
        modules->push_back(std::move(entry));
        return DWARF_CB_OK;
    }

    Dwfl_Callbacks callbacks_ = {};
    Dwfl* dwfl_ = nullptr;
    bool attached_ = false;
};

// The faulting thread's walk begins in the signal handler; its trace starts at the interrupted
// instruction. When that cannot be found the trace starts at the top with the fault address in front.
std::vector<StackFrame> FaultingThreadTrace(Symbols& symbols, const std::vector<Symbols::RawFrame>& raw,
                                            uint64_t instructionAddress) {
    // The search starts at 1 because frame 0 lies in the handler, and it ends before 16. If raw[3]
    // holds the faulting rip, the trace is the resolved rip followed by raw[4] onward. The rip
    // itself is always resolved as an exact address.
    size_t first = 0;
    bool found = false;
    for (size_t i = 1; i < raw.size() && i < kFaultFrameSearchDepth; ++i) {
        if (raw[i].address == instructionAddress) {
            first = i;
            found = true;
            break;
        }
    }
    std::vector<StackFrame> frames;
    frames.push_back(symbols.Resolve(instructionAddress, true));
    for (size_t i = first + 1; i < raw.size(); ++i) {
        frames.push_back(symbols.Resolve(raw[i].address, raw[i].activation));
    }
    if (!found) {
        frames.resize(1);  // the walk did not pass the fault: the rest belongs to the handler
    }
    return frames;
}

}  // namespace

void RegistersFromRecord(const CrashRecord& record, user_regs_struct* out_registers,
                         user_fpregs_struct* out_floatRegisters) {
    const uint64_t* r = record.generalRegisters;
    user_regs_struct& regs = *out_registers;
    regs.r8 = r[kRegR8];
    regs.r9 = r[kRegR9];
    regs.r10 = r[kRegR10];
    regs.r11 = r[kRegR11];
    regs.r12 = r[kRegR12];
    regs.r13 = r[kRegR13];
    regs.r14 = r[kRegR14];
    regs.r15 = r[kRegR15];
    regs.rdi = r[kRegRdi];
    regs.rsi = r[kRegRsi];
    regs.rbp = r[kRegRbp];
    regs.rbx = r[kRegRbx];
    regs.rdx = r[kRegRdx];
    regs.rax = r[kRegRax];
    regs.rcx = r[kRegRcx];
    regs.rsp = r[kRegRsp];
    regs.rip = r[kRegRip];
    regs.eflags = r[kRegEflags];
    // cs, gs, fs and ss packed in 16-bit parts
    regs.cs = r[kRegCsGsFs] & 0xffff;
    // A packed word 0x002b000000000033 gives cs 0x33, gs 0, fs 0 and ss 0x2b.
    regs.gs = (r[kRegCsGsFs] >> 16) & 0xffff;
    regs.fs = (r[kRegCsGsFs] >> 32) & 0xffff;
    regs.ss = (r[kRegCsGsFs] >> 48) & 0xffff;
    // Without saved float state, the floating-point registers keep what the caller put there,
    // which in TakeProcessSnapshot are the values read with PTRACE_GETFPREGS.
    if (record.hasFloatState != 0) {
        static_assert(sizeof *out_floatRegisters == sizeof record.floatState, "FXSAVE layout");
        std::memcpy(out_floatRegisters, record.floatState, sizeof record.floatState);
    }
}

bool TakeProcessSnapshot(const CrashRecord& record, ProcessSnapshot* out_snapshot) {
    ProcessSnapshot& snapshot = *out_snapshot;
    const int pid = record.processId;
    const std::string procFolder = "/proc/" + std::to_string(pid);
    snapshot.processId = pid;
    char exePath[4096];
    // readlink does not terminate the text, so the returned length builds the string; a failure
    // leaves the path empty.
    const ssize_t exeLength = readlink((procFolder + "/exe").c_str(), exePath, sizeof exePath - 1);
    snapshot.executablePath = exeLength > 0 ? std::string(exePath, static_cast<size_t>(exeLength)) : "";
    snapshot.statusText = ReadTextFile(procFolder + "/status");

    std::vector<int> stoppedIds;
    for (int threadId : ListThreadIds(pid)) {
        ThreadSnapshot thread;
        thread.threadId = threadId;
        // Threads that cannot be stopped stay in the list with stopped false; the later steps here
        // and BuildMinidump skip them.
        thread.isFaultingThread = threadId == record.threadId;
        thread.stopped = StopThread(threadId);
        if (thread.stopped) {
            stoppedIds.push_back(threadId);
            ptrace(PTRACE_GETREGS, threadId, nullptr, &thread.registers);
            ptrace(PTRACE_GETFPREGS, threadId, nullptr, &thread.floatRegisters);
        }
        snapshot.threads.push_back(std::move(thread));
    }
    // The memory map is read once every thread stands still.
    snapshot.mapsText = ReadTextFile(procFolder + "/maps");
    snapshot.regions = ParseMaps(snapshot.mapsText);

    // When mem cannot be opened, no stacks are copied, but traces are still taken.
    const int memFd = open((procFolder + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
    {
        Symbols symbols(pid);
        snapshot.modules = symbols.Modules();
        const uint64_t instructionAddress = record.generalRegisters[kRegRip];
        for (ThreadSnapshot& thread : snapshot.threads) {
            if (!thread.stopped) {
                continue;
            }
            const std::vector<Symbols::RawFrame> raw = symbols.Walk(thread.threadId);
            if (thread.isFaultingThread) {
                thread.frames = FaultingThreadTrace(symbols, raw, instructionAddress);
                // Registers are replaced after the walk, which used the thread's live state inside
                // the handler; CopyStack below then starts from the faulting rsp kept in the
                // record.
                RegistersFromRecord(record, &thread.registers, &thread.floatRegisters);
            } else {
                for (const Symbols::RawFrame& frame : raw) {
                    thread.frames.push_back(symbols.Resolve(frame.address, frame.activation));
                }
            }
            if (memFd >= 0) {
                CopyStack(memFd, snapshot.regions, &thread);
            }
            ReadPriority(pid, &thread);
        }
        // faultLocationKnown is true only when a function name was found for the faulting rip.
        snapshot.faultLocation = symbols.Resolve(instructionAddress, true);
        snapshot.faultLocationKnown = !snapshot.faultLocation.function.empty();
    }
    if (memFd >= 0) {
        close(memFd);
    }
    for (int threadId : stoppedIds) {
        ResumeThread(threadId);
    }
    // True when at least one thread was stopped and inspected.
    return !stoppedIds.empty();
}

}  // namespace KST
