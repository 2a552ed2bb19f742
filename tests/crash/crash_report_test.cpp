// Each test crashes a forked child that has the handler installed, then inspects what it left behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>

#include "crash_child.h"
#include "kernel/thread_start.h"

namespace KST::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Kept out of line and named so the back traces can be checked for them.
// Read through volatile so the compiler cannot see the null pointer and drop the write.
int* volatile gNowhere = nullptr;

// Sanitizer checks would catch these on purpose faults before the processor does.
#define CT_REAL_FAULT __attribute__((noinline, no_sanitize("undefined")))

// The store goes to address zero, so the report should say ACCESS_VIOLATION writing address
// 0x0000000000000000.
CT_REAL_FAULT void CrashByNullWrite() { *gNowhere = 42; }

// Volatile so the compiler cannot prove where the recursion stops: 2^30 frames of at least 512
// bytes would need 512 GiB.
volatile int gRecursionLimit = 1 << 30;  // far beyond any stack

__attribute__((noinline)) int CrashByStackOverflow(int depth) {
    if (depth > gRecursionLimit) {
        return 0;
    }
    // Each frame holds at least these 512 bytes, so the stack runs out after a bounded number of
    // calls.
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    // Using frame[0] after the call keeps the call out of tail position, so it cannot become a
    // loop that never grows the stack.
    return CrashByStackOverflow(depth + 1) + frame[0];
}

// Volatile operands keep the division from being folded at compile time, so it runs and raises
// SIGFPE.
CT_REAL_FAULT void CrashByDivideByZero() {
    volatile int zero = 0;
    volatile int numerator = 7;
    volatile int result = numerator / zero;
    (void)result;
}

__attribute__((noinline)) void CrashByIllegalInstruction() { __builtin_trap(); }

// Expected to raise SIGTRAP; under kResumeExecution the child carries on past it and exits 0.
__attribute__((noinline)) void CrashByBreakpoint() { __asm__ volatile("int3"); }

__attribute__((noinline)) void CrashByAbort() { std::abort(); }

// reportPath stays empty when no report was written, and the tests use that as their check for no
// report.
struct CrashFiles {
    std::string reportPath;
    std::string report;
    std::vector<std::string> minidumps;
};

// The single report in the folder and the minidumps beside it.
CrashFiles CollectFiles(const TempDataHome& home) {
    CrashFiles files;
    for (const std::string& name : ListFolder(home.ReportFolder())) {
        // rfind(prefix, 0) == 0 is a prefix test; names matching neither prefix, such as
        // dialog.txt, are ignored.
        if (name.rfind("Exception Report (", 0) == 0) {
            EXPECT_TRUE(files.reportPath.empty()) << "more than one report: " << name;
            files.reportPath = home.ReportFolder() + "/" + name;
            files.report = ReadFile(files.reportPath);
        } else if (name.rfind("Exception Minidump (", 0) == 0) {
            files.minidumps.push_back(home.ReportFolder() + "/" + name);
        }
    }
    return files;
}

// Returns the text after "Exception minidump file: " up to the line end, or an empty string when
// the report has no such line.
std::string MinidumpLine(const std::string& report) {
    std::smatch match;
    static const std::regex kLine("Exception minidump file: ([^\n]*)\n");
    return std::regex_search(report, match, kLine) ? match[1].str() : "";
}

