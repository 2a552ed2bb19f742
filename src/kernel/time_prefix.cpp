/*
 * Formats the local date and time of day, with milliseconds, as a fixed-width log-line prefix,
 * either for a given broken-down time or for the current clock reading.
 */
#include "kernel/time_prefix.h"

#include <chrono>
#include <cstdio>

namespace KST {

size_t FormatTimePrefix(const std::tm& localTime, int milliseconds, char* out, size_t outSize) {
    if (out == nullptr || outSize == 0) {
        return 0;
    }
    out[0] = '\0';
    // Locale-aware formatting of the two halves, as the user's locale writes digits.
    char date[64];
    char time[64];
    const size_t dateLen = std::strftime(date, sizeof date, "%d/%m ", &localTime);
    const size_t timeLen = std::strftime(time, sizeof time, "%H:%M:%S", &localTime);
    if (dateLen == 0 || timeLen == 0) {
        return 0;
    }
    // The result is 6 + 8 + 4 = 18 characters, so outSize must be at least 19; 1234 milliseconds
    // print as ".234".
    const int written = std::snprintf(out, outSize, "%s%s.%03d", date, time, milliseconds % 1000);
    if (written < 0 || static_cast<size_t>(written) >= outSize) {
        out[0] = '\0';
        return 0;
    }
    return static_cast<size_t>(written);
}

size_t FormatTimePrefixNow(char* out, size_t outSize) {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // Milliseconds within the current second, taken from the same reading as the seconds so that
    // the two agree.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    if (localtime_r(&seconds, &local) == nullptr) {
        if (out != nullptr && outSize > 0) {
            out[0] = '\0';
        }
        return 0;
    }
    return FormatTimePrefix(local, static_cast<int>(ms), out, outSize);
}

}  // namespace KST
