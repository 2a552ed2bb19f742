#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace KST {

struct DisplayDevice {
    std::string name;    // "card0"
    std::string driver;  // the kernel driver, empty when unknown
    std::string pciId;   // "8086:5917", empty when unknown
};

// The machine facts a crash report and a minidump describe.
struct SystemFacts {
    std::string osName;         // "Debian GNU/Linux 12 (bookworm)"
    std::string kernelVersion;  // uname's version text, "#1 SMP PREEMPT_DYNAMIC Debian 6.1.55-1"
    std::string unameLine;      // "Linux host 6.1.0-13-amd64 #1 SMP ... x86_64"
    unsigned majorVersion = 0;
    unsigned minorVersion = 0;
    unsigned buildNumber = 0;
    unsigned processorCount = 0;
    std::string processorVendor;     // "GenuineIntel"
    unsigned processorLevel = 0;     // the CPU family
    unsigned processorRevision = 0;  // model << 8 | stepping
    uint64_t totalPhysicalKib = 0;
    uint64_t availablePhysicalKib = 0;
    uint64_t totalSwapKib = 0;
    uint64_t freeSwapKib = 0;
    uint64_t totalVirtualBytes = 0;
    uint64_t freeVirtualBytes = 0;
    std::vector<DisplayDevice> displays;
};

// Platform id of Linux in minidump system information.
constexpr uint32_t kLinuxPlatformId = 0x8201;

// Reads uname, /etc/os-release, /proc/meminfo, /proc/cpuinfo and /sys/class/drm. The process's
// mapped bytes give the free share of the user address space.
SystemFacts GatherSystemFacts(uint64_t mappedBytes);

}  // namespace KST