TEST(CrashReport, NullWriteWritesReportMinidumpAndShowsDialog) {
    TempDataHome home;
    const ChildOutcome outcome = RunInCrashChild(home, [] { CrashByNullWrite(); });
    // With the default response the child should still die by the original signal after reporting,
    // not exit.
    EXPECT_TRUE(outcome.signalled) << "exit code " << outcome.exitCode << "\n" << outcome.output;
    EXPECT_EQ(outcome.signal, SIGSEGV);

    const CrashFiles files = CollectFiles(home);
    ASSERT_FALSE(files.reportPath.empty()) << outcome.output;
    // The stamp in the name is a four-digit year, month and day, then hours, minutes and seconds
    // separated by dots.
    EXPECT_TRUE(std::regex_search(files.reportPath,
                                  std::regex(R"(/Exception Report \(\d{4}-\d\d-\d\d \d\d\.\d\d\.\d\d\)\.txt$)")))
        << files.reportPath;
    EXPECT_THAT(files.report, HasSubstr("Exception Info\nException report file: " + files.reportPath + "\n"));
    EXPECT_THAT(files.report,
                HasSubstr("Exception description: ACCESS_VIOLATION writing address 0x0000000000000000\n"));

    // The minidump line names this crash's minidump, and it is there.
    ASSERT_EQ(files.minidumps.size(), 1u);
    // The line holds the full path, the same path CollectFiles builds from the folder and the
    // name.
    EXPECT_EQ(MinidumpLine(files.report), files.minidumps[0]);
    // A minidump file begins with the four bytes MDMP.
    EXPECT_EQ(ReadFile(files.minidumps[0]).substr(0, 4), "MDMP");

    // The faulting thread's trace starts at the faulting function, not in the handler.
    std::smatch trace;
    // Captures the frame line numbered 0 directly under the exception thread's header line.
    ASSERT_TRUE(std::regex_search(files.report, trace, std::regex(", exception thread\n(0  [^\n]*)\n")))
        << files.report;
    EXPECT_THAT(trace[1].str(), HasSubstr("CrashByNullWrite"));
    EXPECT_THAT(files.report, HasSubstr("Exception location: "));

    // RunChild hides the process list, so that section holds only the privacy notice.
    for (const char* section : {"\nApp Info\n", "\nSystem Info\nOS name: ", "\nThread list\n", "\nModule list\n",
                                "\nProcess list\nDisabled by report privacy settings\n"}) {
        EXPECT_THAT(files.report, HasSubstr(section));
    }
    // Every report line also went to standard output, announced first.
    EXPECT_THAT(outcome.output,
                HasSubstr("[ExceptionHandler] Exception caught! Writing report to file: " + files.reportPath + "\n"));
    EXPECT_THAT(outcome.output, HasSubstr("Exception description: ACCESS_VIOLATION writing address"));

    // The listener showed the whole report under its caption.
    EXPECT_EQ(ReadFile(home.ReportFolder() + "/dialog.txt"), "Exception occurred\n" + files.report);
}

TEST(CrashReport, StackOverflowStillGetsReportAndMinidump) {
    TempDataHome home;
    // The recursion exhausts the stack mapping, so the report can only be written if the handler
    // runs on a stack other than the overflowed one.
    const ChildOutcome outcome = RunInCrashChild(home, [] { CrashByStackOverflow(0); });
    EXPECT_EQ(outcome.signal, SIGSEGV);
    const CrashFiles files = CollectFiles(home);
    EXPECT_THAT(files.report, HasSubstr("Exception description: STACK_OVERFLOW\n")) << outcome.output;
    EXPECT_THAT(files.report, HasSubstr("CrashByStackOverflow"));
    // The stack pointer has left the stack mapping; the thread line still names that mapping.
    EXPECT_TRUE(std::regex_search(files.report, std::regex("stack base: 0x0*[1-9a-f][0-9a-f]*, stack limit: "
                                                           "0x0*[1-9a-f][0-9a-f]*, [^\n]*exception thread\n")))
        << files.report.substr(0, 2000);
    ASSERT_EQ(files.minidumps.size(), 1u);
    EXPECT_EQ(MinidumpLine(files.report), files.minidumps[0]);
}

// Every thread the program starts has an alternate signal stack of its own,
// so an overflow off the main thread is reported the same way.
TEST(CrashReport, StackOverflowOnAStartedThreadGetsReport) {
    TempDataHome home;
    const ChildOutcome outcome = RunInCrashChild(home, [] {
        // The fault kills the whole process while join is still waiting, so body never returns.
        std::thread worker = StartThread([] { CrashByStackOverflow(0); });
        worker.join();
    });
    EXPECT_EQ(outcome.signal, SIGSEGV);
    const CrashFiles files = CollectFiles(home);
    EXPECT_THAT(files.report, HasSubstr("Exception description: STACK_OVERFLOW\n")) << outcome.output;
    EXPECT_THAT(files.report, HasSubstr("CrashByStackOverflow"));
    ASSERT_EQ(files.minidumps.size(), 1u);
}

// One fault kind: the function that raises it, the signal expected to end the child, and the
// expected description.
struct FaultCase {
    const char* name;
    void (*crash)();
    int signal;
    const char* description;  // a regular expression for the description line
};

// Descriptions are regular expressions, so the abort case accepts any 16-digit instruction
// address.
TEST(CrashReport, EachFaultKindIsDescribed) {
    const FaultCase cases[] = {
        {"divide", CrashByDivideByZero, SIGFPE, "INT_DIVIDE_BY_ZERO"},
        {"trap", CrashByIllegalInstruction, SIGILL, "ILLEGAL_INSTRUCTION"},
        {"int3", CrashByBreakpoint, SIGTRAP, "BREAKPOINT"},
        {"abort", CrashByAbort, SIGABRT, "Aborted at instruction 0x[0-9a-f]{16}"},
    };
    for (const FaultCase& fault : cases) {
        SCOPED_TRACE(fault.name);
        // A fresh TempDataHome per case, so CollectFiles sees only that case's report.
        TempDataHome home;
        const ChildOutcome outcome = RunInCrashChild(home, fault.crash);
        EXPECT_EQ(outcome.signal, fault.signal);
        const CrashFiles files = CollectFiles(home);
        EXPECT_TRUE(std::regex_search(files.report,
                                      std::regex(std::string("Exception description: ") + fault.description + "\n")))
            << files.report.substr(0, 1200);
    }
}

