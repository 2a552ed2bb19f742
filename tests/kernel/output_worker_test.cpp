/*
 * Tests OutputWorker's repeat aggregation, queue bound, Stop and Start, thread name, prefix lines,
 * plugin replacement, default plugins and the configurator levels applied on Start, plus the
 * AggregationFilter, AggregationKey and ElapsedMs helpers. Most tests use ManualWorker, whose
 * thread is not started and whose clock is a plain field. The test queues messages with Output,
 * moves the clock and calls Drain, so timing is exact. In the cases here, copies with the same
 * 36-byte key arriving within a second are written up to ten times, and the rest are counted and
 * later reported on one "[Aggregated N times]" line with the original channel and level.
 */
#include "kernel/output_worker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "kernel/log.h"
#include "kernel/log_configurator.h"
#include "tests/kernel/capture_plugin.h"

namespace kstlog {
namespace {

using ::testing::ElementsAre;

// A worker whose thread is not started, with a clock the test moves by hand.
struct ManualWorker {
    // Ten hours in milliseconds; the clock counts milliseconds within a day, as the ElapsedMs wrap
    // at 86,400,000 shows.
    uint32_t nowMs = 10 * 3600 * 1000;
    std::shared_ptr<testing::CapturePlugin> capture = std::make_shared<testing::CapturePlugin>();
    // Declared after nowMs and capture, so both are initialised before MakeOptions runs and before
    // the constructor body adds the plugin.
    OutputWorker worker{MakeOptions()};

    ManualWorker() { worker.AddPlugin(capture); }

    OutputWorker::Options MakeOptions() {
        OutputWorker::Options options;
        // The worker reads the time through this lambda, so changing nowMs moves the worker's
        // clock.
        options.clock = [this] { return nowMs; };
        return options;
    }
    void Log(const std::string& text, int32_t level = Info, const char* channel = "Test") {
        // The last flag, set true in BypassLimitQueuesPastTheBound, lets a message past the queue
        // bound; here both flags are false.
        worker.Output(channel, level, text, false, false);
    }
};

TEST(OutputWorker, FloodOfTwelveWritesTenThenOneSummaryAfterTheBurst) {
    ManualWorker w;
    for (int i = 0; i < 12; ++i) {
        w.Log("camera frame dropped", Warning, "Capture");
        w.nowMs += 40;  // twelve copies within half a second
    }
    // Copies 1 to 10 are written, and copies 11 and 12 are counted.
    w.worker.Drain();
    EXPECT_EQ(w.capture->Lines().size(), 10u);

    // A drain within the second keeps the burst open and reports nothing more.
    w.nowMs += 500;
    w.worker.Drain();
    EXPECT_EQ(w.capture->Lines().size(), 10u);

    // Now 1580 ms after the first copy and 1140 ms after the last, so the burst has ended and the
    // 2 counted copies are reported.
    w.nowMs += 600;
    w.worker.Drain();
    const auto lines = w.capture->Lines();
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines.back().text, "[Aggregated 2 times] camera frame dropped");
    EXPECT_EQ(lines.back().channel, "Capture");
    EXPECT_EQ(lines.back().level, Warning);

