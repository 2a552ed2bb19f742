// Feeds arbitrary bytes to every reader the crash reporter applies to text it does not control: the
// /proc files, /etc/os-release and the crash record that arrives through its pipe.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "crash/crash_record.h"
#include "crash/reporter/proc_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    for (const KST::MemoryRegion& region : KST::ParseMaps(text)) {
        if (region.end < region.start) {
            __builtin_trap();  // the reader promises ordered ranges
        }
    }
    uint64_t kib = 0;
    KST::ParseMeminfoKib(text, "MemTotal", &kib);
    KST::ParseCpuInfoField(text, "cpu family");
    KST::ParseOsReleaseName(text);
    long priority = 0;
    long nice = 0;
    KST::ParseTaskStatPriority(text, &priority, &nice);
    unsigned major = 0, minor = 0, build = 0;
    KST::ParseKernelRelease(text, &major, &minor, &build);

    KST::CrashRecord record;
    char error[256];
    KST::ValidateCrashRecord(data, size, &record, error, sizeof error);
    return 0;
}
