#pragma once

#include <cstdio>

#include "crash/crash_record.h"
#include "crash/reporter/process_snapshot.h"
#include "crash/reporter/system_facts.h"

namespace KST {

// Where report lines go: the report file while it is open, standard output and the debugger output.
class ReportSink {
  public:
    // Each call is one line, formatted into a 4096-character buffer and cut at 4095 characters.
    void Write(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void SetFile(std::FILE* file) { file_ = file; }

  private:
    std::FILE* file_ = nullptr;
};

// Writes the report's sections, in order, to the sink.
void WriteReportSections(const CrashRecord& record, const ProcessSnapshot& snapshot, const SystemFacts& facts,
                         ReportSink& sink);

// Announces the report (standard output, debugger output and one error entry in the system log), then
// writes the report file at record.reportPath. Returns false when the file could not be written.
bool WriteReportFile(const CrashRecord& record, const ProcessSnapshot& snapshot, const SystemFacts& facts);

}  // namespace KST
