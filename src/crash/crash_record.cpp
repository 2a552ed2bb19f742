/*
 * Checks bytes read for a crash record before anything uses them. It tests the exact size first,
 * then copies the bytes into a local record and checks the magic, the version, the writer's size
 * field, that both paths are terminated, and that the process and thread ids are positive.
 */
#include "crash/crash_record.h"

#include <cstdio>
#include <cstring>

namespace KST {
namespace {

bool IsTerminated(const char* text, size_t size) { return std::memchr(text, '\0', size) != nullptr; }

}  // namespace

bool ValidateCrashRecord(const void* bytes, size_t size, CrashRecord* out_record, char* out_error, size_t errorSize) {
    if (size != sizeof(CrashRecord)) {
        std::snprintf(out_error, errorSize, "crash record has %zu bytes, expected %zu", size, sizeof(CrashRecord));
        return false;
    }
    CrashRecord record;
    // Copying into a local record avoids reading fields through a pointer of unknown alignment,
    // and out_record stays untouched whenever a check fails.
    std::memcpy(&record, bytes, sizeof record);
    if (record.magic != kCrashRecordMagic || record.version != kCrashRecordVersion ||
        record.size != sizeof(CrashRecord)) {
        std::snprintf(out_error, errorSize, "crash record has a wrong signature or version");
        return false;
    }
    if (!IsTerminated(record.reportPath, sizeof record.reportPath) ||
        !IsTerminated(record.minidumpPath, sizeof record.minidumpPath)) {
        std::snprintf(out_error, errorSize, "crash record holds an unterminated path");
        return false;
    }
    if (record.processId <= 0 || record.threadId <= 0) {
        std::snprintf(out_error, errorSize, "crash record names no process or thread");
        return false;
    }
    *out_record = record;
    return true;
}

}  // namespace KST