    // The record is retired: the same text is new again.
    w.Log("camera frame dropped", Warning, "Capture");
    w.worker.Drain();
    EXPECT_EQ(w.capture->Lines().size(), 12u);
}

TEST(OutputWorker, LongFloodIsSummarisedWhileItLasts) {
    ManualWorker w;
    for (int i = 0; i < 60; ++i) {
        // Sixty copies 5 ms apart span 295 ms.
        w.Log("same text 0");
        w.nowMs += 5;
    }
    w.worker.Drain();  // still within the burst: 50 suppressed is reported now
    auto texts = w.capture->Texts();
    // Ten lines are written, plus one summary for the other 50.
    ASSERT_EQ(texts.size(), 11u);
    EXPECT_EQ(texts.back(), "[Aggregated 50 times] same text 0");

    w.Log("same text 0");
    // The 61st copy is counted while its record is still open; 2 seconds then pass, so it is
    // reported alone.
    w.nowMs += 2000;
    w.worker.Drain();
    texts = w.capture->Texts();
    ASSERT_EQ(texts.size(), 12u);
    EXPECT_EQ(texts.back(), "[Aggregated 1 times] same text 0");
}

TEST(OutputWorker, TextsEqualInTheirFirst36BytesAggregateTogether) {
    ManualWorker w;
    const std::string head(36, 'a');
    for (int i = 0; i < 12; ++i) {
        // The first 36 bytes are equal, so all twelve texts share one key although their tails
        // differ.
        w.Log(head + "tail " + std::to_string(i));
    }
    w.nowMs += 1500;
    w.worker.Drain();
    const auto texts = w.capture->Texts();
    // Ten lines are written, plus one summary for the two counted copies.
    ASSERT_EQ(texts.size(), 11u);
    // The summary carries the text of the copy that opened the record.
    EXPECT_EQ(texts.back(), "[Aggregated 2 times] " + head + "tail 1");

    // One byte different inside the key: no aggregation.
    ManualWorker v;
    for (int i = 0; i < 12; ++i) {
        // The 36th byte runs from 'A' to 'L', so each text has its own key and all twelve are
        // written.
        v.Log(std::string(35, 'a') + static_cast<char>('A' + i));
    }
    v.worker.Drain();
    EXPECT_EQ(v.capture->Lines().size(), 12u);
}

TEST(OutputWorker, RepeatAfterTheWindowIsWrittenAndNotCounted) {
    ManualWorker w;
    for (int i = 0; i < 3; ++i) {
        w.Log("heartbeat");
        // 1200 ms between copies is more than the one-second window, so each copy is written as
        // new and none is counted.
        w.nowMs += 1200;
    }
    w.worker.Drain();
    EXPECT_THAT(w.capture->Texts(), ElementsAre("heartbeat", "heartbeat", "heartbeat"));
}

TEST(OutputWorker, QueueOverrunIsReportedBeforeTheQueuedMessages) {
    ManualWorker w;
    // 1500 messages against a bound of 1000: messages 1000 to 1499 are dropped and only counted.
    for (int i = 0; i < 1500; ++i) {
        w.Log("message " + std::to_string(i));
    }
    w.worker.Drain();
    const auto lines = w.capture->Lines();
    ASSERT_EQ(lines.size(), 1001u);
    EXPECT_EQ(lines[0].channel, "Logging");
    EXPECT_EQ(lines[0].level, Error);
    // The loss report goes on the Logging channel at Error level and is written ahead of the
    // queued messages.
    EXPECT_EQ(lines[0].text, "Lost 500 log messages due to queue overrun; try to reduce the amount of logging");
    EXPECT_EQ(lines[1].text, "message 0");
    EXPECT_EQ(lines[1000].text, "message 999");

    // The count starts again after a drain.
    w.Log("after");
    w.worker.Drain();
    EXPECT_EQ(w.capture->Texts().back(), "after");
    // 1001 earlier lines plus "after", with no second loss report.
    EXPECT_EQ(w.capture->Lines().size(), 1002u);
}

TEST(OutputWorker, BypassLimitQueuesPastTheBound) {
    ManualWorker w;
    for (int i = 0; i < 1000; ++i) {
        w.Log("m" + std::to_string(i));
    }
    // The queue already holds 1000 messages, so this one gets in only through the bypass flag; it
    // is written last, with no loss report.
    w.worker.Output("Test", Info, "urgent", false, true);
    w.worker.Drain();
    EXPECT_EQ(w.capture->Lines().size(), 1001u);
    EXPECT_EQ(w.capture->Texts().back(), "urgent");
}

TEST(OutputWorker, StopWritesEverythingQueued) {
    auto capture = std::make_shared<testing::CapturePlugin>();
    OutputWorker::Options options;
    // start = true runs the worker's own thread, unlike ManualWorker.
    options.start = true;
    OutputWorker worker(std::move(options));
    worker.AddPlugin(capture);
    ASSERT_TRUE(worker.IsRunning());
    for (int i = 0; i < 900; ++i) {
        // 900 messages stay under the 1000 bound, so none are dropped before Stop writes them.
        worker.Output("Test", Info, "line " + std::to_string(i), false, false);
    }
    worker.Stop();
    EXPECT_FALSE(worker.IsRunning());
    const auto texts = capture->Texts();
    ASSERT_EQ(texts.size(), 900u);
    for (size_t i = 0; i < texts.size(); ++i) {
        // The order is kept across the hand-off to the worker thread.
        ASSERT_EQ(texts[i], "line " + std::to_string(i));
    }

    // Start after Stop runs the thread again.
    worker.Start();
    EXPECT_TRUE(worker.IsRunning());
    worker.Output("Test", Info, "again", false, false);
    worker.Stop();
    EXPECT_EQ(capture->Texts().back(), "again");
}

// Names of this process's threads, as the system shows them.
std::vector<std::string> ThreadNames() {
    std::vector<std::string> names;
    // Each entry under /proc/self/task is one thread, and its comm file holds that thread's name.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        names.push_back(name);
    }
    return names;
}

