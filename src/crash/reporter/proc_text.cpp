/*
 * Parses text from /proc and /etc/os-release as string_view slices, copying into std::string only
 * for the results. NextField, Trim and ParseUnsigned do the splitting and number checks.
 * ForEachLine drives the per-line parsers, each of which either stops at its first match or visits
 * every line. ReadTextFile supplies the text, read in chunks and capped in size.
 */
#include "crash/reporter/proc_text.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace KST {
namespace {

// Leading spaces and tabs are removed, and at the end trailing carriage returns as well, so a line
// from a CRLF file loses its final CR.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

// Splits off the next field up to a separator; the rest follows the separator.
std::string_view NextField(std::string_view* rest, char separator) {
    // When the separator is missing, the whole rest is the field and rest becomes empty.
    const size_t at = rest->find(separator);
    const std::string_view field = rest->substr(0, at);
    rest->remove_prefix(at == std::string_view::npos ? rest->size() : at + 1);
    return field;
}

bool ParseUnsigned(std::string_view text, int base, uint64_t* out_value) {
    // No sign, prefix or blank is accepted; twenty characters is the length of the largest 64-bit
    // decimal value.
    if (text.empty() || text.size() > 20) {
        return false;
    }
    uint64_t value = 0;
    for (char c : text) {
        int digit = -1;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        }
        if (digit < 0 || digit >= base) {
            return false;
        }
        // Overflow is caught by dividing back. For 18446744073709551616 the last step wraps to 0,
        // and 0 / 10 differs from 1844674407370955161, so parsing fails; the same digits ending in
        // 615 pass.
        const uint64_t next = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
        if (next / static_cast<uint64_t>(base) != value) {
            return false;
        }
        value = next;
    }
    *out_value = value;
    return true;
}

// Magnitudes above 0x7fffffff fail, so the range is -2147483647 to 2147483647 whatever the width
// of long; a lone minus sign fails because its digits are empty.
bool ParseSigned(std::string_view text, long* out_value) {
    const bool negative = !text.empty() && text.front() == '-';
    uint64_t magnitude = 0;
    if (!ParseUnsigned(negative ? text.substr(1) : text, 10, &magnitude) || magnitude > 0x7fffffff) {
        return false;
    }
    *out_value = negative ? -static_cast<long>(magnitude) : static_cast<long>(magnitude);
    return true;
}

// Calls visit(line) for each line until it returns true.
template <typename Visit>
void ForEachLine(std::string_view text, Visit visit) {
    // A final newline yields no trailing empty line, but blank lines in between are visited as
    // empty views.
    while (!text.empty()) {
        const std::string_view line = NextField(&text, '\n');
        if (visit(line)) {
            return;
        }
    }
}

std::string Unquote(std::string_view value) {
    value = Trim(value);
    // Only a matching pair of double or single quotes is removed; nothing inside is unescaped.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    return std::string(value);
}

}  // namespace

// For "7f12a000-7f12c000 r-xp 00001000 08:01 131 /usr/lib/x.so" this gives start 0x7f12a000, end
// 0x7f12c000, offset 0x1000 and inode 131. The device field is skipped without checks. The path is
// the trimmed rest, so blanks inside it stay.
bool ParseMapsLine(std::string_view line, MemoryRegion* out_region) {
    std::string_view rest = line;
    std::string_view range = NextField(&rest, ' ');
    const std::string_view permissions = NextField(&rest, ' ');
    const std::string_view offset = NextField(&rest, ' ');
    NextField(&rest, ' ');  // device
    std::string_view inode = NextField(&rest, ' ');
    MemoryRegion region;
    if (!ParseUnsigned(NextField(&range, '-'), 16, &region.start) || !ParseUnsigned(range, 16, &region.end) ||
        region.end < region.start || permissions.size() != 4 || !ParseUnsigned(offset, 16, &region.offset) ||
        !ParseUnsigned(inode, 10, &region.inode)) {
        return false;
    }
    region.permissions = std::string(permissions);
    region.path = std::string(Trim(rest));
    *out_region = std::move(region);
    return true;
}

std::vector<MemoryRegion> ParseMaps(std::string_view text) {
    std::vector<MemoryRegion> regions;
    // Lines that do not parse are skipped; returning false keeps the walk going to the end.
    ForEachLine(text, [&regions](std::string_view line) {
        MemoryRegion region;
        if (ParseMapsLine(line, &region)) {
            regions.push_back(std::move(region));
        }
        return false;
    });
    return regions;
}

