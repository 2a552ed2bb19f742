#pragma once

#include <cstddef>
#include <ctime>

namespace KST {

// Writes the 18-character line prefix "dd/MM HH:mm:ss.mmm" for the given local
// time and milliseconds. Leaves `out` empty (and returns 0) when formatting
// fails or the buffer is too small. Returns the prefix length.
size_t FormatTimePrefix(const std::tm& localTime, int milliseconds, char* out, size_t outSize);

// The same for the current local time.
size_t FormatTimePrefixNow(char* out, size_t outSize);

}  // namespace KST