TEST(OutputWorker, WritingThreadIsNamed) {
    OutputWorker::Options options;
    options.start = true;
    OutputWorker worker(std::move(options));
    // The name is set by the thread itself once it runs.
    for (int i = 0; i < 200 && !::testing::Value(ThreadNames(), ::testing::Contains("LoggingOutputWo")); ++i) {
        // Waits up to 200 × 10 ms, 2 seconds in total, for the thread to set its name.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Linux keeps the first 15 characters of "LoggingOutputWorker".
    EXPECT_THAT(ThreadNames(), ::testing::Contains("LoggingOutputWo"));
}

TEST(OutputWorker, WritesThePrefixLineFromTheMessage) {
    ManualWorker w;
    // Info on Kernel:System gives the tag and brackets matched below, and the prefix ends with one
    // space before the text.
    w.Log("Graceful shutdown: OnSystemDestroy", Info, "Kernel:System");
    w.Log("odd", 9, "X");
    w.worker.Drain();
    const auto lines = w.capture->Lines();
    ASSERT_EQ(lines.size(), 2u);
    const std::regex layout(R"(^\d\d/\d\d \d\d:\d\d:\d\d\.\d\d\d \{INFO\}    \[Kernel:System\] $)");
    EXPECT_TRUE(std::regex_match(lines[0].prefix, layout)) << lines[0].prefix;
    EXPECT_EQ(lines[1].prefix.substr(18), " {???}     [X] ");
}

TEST(OutputWorker, PluginWithTheSameNameReplacesTheOld) {
    ManualWorker w;
    auto second = std::make_shared<testing::CapturePlugin>();
    // Both plugins are named TestCapture, so the worker keeps only the newer one.
    w.worker.AddPlugin(second);
    EXPECT_THAT(w.worker.GetPluginNames(), ElementsAre("TestCapture"));
    w.Log("to the new one");
    w.worker.Drain();
    // The replaced plugin receives nothing after the replacement.
    EXPECT_TRUE(w.capture->Lines().empty());
    EXPECT_EQ(second->Lines().size(), 1u);
}

TEST(OutputWorker, DebuggerOutputPluginOnlyWithoutADebugger) {
    // With a debugger attached each message goes to it directly from the caller,
    // so the worker must not write it there a second time.
    for (const bool debuggerAttached : {false, true}) {
        OutputWorker::Options options;
        options.installDefaultPlugins = true;
        options.directDebuggerOutput = debuggerAttached;
        OutputWorker worker(std::move(options));
        const auto names = worker.GetPluginNames();
        // The DbgView plugin is installed only when directDebuggerOutput is false.
        const bool hasDbgView = std::find(names.begin(), names.end(), OutputDbgView::kName) != names.end();
        EXPECT_EQ(hasDbgView, !debuggerAttached);
        const bool hasConsole = std::find(names.begin(), names.end(), OutputConsole::kName) != names.end();
        // The console plugin depends on whether the process has a console, not on the debugger
        // flag.
        EXPECT_EQ(hasConsole, OutputConsole::HasConsole());
    }
}

TEST(OutputWorker, StartGivesRegisteredChannelsTheDefaultLevel) {
    Configurator configurator;
    std::atomic<int32_t> freeLevel{Info};
    std::atomic<int32_t> fixedLevel{Warning};
    std::atomic<bool> notFixed{false};
    std::atomic<bool> fixed{true};
    // Each link points at the level the worker may change and at a flag marking that level as
    // fixed; the last two fields are left null here.
    ChannelLink freeLink{"free", &freeLevel, &notFixed, nullptr, nullptr};
    ChannelLink fixedLink{"fixed", &fixedLevel, &fixed, nullptr, nullptr};
    // Registering does not change levels; free stays Info until a worker starts with this
    // configurator.
    configurator.Register(&freeLink, false);
    configurator.Register(&fixedLink, false);
    EXPECT_EQ(freeLevel.load(), Info);

    OutputWorker::Options options;
    options.configurator = &configurator;
    options.start = true;
    OutputWorker worker(std::move(options));
    // Starting the worker sets the non-fixed channel to Debug and leaves the fixed one at Warning.
    EXPECT_EQ(freeLevel.load(), Debug);
    EXPECT_EQ(fixedLevel.load(), Warning);

    // Both links are removed here, because the configurator is declared first and outlives the
    // atomics the links point to.
    configurator.Unregister(&freeLink);
    EXPECT_FALSE(configurator.IsRegistered(&freeLink));
    EXPECT_TRUE(configurator.IsRegistered(&fixedLink));
    configurator.Unregister(&fixedLink);
}

TEST(AggregationFilter, FirstSeenTableIsPrunedOnFlush) {
    const struct {
        int distinct;
        size_t leftAfterFlush;
    } cases[] = {
        {80, 80},   // small tables stay
        {100, 0},   // up to 120 keys are all removed
        {200, 80},  // 120 of them are removed
        {5000, 0},  // a flood of distinct texts does not pile up
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.distinct);
        // A clock stuck at 0 keeps every text inside one window, and each distinct text is
        // accepted and adds one first-seen entry.
        AggregationFilter filter([] { return 0u; });
        for (int i = 0; i < c.distinct; ++i) {
            ASSERT_TRUE(filter.Accept("Test", Info, "distinct " + std::to_string(i)));
        }
        EXPECT_EQ(filter.GetFirstSeenCount(), static_cast<size_t>(c.distinct));
        filter.Flush();
        EXPECT_EQ(filter.GetFirstSeenCount(), c.leftAfterFlush);
    }
}

TEST(AggregationKey, IsFnv1OverTheFirst36Bytes) {
    // FNV-1 of the empty text is the offset basis; of "a" it is basis * prime ^ 'a'.
    EXPECT_EQ(AggregationKey(""), 0x811C9DC5u);
    EXPECT_EQ(AggregationKey("a"), (0x811C9DC5u * 16777619u) ^ 0x61u);
    // Bytes after the 36th do not enter the hash, so these two texts get the same key.
    EXPECT_EQ(AggregationKey(std::string(36, 'x') + "1"), AggregationKey(std::string(36, 'x') + "2"));
}

TEST(ElapsedMs, WrapsAtMidnight) {
    EXPECT_EQ(ElapsedMs(1500, 500), 1000u);
    // 100 ms remain until midnight at 86,399,900, and 200 ms pass after it, which gives 300.
    EXPECT_EQ(ElapsedMs(200, 86399900), 300u);
}

}  // namespace
}  // namespace kstlog
