/*
 * Collects machine facts for the report and the minidump from uname, /etc/os-release,
 * /proc/cpuinfo, /proc/meminfo and /sys/class/drm. Each source is read independently, so a missing
 * or unparseable one leaves only its own fields at their defaults. The virtual memory figures are
 * computed rather than read: the total is the 2^47-byte user half of the address space, and the
 * free share subtracts the mapped bytes the caller passes in.
 */
#include "crash/reporter/system_facts.h"

#include <dirent.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "crash/reporter/proc_text.h"

namespace KST {
namespace {

// The user half of the 48-bit x86-64 address space.
constexpr uint64_t kUserAddressSpace = uint64_t{1} << 47;

// Parses the leading digits in the given base; text with no digits, including empty text, yields
// 0.
unsigned ToUnsigned(const std::string& text, int base) {
    return static_cast<unsigned>(std::strtoul(text.c_str(), nullptr, base));
}

std::vector<DisplayDevice> ListDisplayDevices() {
    std::vector<DisplayDevice> devices;
    DIR* dir = opendir("/sys/class/drm");
    if (dir == nullptr) {
        return devices;
    }
    while (dirent* entry = readdir(dir)) {
        // Keeps only names made of "card" followed by at least one digit and nothing else. "card0"
        // passes, while "card" and "renderD128" are skipped.
        const std::string name = entry->d_name;
        // "card0" is a device; "card0-HDMI-A-1" is one of its outputs.
        if (name.compare(0, 4, "card") != 0 || name.size() == 4 ||
            name.find_first_not_of("0123456789", 4) != std::string::npos) {
            continue;
        }
        DisplayDevice device;
        device.name = name;
        const std::string uevent = ReadTextFile("/sys/class/drm/" + name + "/device/uevent", 65536);
        // Walks uevent one line at a time, keeping the DRIVER= and PCI_ID= values. A last line
        // without a newline is still read, and a later duplicate key overwrites an earlier one.
        for (size_t at = 0; at < uevent.size();) {
            size_t end = uevent.find('\n', at);
            if (end == std::string::npos) {
                end = uevent.size();
            }
            const std::string line = uevent.substr(at, end - at);
            if (line.compare(0, 7, "DRIVER=") == 0) {
                device.driver = line.substr(7);
            } else if (line.compare(0, 7, "PCI_ID=") == 0) {
                device.pciId = line.substr(7);
            }
            at = end + 1;
        }
        devices.push_back(device);
    }
    closedir(dir);
    // readdir order is unspecified, so devices are sorted by name; the comparison is textual,
    // which places "card10" before "card2".
    std::sort(devices.begin(), devices.end(),
              [](const DisplayDevice& a, const DisplayDevice& b) { return a.name < b.name; });
    return devices;
}

}  // namespace

SystemFacts GatherSystemFacts(uint64_t mappedBytes) {
    SystemFacts facts;
    facts.osName = ParseOsReleaseName(ReadTextFile("/etc/os-release", 65536));
    utsname names = {};
    // If uname fails, the kernel version and uname line stay empty and the three version numbers
    // stay zero.
    if (uname(&names) == 0) {
        facts.kernelVersion = names.version;
        facts.unameLine = std::string(names.sysname) + " " + names.nodename + " " + names.release + " " +
                          names.version + " " + names.machine;
        ParseKernelRelease(names.release, &facts.majorVersion, &facts.minorVersion, &facts.buildNumber);
    }
    const long processors = sysconf(_SC_NPROCESSORS_ONLN);
    facts.processorCount = processors > 0 ? static_cast<unsigned>(processors) : 0;

    const std::string cpuinfo = ReadTextFile("/proc/cpuinfo", 1 << 20);
    facts.processorVendor = ParseCpuInfoField(cpuinfo, "vendor_id");
    facts.processorLevel = ToUnsigned(ParseCpuInfoField(cpuinfo, "cpu family"), 10);
    // Packs model and stepping into one value: model 158 and stepping 10 give 158 << 8 | 10 =
    // 0x9E0A.
    facts.processorRevision = (ToUnsigned(ParseCpuInfoField(cpuinfo, "model"), 10) & 0xff) << 8 |
                              (ToUnsigned(ParseCpuInfoField(cpuinfo, "stepping"), 10) & 0xff);

    const std::string meminfo = ReadTextFile("/proc/meminfo", 65536);
    ParseMeminfoKib(meminfo, "MemTotal", &facts.totalPhysicalKib);
    // MemAvailable is preferred; MemFree is used instead when the kernel does not report it.
    if (!ParseMeminfoKib(meminfo, "MemAvailable", &facts.availablePhysicalKib)) {
        ParseMeminfoKib(meminfo, "MemFree", &facts.availablePhysicalKib);
    }
    ParseMeminfoKib(meminfo, "SwapTotal", &facts.totalSwapKib);
    ParseMeminfoKib(meminfo, "SwapFree", &facts.freeSwapKib);
    facts.totalVirtualBytes = kUserAddressSpace;
    // Clamped at 0 so that mapped bytes beyond 2^47 cannot wrap the unsigned subtraction.
    facts.freeVirtualBytes = mappedBytes < kUserAddressSpace ? kUserAddressSpace - mappedBytes : 0;
    facts.displays = ListDisplayDevices();
    return facts;
}

}  // namespace KST
