#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

// Time and path formatting used inside the signal handler: plain arithmetic, no locale, no allocation.
namespace KST {

// Broken-down GMT time for seconds since 1970 (tm_wday and tm_yday filled too; tm_isdst is 0).
std::tm BreakDownGmt(int64_t secondsSince1970);

// "2026-12-14 09.05.03" into out (at least 20 bytes).
void FormatFileTimeStamp(const std::tm& gmt, char* out, size_t outSize);

// The pattern with its first "%s" replaced by stamp; a pattern without "%s" is the path itself.
// Returns false (and an empty out) when the result does not fit.
bool ExpandPathPattern(const char* pattern, const char* stamp, char* out, size_t outSize);

}  // namespace KST
