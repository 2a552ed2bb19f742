#pragma once

#include <cstdint>
#include <string>

namespace KST {

// The facts of one fault that its description is built from.
struct FaultFacts {
    int signal = 0;
    int code = 0;  // si_code
    uint64_t faultAddress = 0;
    uint64_t instructionAddress = 0;
    uint64_t stackPointer = 0;
    uint64_t errorCode = 0;  // the page-fault error code of the machine context
};

// The report's description: "ACCESS_VIOLATION writing address 0x0000000000000000", "INT_DIVIDE_BY_ZERO",
// "STACK_OVERFLOW", ..., or "<signal text> at instruction 0x..." for signals without a name of their own.
std::string DescribeFault(const FaultFacts& fault);

// The memory address the report shows: the faulting data address for access faults, else the
// instruction address.
uint64_t FaultMemoryAddress(const FaultFacts& fault);

// "0x%016llx"
std::string FormatAddress(uint64_t address);

}  // namespace KST
