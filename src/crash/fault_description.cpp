/*
 * Builds the one-line fault description and the address shown in a crash report from a FaultFacts
 * value. DescribeFault tries, in order, a stack overflow, an access violation with its access kind
 * and address, and a named fault. Failing those, it uses the signal's own text with the
 * instruction address. FaultMemoryAddress chooses which address is shown.
 */
#include "crash/fault_description.h"

#include <signal.h>

#include <cstdio>
#include <cstring>

namespace KST {
namespace {

// Faults this close to the stack pointer come from the stack running into its guard area.
constexpr uint64_t kStackOverflowReach = 64 * 1024;

// Page-fault error code bits (x86-64).
constexpr uint64_t kPageFaultWrite = 0x2;
constexpr uint64_t kPageFaultInstructionFetch = 0x10;

// Only a kernel-raised SIGSEGV counts; a SIGSEGV sent by a process has code 0 or below.
bool IsAccessFault(const FaultFacts& fault) { return fault.signal == SIGSEGV && fault.code > 0; }

bool IsStackOverflow(const FaultFacts& fault) {
    // SI_KERNEL faults carry no usable address, so they are never taken for an overflow. The
    // distance counts in either direction: stack pointer 0x7000 and fault address 0x6ff8 are 8
    // bytes apart, within the 64 KiB reach.
    if (!IsAccessFault(fault) || fault.code == SI_KERNEL) {
        return false;
    }
    const uint64_t distance = fault.faultAddress > fault.stackPointer ? fault.faultAddress - fault.stackPointer
                                                                      : fault.stackPointer - fault.faultAddress;
    return distance <= kStackOverflowReach;
}

const char* AccessKind(const FaultFacts& fault) {
    // A fault at the instruction address itself, or the fetch bit, means executing; otherwise bit
    // 0x2 picks writing over reading, so error code 0x6 gives writing.
    if (fault.faultAddress == fault.instructionAddress || (fault.errorCode & kPageFaultInstructionFetch) != 0) {
        return "executing";
    }
    return (fault.errorCode & kPageFaultWrite) != 0 ? "writing" : "reading";
}

// The name of a fault that has one, else nullptr.
const char* FaultName(const FaultFacts& fault) {
    if (fault.code <= 0) {
        return nullptr;  // sent by a process, not raised by an instruction
    }
    switch (fault.signal) {
        case SIGBUS:
            // Any SIGBUS code other than BUS_ADRALN is named IN_PAGE_ERROR.
            return fault.code == BUS_ADRALN ? "DATATYPE_MISALIGNMENT" : "IN_PAGE_ERROR";
        case SIGFPE:
            switch (fault.code) {
                case FPE_INTDIV:
                    return "INT_DIVIDE_BY_ZERO";
                case FPE_INTOVF:
                    return "INT_OVERFLOW";
                case FPE_FLTDIV:
                    return "FLT_DIVIDE_BY_ZERO";
                case FPE_FLTOVF:
                    return "FLT_OVERFLOW";
                case FPE_FLTUND:
                    return "FLT_UNDERFLOW";
                case FPE_FLTRES:
                    return "FLT_INEXACT_RESULT";
                case FPE_FLTINV:
                    return "FLT_INVALID_OPERATION";
                case FPE_FLTSUB:
                    return "ARRAY_BOUNDS_EXCEEDED";
                default:
                    return nullptr;
            }
        case SIGILL:
            // Any other SIGILL code gets the general name, as does any SIGTRAP code except
            // TRAP_TRACE.
            return fault.code == ILL_PRVOPC || fault.code == ILL_PRVREG ? "PRIV_INSTRUCTION" : "ILLEGAL_INSTRUCTION";
        case SIGTRAP:
            return fault.code == TRAP_TRACE ? "SINGLE_STEP" : "BREAKPOINT";
        default:
            return nullptr;
    }
}

}  // namespace

std::string FormatAddress(uint64_t address) {
    char text[32];
    // Always 16 zero-padded hex digits: 0x1234 gives 0x0000000000001234.
    std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(address));
    return text;
}

// For SI_KERNEL access faults the result is all ones, which FormatAddress shows as
// 0xffffffffffffffff.
uint64_t FaultMemoryAddress(const FaultFacts& fault) {
    if (IsAccessFault(fault)) {
        // A general-protection fault (non-canonical address) carries no address.
        return fault.code == SI_KERNEL ? ~uint64_t{0} : fault.faultAddress;
    }
    if (fault.signal == SIGBUS && fault.code > 0) {
        return fault.faultAddress;
    }
    return fault.instructionAddress;
}

std::string DescribeFault(const FaultFacts& fault) {
    // Stack overflow is tested first because every overflow also passes the access-fault test.
    if (IsStackOverflow(fault)) {
        return "STACK_OVERFLOW";
    }
    if (IsAccessFault(fault)) {
        return std::string("ACCESS_VIOLATION ") + AccessKind(fault) + " address " +
               FormatAddress(FaultMemoryAddress(fault));
    }
    if (const char* name = FaultName(fault)) {
        return name;
    }
    const std::string at = FormatAddress(FaultMemoryAddress(fault));
    // sigdescr_np returns null for a number that is not a known signal, which leads to the Unknown
    // exception form.
    const char* text = sigdescr_np(fault.signal);
    char description[1024];
    if (text != nullptr) {
        std::snprintf(description, sizeof description, "%s at instruction %s", text, at.c_str());
    } else {
        std::snprintf(description, sizeof description, "Unknown exception 0x%08x at instruction %s",
                      static_cast<unsigned>(fault.signal), at.c_str());
    }
    return description;
}

}  // namespace KST
