#pragma once

#include <cstddef>
#include <cstdint>

namespace KST {

constexpr size_t kCrashPathSize = 260;              // 259 characters and the terminator
constexpr uint32_t kCrashRecordMagic = 0x4B435253;  // "SRCK"
constexpr uint32_t kCrashRecordVersion = 1;

// What the faulting process hands to the reporter program through a pipe: plain data, filled by the
// signal handler without allocating.
struct CrashRecord {
    uint32_t magic;
    uint32_t version;
    uint32_t size;  // sizeof(CrashRecord) of the writer
    int32_t processId;
    int32_t threadId;  // the faulting thread
    int32_t signal;
    int32_t signalCode;     // si_code
    int32_t senderPid;      // si_pid, for signals sent by a process
    uint64_t threadHandle;  // pthread_t of the faulting thread
    uint64_t faultAddress;  // si_addr
    int64_t timeSeconds;    // seconds since 1970, GMT
    uint8_t debuggerPresent;
    uint8_t hideProcessList;
    uint8_t hasFloatState;
    uint8_t reserved;
    uint64_t generalRegisters[23];  // the machine context's gregs (REG_R8 .. REG_CR2)
    uint8_t floatState[512];        // FXSAVE layout
    char reportPath[kCrashPathSize];
    char minidumpPath[kCrashPathSize];
};

// Register positions in generalRegisters (the x86-64 machine-context order).
enum CrashRegister : int {
    kRegR8 = 0,
    kRegR9,
    kRegR10,
    kRegR11,
    kRegR12,
    kRegR13,
    kRegR14,
    kRegR15,
    kRegRdi,
    kRegRsi,
    kRegRbp,
    kRegRbx,
    kRegRdx,
    kRegRax,
    kRegRcx,
    kRegRsp,
    kRegRip,
    kRegEflags,
    kRegCsGsFs,
    kRegErr,
    kRegTrapNo,
    kRegOldMask,
    kRegCr2,
};

// Checks a record read from the pipe: magic, version, size and terminated paths. Returns false and a
// reason in out_error (at least 128 characters) when it is not a usable record.
bool ValidateCrashRecord(const void* bytes, size_t size, CrashRecord* out_record, char* out_error, size_t errorSize);

}  // namespace KST
