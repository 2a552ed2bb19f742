// Descriptions, time stamps, file paths and the crash record: the pieces of a report that need no crash.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <ctime>

#include "crash/crash_record.h"
#include "crash/crash_time.h"
#include "crash/fault_description.h"

namespace KST {
namespace {

struct DescriptionCase {
    const char* name;
    FaultFacts fault;
    const char* expected;
};

// All cases share instruction address 0x401000 and stack pointer 0x7ffd00000000, so expectations
// can build on them: a fault at the stack pointer minus 8 reads as STACK_OVERFLOW.
FaultFacts Fault(int signal, int code, uint64_t address, uint64_t errorCode = 0) {
    FaultFacts fault;
    fault.signal = signal;
    fault.code = code;
    fault.faultAddress = address;
    fault.instructionAddress = 0x401000;
    fault.stackPointer = 0x7ffd00000000;
    fault.errorCode = errorCode;
    return fault;
}

TEST(FaultDescription, MapsSignalsOntoTheReportTexts) {
    // Cases with the same signal differ by code, fault address or error code; jump to address
    // carries the same error code as read yet expects executing, its fault address being the
    // instruction address.
    const DescriptionCase cases[] = {
        {"null write", Fault(SIGSEGV, SEGV_MAPERR, 0, 0x6), "ACCESS_VIOLATION writing address 0x0000000000000000"},
        {"read", Fault(SIGSEGV, SEGV_ACCERR, 0x1234, 0x4), "ACCESS_VIOLATION reading address 0x0000000000001234"},
        {"fetch bit", Fault(SIGSEGV, SEGV_ACCERR, 0x5000, 0x15),
         "ACCESS_VIOLATION executing address 0x0000000000005000"},
        {"jump to address", Fault(SIGSEGV, SEGV_MAPERR, 0x401000, 0x4),
         "ACCESS_VIOLATION executing address 0x0000000000401000"},
        {"general protection", Fault(SIGSEGV, SI_KERNEL, 0, 0), "ACCESS_VIOLATION reading address 0xffffffffffffffff"},
        {"guard below stack", Fault(SIGSEGV, SEGV_MAPERR, 0x7ffd00000000 - 8, 0x6), "STACK_OVERFLOW"},
        {"divide", Fault(SIGFPE, FPE_INTDIV, 0x401000), "INT_DIVIDE_BY_ZERO"},
        {"integer overflow", Fault(SIGFPE, FPE_INTOVF, 0x401000), "INT_OVERFLOW"},
        {"float invalid", Fault(SIGFPE, FPE_FLTINV, 0x401000), "FLT_INVALID_OPERATION"},
        {"ud2", Fault(SIGILL, ILL_ILLOPN, 0x401000), "ILLEGAL_INSTRUCTION"},
        {"privileged", Fault(SIGILL, ILL_PRVOPC, 0x401000), "PRIV_INSTRUCTION"},
        {"int3", Fault(SIGTRAP, SI_KERNEL, 0), "BREAKPOINT"},
        {"single step", Fault(SIGTRAP, TRAP_TRACE, 0), "SINGLE_STEP"},
        {"misaligned", Fault(SIGBUS, BUS_ADRALN, 0x1001), "DATATYPE_MISALIGNMENT"},
        {"truncated mapping", Fault(SIGBUS, BUS_ADRERR, 0x2000), "IN_PAGE_ERROR"},
        {"abort", Fault(SIGABRT, SI_TKILL, 0), "Aborted at instruction 0x0000000000401000"},
        {"segv sent by kill", Fault(SIGSEGV, SI_USER, 0), "Segmentation fault at instruction 0x0000000000401000"},
        {"no name, no text", Fault(SIGRTMIN + 3, SI_QUEUE, 0), nullptr},
    };
    for (const DescriptionCase& test : cases) {
        SCOPED_TRACE(test.name);
        // A null expected marks a signal with no known name; its text is built at run time because
        // SIGRTMIN need not be a compile-time constant.
        if (test.expected != nullptr) {
            EXPECT_EQ(DescribeFault(test.fault), test.expected);
        } else {
            char expected[96];
            // The number is printed as eight hex digits: if SIGRTMIN + 3 were 37, the text would
            // read Unknown exception 0x00000025.
            std::snprintf(expected, sizeof expected, "Unknown exception 0x%08x at instruction 0x0000000000401000",
                          static_cast<unsigned>(SIGRTMIN + 3));
            EXPECT_EQ(DescribeFault(test.fault), expected);
        }
    }
}

// Compares every broken-down field except daylight saving against gmtime_r for each moment.
TEST(CrashTime, BreakDownMatchesTheCLibrary) {
    const int64_t moments[] = {0, 951782400 /* 2000-02-29 */, 1797239103 /* 2026-12-14 09:05:03 */, 4107542399,
                               -86400 * 365 - 1};
    for (int64_t seconds : moments) {
        SCOPED_TRACE(seconds);
        const time_t value = static_cast<time_t>(seconds);
        std::tm expected = {};
        gmtime_r(&value, &expected);
        const std::tm actual = BreakDownGmt(seconds);
        EXPECT_EQ(actual.tm_year, expected.tm_year);
        EXPECT_EQ(actual.tm_mon, expected.tm_mon);
        EXPECT_EQ(actual.tm_mday, expected.tm_mday);
        EXPECT_EQ(actual.tm_hour, expected.tm_hour);
        EXPECT_EQ(actual.tm_min, expected.tm_min);
        EXPECT_EQ(actual.tm_sec, expected.tm_sec);
        EXPECT_EQ(actual.tm_wday, expected.tm_wday);
        EXPECT_EQ(actual.tm_yday, expected.tm_yday);
    }
}

TEST(CrashTime, FileNamesCarryTheGmtStamp) {
    char stamp[32];
    // The stamp puts dots between hours, minutes and seconds, as the report file names do.
    FormatFileTimeStamp(BreakDownGmt(1797239103), stamp, sizeof stamp);
    EXPECT_STREQ(stamp, "2026-12-14 09.05.03");

    char path[64];
    EXPECT_TRUE(ExpandPathPattern("/r/Exception Report (%s).txt", stamp, path, sizeof path));
    EXPECT_STREQ(path, "/r/Exception Report (2026-12-14 09.05.03).txt");
    EXPECT_TRUE(ExpandPathPattern("/r/fixed.txt", stamp, path, sizeof path));
    EXPECT_STREQ(path, "/r/fixed.txt");

    // A path that does not fit is no path at all, never a cut one.
    char small[20];
    // The expansion needs 11 + 19 + 5 = 35 characters plus the terminator, more than 20, so it
    // fails and leaves an empty string.
    EXPECT_FALSE(ExpandPathPattern("/r/Report (%s).txt", stamp, small, sizeof small));
    EXPECT_STREQ(small, "");
}

// Zero-initialized so every path field is terminated; magic, version and size are set to the
// values validation checks, and processId is nonzero.
CrashRecord ValidRecord() {
    CrashRecord record = {};
    record.magic = kCrashRecordMagic;
    record.version = kCrashRecordVersion;
    record.size = sizeof record;
    record.processId = 10;
    record.threadId = 11;
    std::strcpy(record.reportPath, "/tmp/report.txt");
    return record;
}

TEST(CrashRecordCheck, RejectsWhatTheHandlerDidNotWrite) {
    char error[256];
    CrashRecord out;
    const CrashRecord valid = ValidRecord();
    // On success the record is copied into out.
    EXPECT_TRUE(ValidateCrashRecord(&valid, sizeof valid, &out, error, sizeof error));
    EXPECT_STREQ(out.reportPath, "/tmp/report.txt");

    // One byte short fails, with an error that mentions bytes.
    EXPECT_FALSE(ValidateCrashRecord(&valid, sizeof valid - 1, &out, error, sizeof error));
    EXPECT_NE(std::strstr(error, "bytes"), nullptr);

    CrashRecord wrongMagic = valid;
    wrongMagic.magic = 0;
    EXPECT_FALSE(ValidateCrashRecord(&wrongMagic, sizeof wrongMagic, &out, error, sizeof error));

    CrashRecord unterminated = valid;
    // A minidumpPath with no terminator fails even though reportPath is well formed.
    std::memset(unterminated.minidumpPath, 'x', sizeof unterminated.minidumpPath);
    EXPECT_FALSE(ValidateCrashRecord(&unterminated, sizeof unterminated, &out, error, sizeof error));
    EXPECT_NE(std::strstr(error, "unterminated"), nullptr);

    CrashRecord noProcess = valid;
    // A zero processId is rejected.
    noProcess.processId = 0;
    EXPECT_FALSE(ValidateCrashRecord(&noProcess, sizeof noProcess, &out, error, sizeof error));
}

}  // namespace
}  // namespace KST