// An exception thrown and caught inside body raises no signal, so the child exits 0 with no report
// and no announcement.
TEST(CrashReport, ExceptionCaughtByProgramCodeProducesNothing) {
    TempDataHome home;
    const ChildOutcome outcome = RunInCrashChild(home, [] {
        try {
            throw std::runtime_error("handled here");
        } catch (const std::exception&) {
        }
    });
    EXPECT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_TRUE(CollectFiles(home).reportPath.empty());
    EXPECT_THAT(outcome.output, Not(HasSubstr("Exception caught")));
}

// A signal the program sends itself and handles with its own handler is none of the crash handler's
// business.
void CountOwnSignal(int) {
    // Static count: the first call prints 1, a second would print 2.
    static int count = 0;
    ++count;
    std::printf("own handler %d\n", count);
}

TEST(CrashReport, SignalRaisedAndHandledByProgramIsLeftAlone) {
    TempDataHome home;
    // Dispositions are inherited across fork and ResetFaultSignals leaves SIGTRAP alone, so this
    // handler is already in place when the crash handler installs.
    signal(SIGTRAP, CountOwnSignal);  // in place before the child installs the crash handler
    const ChildOutcome outcome = RunInCrashChild(home, [] { raise(SIGTRAP); });
    // Restores the default so later children, such as the int3 case, are again killed by SIGTRAP.
    signal(SIGTRAP, SIG_DFL);
    EXPECT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_THAT(outcome.output, HasSubstr("own handler 1"));
    EXPECT_TRUE(CollectFiles(home).reportPath.empty());
}

// The listener's own null write happens while the first fault is being handled; the child must
// still die by SIGSEGV with one report, one minidump and one announcement.
TEST(CrashReport, FaultInsideHandlingGetsNoSecondReport) {
    TempDataHome home;
    CrashChildOptions options;
    options.listenerFaults = true;
    const ChildOutcome outcome = RunInCrashChild(
        home, [] { CrashByNullWrite(); }, options);
    EXPECT_TRUE(outcome.signalled) << "exit code " << outcome.exitCode;
    EXPECT_EQ(outcome.signal, SIGSEGV);
    const CrashFiles files = CollectFiles(home);  // complains itself about a second report
    EXPECT_FALSE(files.reportPath.empty());
    EXPECT_EQ(files.minidumps.size(), 1u);
    size_t announcements = 0;
    // Each hit moves the search one past the match start, so the same announcement is never
    // counted twice.
    for (size_t at = 0; (at = outcome.output.find("Exception caught!", at)) != std::string::npos; ++at) {
        ++announcements;
    }
    EXPECT_EQ(announcements, 1u);
}

TEST(CrashReport, ResponseSettingDecidesWhatFollowsTheReport) {
    {
        SCOPED_TRACE("terminate with the stored exit code");
        TempDataHome home;
        CrashChildOptions options;
        // Code 7: the child exits normally with 7 instead of dying by SIGSEGV, and the report is
        // still written.
        options.configure = [](ExceptionHandler& handler) { handler.SetResponse(ExceptionHandler::kTerminate, 7); };
        const ChildOutcome outcome = RunInCrashChild(
            home, [] { CrashByNullWrite(); }, options);
        EXPECT_TRUE(outcome.exited);
        EXPECT_EQ(outcome.exitCode, 7);
        EXPECT_FALSE(CollectFiles(home).reportPath.empty());
    }
    {
        SCOPED_TRACE("resume after a breakpoint");
        TempDataHome home;
        CrashChildOptions options;
        // Resuming after int3 lets body return, so RunChild's _exit(0) ends the child.
        options.configure = [](ExceptionHandler& handler) { handler.SetResponse(ExceptionHandler::kResumeExecution); };
        const ChildOutcome outcome = RunInCrashChild(
            home, [] { CrashByBreakpoint(); }, options);
        EXPECT_TRUE(outcome.exited);
        EXPECT_EQ(outcome.exitCode, 0);
        EXPECT_THAT(CollectFiles(home).report, HasSubstr("Exception description: BREAKPOINT\n"));
    }
}

