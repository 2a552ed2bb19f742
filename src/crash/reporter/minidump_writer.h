#pragma once

#include <cstdint>
#include <vector>

#include "crash/crash_record.h"
#include "crash/reporter/process_snapshot.h"
#include "crash/reporter/system_facts.h"

namespace KST {

// Builds a minidump in the standard format: system information, the thread list with each thread's
// processor context and stack memory, the exception (signal number, si_code, fault address and the
// faulting thread's context), the module list with ELF build ids, the memory list, and the process's
// memory map and status text.
std::vector<uint8_t> BuildMinidump(const CrashRecord& record, const ProcessSnapshot& snapshot,
                                   const SystemFacts& facts);

// Writes the minidump to record.minidumpPath; a file that could not be written completely is removed.
bool WriteMinidumpFile(const CrashRecord& record, const ProcessSnapshot& snapshot, const SystemFacts& facts);

}  // namespace KST
