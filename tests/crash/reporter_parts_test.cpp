// The reporter's readers of system text, the minidump layout, and the dialog listener.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <fstream>
#include <map>
#include <string>

#include "crash/gui_exception_listener.h"
#include "crash/reporter/minidump_writer.h"
#include "crash/reporter/proc_text.h"
#include "crash_child.h"

namespace KST {
namespace {

// ParseMapsLine must read start and end as hex, keep the four permission characters and the
// decimal inode, and take the path as the rest of the line. The wide padding before [stack] is not
// kept, and a line that ends after the inode leaves the path empty.
TEST(ProcText, ReadsMapsLines) {
    MemoryRegion region;
    ASSERT_TRUE(ParseMapsLine("7f2d31bfe000-7f2d31c24000 r--p 00000000 08:01 1311 /usr/lib/x86_64-linux-gnu/libc.so.6",
                              &region));
    EXPECT_EQ(region.start, 0x7f2d31bfe000u);
    EXPECT_EQ(region.end, 0x7f2d31c24000u);
    EXPECT_EQ(region.permissions, "r--p");
    EXPECT_EQ(region.inode, 1311u);
    EXPECT_EQ(region.path, "/usr/lib/x86_64-linux-gnu/libc.so.6");

    ASSERT_TRUE(
        ParseMapsLine("7ffc109ee000-7ffc10a0f000 rw-p 00000000 00:00 0                          [stack]", &region));
    EXPECT_EQ(region.path, "[stack]");
    ASSERT_TRUE(ParseMapsLine("1000-2000 rw-p 00000000 00:00 0", &region));
    EXPECT_EQ(region.path, "");

    // Rejected in turn: an empty line, a start that is not hex, an end below the start, three
    // permission characters, a missing inode, and an inode too large for 64 bits.
    for (const char* bad : {"", "zz-2000 rw-p 0 00:00 0", "2000-1000 rw-p 0 00:00 0", "1000-2000 rw 0 00:00 0",
                            "1000-2000 rw-p 0 00:00", "1000-2000 rw-p 0 00:00 1ffffffffffffffffffff"}) {
        EXPECT_FALSE(ParseMapsLine(bad, &region)) << bad;
    }
    // ParseMaps drops lines it cannot read instead of failing: of three lines, the middle
    // "nonsense" is skipped and two regions remain.
    EXPECT_EQ(ParseMaps("1000-2000 rw-p 0 00:00 0\nnonsense\n3000-4000 r-xp 0 08:01 7 /bin/x\n").size(), 2u);
}

TEST(ProcText, ReadsMeminfoCpuinfoOsReleaseAndStat) {
    const std::string meminfo = "MemTotal:       24682496 kB\nMemFree:  100 kB\nMemAvailable:   23660000 kB\n";
    uint64_t kib = 0;
    // The value after the named key is read in kB. A key that is absent, or one whose value is not
    // a number, gives false.
    EXPECT_TRUE(ParseMeminfoKib(meminfo, "MemAvailable", &kib));
    EXPECT_EQ(kib, 23660000u);
    EXPECT_FALSE(ParseMeminfoKib(meminfo, "SwapTotal", &kib));
    EXPECT_FALSE(ParseMeminfoKib("MemTotal: lots kB\n", "MemTotal", &kib));

    EXPECT_EQ(ParseCpuInfoField("processor\t: 0\nvendor_id\t: GenuineIntel\ncpu family\t: 6\n", "cpu family"), "6");
    // A key with no colon and no value yields an empty string rather than a failure.
    EXPECT_EQ(ParseCpuInfoField("vendor_id\n", "vendor_id"), "");

    // PRETTY_NAME wins over NAME and loses its quotes. An unquoted NAME is used when PRETTY_NAME
    // is absent, and text with neither falls back to "Linux".
    EXPECT_EQ(ParseOsReleaseName("NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"),
              "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(ParseOsReleaseName("NAME=Alpine\n"), "Alpine");
    EXPECT_EQ(ParseOsReleaseName("garbage"), "Linux");

    long priority = 0;
    long nice = 0;
    // A command name with blanks and parentheses of its own.
    const std::string stat = "42 (odd) name) S 1 42 42 0 -1 4194560 100 0 0 0 5 1 0 0 20 -5 3 0 100 1000 200";
    // Fields are counted from after the last ')' so the name's own parentheses do not shift them.
    // S is field 3, and counting on, 20 and -5 are fields 18 and 19.
    ASSERT_TRUE(ParseTaskStatPriority(stat, &priority, &nice));
    EXPECT_EQ(priority, 20);
    EXPECT_EQ(nice, -5);
    // Fewer fields after the name than priority and nice need, or no parenthesis at all, makes the
    // parse fail.
    EXPECT_FALSE(ParseTaskStatPriority("42 (short) S 1 2", &priority, &nice));
    EXPECT_FALSE(ParseTaskStatPriority("no parenthesis", &priority, &nice));

    unsigned major = 0, minor = 0, build = 0;
    // Only the leading digits of each dot-separated part count, so "55-13-amd64" gives 55.
    ParseKernelRelease("6.1.55-13-amd64", &major, &minor, &build);
    EXPECT_EQ(major, 6u);
    EXPECT_EQ(minor, 1u);
    EXPECT_EQ(build, 55u);
    // A release with two parts sets build back to 0 instead of leaving the 55 from the call
    // before.
    ParseKernelRelease("6.18", &major, &minor, &build);
    EXPECT_EQ(build, 0u);
}

// memcpy reads a value at any offset without an aligned access, in the host's byte order; the
// expectations below hold on a little-endian host.
uint32_t Read32(const std::vector<uint8_t>& bytes, size_t at) {
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

uint64_t Read64(const std::vector<uint8_t>& bytes, size_t at) {
    uint64_t value = 0;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

// Thread 78 is never marked stopped and the second module's path is bracketed. The assertions
// below expect both to be left out.
TEST(Minidump, StreamsPointInsideTheFileAndHoldTheFault) {
    CrashRecord record = {};
    record.threadId = 77;
    record.signal = SIGSEGV;
    record.signalCode = SEGV_MAPERR;
    record.faultAddress = 0x10;
    ProcessSnapshot snapshot;
    ThreadSnapshot thread;
    thread.threadId = 77;
    thread.stopped = true;
    thread.isFaultingThread = true;
    thread.registers.rip = 0x401234;
    thread.registers.rsp = 0x7000;
    thread.stackCopyStart = 0x7000;
    thread.stackCopy.assign(64, 0xab);
    snapshot.threads.push_back(thread);
    ThreadSnapshot notStopped;
    notStopped.threadId = 78;
    snapshot.threads.push_back(notStopped);
    ModuleSnapshot module;
    module.base = 0x400000;
    module.size = 0x2000;
    module.path = "/bin/tool";
    module.buildId = {1, 2, 3, 4};
    snapshot.modules.push_back(module);
    ModuleSnapshot vdso = module;
    vdso.path = "[vdso: 1]";
    snapshot.modules.push_back(vdso);
    snapshot.mapsText = "400000-402000 r-xp 00000000 08:01 7 /bin/tool\n";
    SystemFacts facts;
    facts.unameLine = "Linux host 6.1.0 #1 x86_64";

    const std::vector<uint8_t> dump = BuildMinidump(record, snapshot, facts);
    ASSERT_GE(dump.size(), 32u);
    EXPECT_EQ(Read32(dump, 0), 0x504d444du);
    // The header holds the stream count at offset 8 and the directory's position at offset 12.
    const uint32_t streamCount = Read32(dump, 8);
    const uint32_t directory = Read32(dump, 12);
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> streams;  // type -> size, position
    for (uint32_t i = 0; i < streamCount; ++i) {
        // Each directory entry is 12 bytes: stream type, data size, then data position.
        const size_t entry = directory + i * 12u;
        const uint32_t size = Read32(dump, entry + 4);
        const uint32_t rva = Read32(dump, entry + 8);
        ASSERT_LE(static_cast<size_t>(rva) + size, dump.size());
        streams[Read32(dump, entry)] = {size, rva};
    }
    ASSERT_EQ(streams.count(3), 1u);           // threads
    ASSERT_EQ(streams.count(4), 1u);           // modules
    ASSERT_EQ(streams.count(6), 1u);           // exception
    ASSERT_EQ(streams.count(7), 1u);           // system information
    ASSERT_EQ(streams.count(0x47670009), 1u);  // memory map

    // Only the stopped thread, with its stack and context.
    const uint32_t threads = streams[3].second;
    ASSERT_EQ(Read32(dump, threads), 1u);
    EXPECT_EQ(Read32(dump, threads + 4), 77u);
    // The stack descriptor starts 24 bytes into the thread entry: its start address, then its size
    // at +32 and its data position at +36, where the 0xab fill must be.
    EXPECT_EQ(Read64(dump, threads + 4 + 24), 0x7000u);
    EXPECT_EQ(Read32(dump, threads + 4 + 32), 64u);
    EXPECT_EQ(dump[Read32(dump, threads + 4 + 36)], 0xab);

    // The exception names the signal and points at a 1232-byte context whose instruction pointer is the fault's.
    const uint32_t exception = streams[6].second;
    EXPECT_EQ(Read32(dump, exception), 77u);
    // The signal number is at offset 8 and the fault address at 24.
    EXPECT_EQ(Read32(dump, exception + 8), static_cast<uint32_t>(SIGSEGV));
    EXPECT_EQ(Read64(dump, exception + 24), 0x10u);
    const uint32_t contextSize = Read32(dump, exception + 160);
    const uint32_t context = Read32(dump, exception + 164);
    EXPECT_EQ(contextSize, 1232u);
    EXPECT_EQ(Read64(dump, context + 248), 0x401234u);

    // The module list leaves the vDSO out; each entry is 108 bytes with a build-id record.
    const uint32_t modules = streams[4].second;
    ASSERT_EQ(Read32(dump, modules), 1u);
    // A 4-byte count plus one 108-byte entry is what makes the size prove the vDSO was dropped.
    EXPECT_EQ(streams[4].first, 4u + 108u);
    EXPECT_EQ(Read64(dump, modules + 4), 0x400000u);
    const uint32_t codeViewSize = Read32(dump, modules + 4 + 76);
    const uint32_t codeView = Read32(dump, modules + 4 + 80);
    // 8 bytes: a 4-byte signature followed by the 4-byte build id {1, 2, 3, 4}.
    EXPECT_EQ(codeViewSize, 8u);
    EXPECT_EQ(Read32(dump, codeView), 0x4270454cu);
    // The name's position is at entry offset 20. Its length prefix counts UTF-16 bytes, so the 9
    // characters of "/bin/tool" give 18.
    const uint32_t name = Read32(dump, modules + 4 + 20);
    EXPECT_EQ(Read32(dump, name), 2u * std::strlen("/bin/tool"));
}

TEST(GuiListener, ShowsTheReportUnlessADebuggerIsAttached) {
    testing::TempDataHome home;
    const std::string reportPath = home.Path() + "/report.txt";
    std::ofstream(reportPath) << "Exception Info\nline two\n";
    for (bool debugger : {false, true}) {
        SCOPED_TRACE(debugger);
        std::string caption;
        std::string text;
        int shown = 0;
        // The first callback stands in for the dialog; the second tells the listener whether a
        // debugger is attached.
        GUIExceptionListener listener(
            [&](const char* c, const char* t) {
                caption = c;
                text = t;
                ++shown;
            },
            [debugger] { return debugger; });
        // OnException returns 0 whether or not the dialog is shown. When shown, the dialog's text
        // is the report file's whole content.
        EXPECT_EQ(listener.OnException(0, nullptr, std::tm{}, reportPath.c_str()), 0);
        EXPECT_EQ(shown, debugger ? 0 : 1);
        if (!debugger) {
            EXPECT_EQ(caption, "Exception occurred");
            EXPECT_EQ(text, "Exception Info\nline two\n");
        }
    }
}

}  // namespace
}  // namespace KST