TEST(CrashReport, OnlyTheActiveHandlerReports) {
    {
        SCOPED_TRACE("a newer handler installed and removed again leaves none active");
        TempDataHome home;
        const ChildOutcome outcome = RunInCrashChild(home, [] {
            // Installing a newer handler and removing it is expected to leave no handler active
            // rather than bring back the tool's, so the crash meets only the default disposition.
            ExceptionHandler other;
            other.Install(true);
            other.Install(false);
            CrashByNullWrite();
        });
        EXPECT_EQ(outcome.signal, SIGSEGV);
        EXPECT_TRUE(CollectFiles(home).reportPath.empty());
    }
    {
        SCOPED_TRACE("installed again after a newer one was removed");
        TempDataHome home;
        // Static so both captureless lambdas can reach it; configure runs in the child before
        // body, so tool is set by the time body reads it.
        static ExceptionHandler* tool = nullptr;
        CrashChildOptions options;
        options.configure = [](ExceptionHandler& handler) { tool = &handler; };
        const ChildOutcome outcome = RunInCrashChild(
            home,
            [] {
                ExceptionHandler other;
                other.Install(true);
                other.Install(false);
                tool->Install(true);
                CrashByNullWrite();
            },
            options);
        EXPECT_EQ(outcome.signal, SIGSEGV);
        EXPECT_FALSE(CollectFiles(home).reportPath.empty());
    }
    {
        SCOPED_TRACE("replaced by a second handler");
        TempDataHome home;
        const ChildOutcome outcome = RunInCrashChild(home, [] {
            // The newest installed handler takes the crash: its report lands in Kestra/Second,
            // with an empty minidump pattern, and the tool's folder stays empty.
            static ExceptionHandler second;
            second.SetReportLocation("Kestra", "Second", "second (%s).txt", "");
            second.Install(true);
            CrashByNullWrite();
        });
        EXPECT_EQ(outcome.signal, SIGSEGV);
        EXPECT_TRUE(CollectFiles(home).reportPath.empty());
        const std::vector<std::string> second = ListFolder(home.Path() + "/Kestra/Second");
        ASSERT_EQ(second.size(), 1u);
        EXPECT_EQ(second[0].rfind("second (", 0), 0u);
    }
}

TEST(CrashReport, SettingsShapeWhatIsWritten) {
    {
        SCOPED_TRACE("a report that cannot be written leaves the minidump");
        TempDataHome home;
        CrashChildOptions options;
        options.configure = [](ExceptionHandler& handler) {
            // The pattern points into a subfolder that does not exist, so only the report fails to
            // be written.
            handler.SetReportLocation("Kestra", "CameraCalibraton", "no such folder/report.txt",
                                      "Exception Minidump (%s).mdmp");
        };
        const ChildOutcome outcome = RunInCrashChild(
            home, [] { CrashByNullWrite(); }, options);
        EXPECT_EQ(outcome.signal, SIGSEGV);
        const CrashFiles files = CollectFiles(home);
        EXPECT_TRUE(files.reportPath.empty());
        EXPECT_EQ(files.minidumps.size(), 1u);
    }
    {
        SCOPED_TRACE("no minidump pattern: no minidump and no minidump line");
        TempDataHome home;
        CrashChildOptions options;
        options.configure = [](ExceptionHandler& handler) {
            handler.SetReportLocation("Kestra", "CameraCalibraton", "Exception Report (%s).txt", "");
            // Shows the process list so the test can check that the crashed process appears in it.
            handler.SetProcessListHidden(false);
        };
        const ChildOutcome outcome = RunInCrashChild(
            home, [] { CrashByNullWrite(); }, options);
        const CrashFiles files = CollectFiles(home);
        EXPECT_TRUE(files.minidumps.empty());
        EXPECT_THAT(files.report, Not(HasSubstr("minidump file")));
        // With the list shown, the crashed process itself is in it.
        EXPECT_THAT(files.report, HasSubstr("\nProcess list\nProcess Id File\n"));
        // Entries are 0x, eight hex digits, then the path; this relies on the test executable's
        // name ending in crash_tests.
        EXPECT_TRUE(std::regex_search(files.report, std::regex("\n0x[0-9a-f]{8} [^\n]*crash_tests\n")));
    }
}

TEST(CrashReport, MinidumpOpensInDebuggerWithFaultingThread) {
    TempDataHome home;
    RunInCrashChild(home, [] { CrashByNullWrite(); });
    const CrashFiles files = CollectFiles(home);
    ASSERT_EQ(files.minidumps.size(), 1u);
    const std::string outputPath = home.Path() + "/lldb.txt";
    // Single quotes keep the spaces and parentheses in the minidump name from splitting the path;
    // lldb must be on PATH, and a nonzero status fails the test.
    const std::string command =
        "lldb --batch -c '" + files.minidumps[0] + "' -o 'thread list' -o 'bt' > '" + outputPath + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string output = ReadFile(outputPath);
    EXPECT_THAT(output, HasSubstr("stop reason = signal SIGSEGV")) << output;
    // lldb prints frame #0 as module`function, so the faulting thread's top frame must be
    // CrashByNullWrite.
    EXPECT_TRUE(std::regex_search(output, std::regex(R"(frame #0: 0x[0-9a-f]+ \S+`[^\n]*CrashByNullWrite)"))) << output;
}

}  // namespace
}  // namespace KST::testing
