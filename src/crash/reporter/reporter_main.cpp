// camera_tool_crash_reporter: started by the crash handler of a faulting process. Reads the crash record
// from the descriptor named on the command line, stops and inspects the faulting process, and writes
// the crash report and the minidump.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "crash/crash_record.h"
#include "crash/reporter/minidump_writer.h"
#include "crash/reporter/process_snapshot.h"
#include "crash/reporter/report_writer.h"
#include "crash/reporter/system_facts.h"

namespace {

// The faulting process waits for us; never keep it waiting for ever.
constexpr unsigned kTimeLimitSeconds = 120;

bool ReadRecord(int fd, std::vector<uint8_t>* out_bytes) {
    out_bytes->resize(sizeof(KST::CrashRecord) + 1);  // one more byte shows an oversized record
    size_t done = 0;
    while (done < out_bytes->size()) {
        const ssize_t got = read(fd, out_bytes->data() + done, out_bytes->size() - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            break;
        }
        done += static_cast<size_t>(got);
    }
    out_bytes->resize(done);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <crash record descriptor>\n",
                     argc > 0 ? argv[0] : "camera_tool_crash_reporter");
        return 2;
    }
    char* end = nullptr;
    const long fd = std::strtol(argv[1], &end, 10);
    if (end == argv[1] || *end != '\0' || fd < 0 || fd > 1024) {
        std::fprintf(stderr, "crash reporter: '%s' is not a descriptor\n", argv[1]);
        return 2;
    }
    alarm(kTimeLimitSeconds);

    std::vector<uint8_t> bytes;
    if (!ReadRecord(static_cast<int>(fd), &bytes)) {
        std::perror("crash reporter: reading the crash record");
        return 1;
    }
    KST::CrashRecord record;
    char error[256];
    if (!KST::ValidateCrashRecord(bytes.data(), bytes.size(), &record, error, sizeof error)) {
        std::fprintf(stderr, "crash reporter: %s\n", error);
        return 1;
    }

    KST::ProcessSnapshot snapshot;
    KST::TakeProcessSnapshot(record, &snapshot);
    uint64_t mappedBytes = 0;
    for (const KST::MemoryRegion& region : snapshot.regions) {
        mappedBytes += region.end - region.start;
    }
    const KST::SystemFacts facts = KST::GatherSystemFacts(mappedBytes);

    bool written = true;
    if (record.reportPath[0] != '\0') {
        written = KST::WriteReportFile(record, snapshot, facts) && written;
    }
    if (record.minidumpPath[0] != '\0') {
        written = KST::WriteMinidumpFile(record, snapshot, facts) && written;
    }
    std::fflush(stdout);
    return written ? 0 : 1;
}
