#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Readers for the system's text files (/proc, /etc/os-release). Each returns false, or an empty result,
// for text it does not understand; none reads past the text it is given.
namespace KST {

struct MemoryRegion {
    uint64_t start = 0;
    uint64_t end = 0;
    std::string permissions;  // "r-xp"
    uint64_t offset = 0;
    uint64_t inode = 0;
    std::string path;  // empty for anonymous memory
};

// One line of /proc/<pid>/maps.
bool ParseMapsLine(std::string_view line, MemoryRegion* out_region);
std::vector<MemoryRegion> ParseMaps(std::string_view text);

// The value of "Key:   1234 kB" in /proc/meminfo, in KiB.
bool ParseMeminfoKib(std::string_view text, std::string_view key, uint64_t* out_kib);

// The value of the first "key<tabs>: value" line of /proc/cpuinfo; empty when missing.
std::string ParseCpuInfoField(std::string_view text, std::string_view key);

// PRETTY_NAME from /etc/os-release, else NAME, else "Linux"; quotes removed.
std::string ParseOsReleaseName(std::string_view text);

// The scheduling priority and nice value of /proc/<pid>/task/<tid>/stat.
bool ParseTaskStatPriority(std::string_view text, long* out_priority, long* out_nice);

// "6.1.0-13-amd64" -> 6, 1, 0 (missing parts are 0).
void ParseKernelRelease(std::string_view release, unsigned* out_major, unsigned* out_minor, unsigned* out_build);

// Whole file as text ("" when it cannot be read); stops at maxBytes.
std::string ReadTextFile(const std::string& path, size_t maxBytes = 4 * 1024 * 1024);

}  // namespace KST