bool ParseMeminfoKib(std::string_view text, std::string_view key, uint64_t* out_kib) {
    bool found = false;
    // Only the first line whose trimmed key matches is used, and the result reports whether its
    // value parsed; "MemTotal:   16318480 kB" gives 16318480.
    ForEachLine(text, [&](std::string_view line) {
        std::string_view rest = line;
        if (Trim(NextField(&rest, ':')) != key || rest.size() == line.size()) {
            return false;
        }
        std::string_view value = Trim(rest);
        if (value.size() > 3 && value.substr(value.size() - 3) == " kB") {
            value = Trim(value.substr(0, value.size() - 3));
        }
        found = ParseUnsigned(value, 10, out_kib);
        return true;
    });
    return found;
}

std::string ParseCpuInfoField(std::string_view text, std::string_view key) {
    std::string value;
    ForEachLine(text, [&](std::string_view line) {
        std::string_view rest = line;
        // The name is trimmed, so the tabs cpuinfo puts before the colon do not matter; the first
        // match ends the walk.
        const std::string_view name = Trim(NextField(&rest, ':'));
        if (name != key || rest.size() == line.size()) {
            return false;
        }
        value = std::string(Trim(rest));
        return true;
    });
    return value;
}

std::string ParseOsReleaseName(std::string_view text) {
    std::string pretty;
    std::string name;
    // Every line is visited, so a key that appears twice keeps its last value.
    ForEachLine(text, [&](std::string_view line) {
        std::string_view rest = line;
        const std::string_view key = Trim(NextField(&rest, '='));
        if (rest.size() == line.size()) {
            return false;
        }
        if (key == "PRETTY_NAME") {
            pretty = Unquote(rest);
        } else if (key == "NAME") {
            name = Unquote(rest);
        }
        return false;
    });
    if (!pretty.empty()) {
        return pretty;
    }
    return name.empty() ? "Linux" : name;
}

bool ParseTaskStatPriority(std::string_view text, long* out_priority, long* out_nice) {
    // The command name in parentheses may itself hold blanks and parentheses: fields follow the last ')'.
    const size_t close = text.rfind(')');
    if (close == std::string_view::npos) {
        return false;
    }
    // Fields count from 3 after the command. Fields 3 to 17 are skipped, one per turn, then field
    // 18 is the priority and field 19 the nice value. In "1 (a (b)) S ..." the last ')' is the one
    // after b.
    std::string_view rest = text.substr(close + 1);
    constexpr int kFirstField = 3;  // the state
    constexpr int kPriorityField = 18;
    long priority = 0;
    for (int field = kFirstField; field < kPriorityField; ++field) {
        rest = Trim(rest);
        if (rest.empty()) {
            return false;
        }
        NextField(&rest, ' ');
    }
    if (!ParseSigned(Trim(NextField(&rest, ' ')), &priority)) {
        return false;
    }
    long nice = 0;
    if (!ParseSigned(Trim(NextField(&rest, ' ')), &nice)) {
        return false;
    }
    *out_priority = priority;
    *out_nice = nice;
    return true;
}

void ParseKernelRelease(std::string_view release, unsigned* out_major, unsigned* out_minor, unsigned* out_build) {
    // Outputs are zeroed first, so stopping early leaves the parts not reached at 0.
    // "6.1.0-13-amd64" gives 6, 1, 0 and stops at '-', and "5.15" gives 5, 15, 0.
    unsigned* parts[3] = {out_major, out_minor, out_build};
    for (unsigned* part : parts) {
        *part = 0;
    }
    for (unsigned* part : parts) {
        uint64_t value = 0;
        size_t digits = 0;
        while (digits < release.size() && release[digits] >= '0' && release[digits] <= '9') {
            ++digits;
        }
        // A part needs at least one digit and must fit in 32 bits; otherwise parsing stops with
        // that part still 0.
        if (digits == 0 || !ParseUnsigned(release.substr(0, digits), 10, &value) || value > 0xffffffffu) {
            return;
        }
        *part = static_cast<unsigned>(value);
        release.remove_prefix(digits);
        if (release.empty() || release.front() != '.') {
            return;
        }
        release.remove_prefix(1);
    }
}

std::string ReadTextFile(const std::string& path, size_t maxBytes) {
    std::string text;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return text;
    }
    // Reads 16 KiB at a time, so the text can pass maxBytes by up to one chunk before the loop
    // ends, and the resize below cuts it back. A read error after some data returns what was read.
    char buffer[16384];
    while (text.size() < maxBytes) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        text.append(buffer, static_cast<size_t>(got));
    }
    close(fd);
    if (text.size() > maxBytes) {
        text.resize(maxBytes);
    }
    return text;
}

}  // namespace KST
