/*
 * Tests the logging front end: level tags, channel names, lazy formatting, streaming of arguments,
 * default levels, channel registration and the printf-style KST::Log*F helpers. Messages are read
 * through ProcessWorkerCapture, which plugs a CapturePlugin into the process-wide OutputWorker and
 * stops the worker before reading, because Stop writes everything queued. Stopping and starting
 * the worker is also how these tests see the configurator apply the default level to registered
 * channels whose level is not fixed.
 */
#include "kernel/log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iomanip>
#include <string>

#include "kernel/log_configurator.h"
#include "kernel/output_worker.h"
#include "tests/kernel/capture_plugin.h"

namespace kstlog {
namespace {

// Counts how often it is formatted.
struct Counted {
    // operator<< increments this each time the value is streamed, so a test can see whether a
    // message was formatted.
    int* formatted;
};
std::ostream& operator<<(std::ostream& out, const Counted& c) {
    ++*c.formatted;
    return out << "counted";
}

// Captures what reaches the process-wide worker. Stopping the worker writes
// everything queued, so the lines are complete when Lines() returns.
class ProcessWorkerCapture {
  public:
    ProcessWorkerCapture() {
        // What earlier code queued is written before the capture starts.
        OutputWorker::Instance().Stop();
        OutputWorker::Instance().AddPlugin(capture_);
        OutputWorker::Instance().Start();
    }
    ~ProcessWorkerCapture() {
        // Start follows the removal so the process worker is running for the next test, whatever
        // state this test left it in.
        OutputWorker::Instance().RemovePlugin(capture_->GetUniqueName());
        OutputWorker::Instance().Start();
    }
    std::vector<testing::CapturePlugin::Line> Lines() {
        // Stop writes everything queued, so the copy below holds every message logged before this
        // call; Start resumes logging afterwards.
        OutputWorker::Instance().Stop();
        auto lines = capture_->Lines();
        OutputWorker::Instance().Start();
        return lines;
    }

  private:
    std::shared_ptr<testing::CapturePlugin> capture_ = std::make_shared<testing::CapturePlugin>();
};

TEST(LevelTag, EveryLevelAndUnknownValues) {
    const std::pair<int32_t, const char*> cases[] = {
        {Disabled, " {DISABLED}["}, {Trace, " {TRACE}   ["}, {Debug, " {DEBUG}   ["}, {Info, " {INFO}    ["},
        {Warning, " {WARNING} ["},  {Error, " {!ERROR!} ["}, {9, " {???}     ["},     {-1, " {???}     ["},
    };
    for (const auto& [level, tag] : cases) {
        EXPECT_STREQ(LevelTag(level), tag) << level;
    }
}

TEST(Channel, NameIsCutTo63Characters) {
    const std::string longName(70, 'n');
    Channel channel(longName.c_str());
    // Only the first 63 of the 70 characters are kept, and the cut name is also what plugins
    // receive as the channel.
    EXPECT_EQ(std::string(channel.GetName()), longName.substr(0, 63));

    ProcessWorkerCapture capture;
    channel.LogError("cut");
    const auto lines = capture.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].channel, longName.substr(0, 63));
    // substr(18) skips the time prefix; the prefix ends with the cut name in brackets and one
    // space.
    EXPECT_EQ(lines[0].prefix.substr(18), " {!ERROR!} [" + longName.substr(0, 63) + "] ");
}

TEST(Channel, MessagesBelowTheLevelAreNotFormatted) {
    Channel channel("Test:Lazy");
    // The true argument marks the level as fixed, so the configurator leaves it alone.
    channel.SetLevel(Warning, true);
    int formatted = 0;
    channel.LogInfo(Counted{&formatted});
    channel.LogDebug(Counted{&formatted});
    // Info and Debug are below Warning, so their arguments are not streamed and the counter stays
    // 0.
    EXPECT_EQ(formatted, 0);
    channel.LogWarning(Counted{&formatted});
    EXPECT_EQ(formatted, 1);
}

TEST(Channel, StreamsArgumentsAndWritesAnyLevelValue) {
    ProcessWorkerCapture capture;
    Channel channel("Test:Stream");
    // Arguments are streamed one after another with no separator, so the spaces must be part of
    // the strings.
    channel.LogInfo("size ", 640, "x", 480, " at ", 2.5, " ms");
    channel.Log(9, "strange level");
    const auto lines = capture.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "size 640x480 at 2.5 ms");
    EXPECT_EQ(lines[1].level, 9);
    EXPECT_EQ(lines[1].prefix.substr(18), " {???}     [Test:Stream] ");
}

// Logs on its channel while it is itself being formatted.
struct LogsWhileFormatted {
    const Channel* channel;
};
std::ostream& operator<<(std::ostream& out, const LogsWhileFormatted& l) {
    // Logs a complete message of its own while the outer message is still being built.
    l.channel->LogInfo("inner ", 1);
    return out << "outer part";
}

TEST(Channel, EachMessageStartsWithAFreshStream) {
    ProcessWorkerCapture capture;
    Channel channel("Test:Fresh");
    // Width 6 with fill '*' applies only to the next item, so 1 becomes *****1; hex turns 255 into
    // ff.
    channel.LogInfo(std::hex, 255, std::setw(6), std::setfill('*'), 1, std::setprecision(2));
    // 255 in decimal and 1.23457 at the default precision of 6 show that hex and precision 2 from
    // the previous message did not carry over.
    channel.LogInfo(255, " ", 1.23456789);
    channel.LogInfo("before ", LogsWhileFormatted{&channel}, " after");
    const auto lines = capture.Lines();
    std::vector<std::string> texts;
    for (const auto& line : lines) {
        texts.push_back(line.text);
    }
    // The inner line comes first because it is complete while the outer one is still formatting,
    // and the outer text is unaffected by the nested log.
    EXPECT_THAT(texts, ::testing::ElementsAre("ff*****1", "255 1.23457", "inner 1", "before outer part after"));
}

TEST(Channel, DefaultLevelsBeforeAndAfterTheWorkerStarts) {
    // The worker is a process-wide singleton; once an earlier test created it, the level a channel
    // has before the worker exists can no longer be observed.
    if (OutputWorker::Existing() != nullptr) {
        GTEST_SKIP() << "needs a process whose worker has not been created yet";
    }
    // Before the worker exists a channel writes Info and above.
    Channel early("Test:Early");
    EXPECT_EQ(early.GetLevel(), Info);
    EXPECT_FALSE(early.IsEnabled(Debug));

    ProcessWorkerCapture capture;  // creates and starts the worker
    // Creating the worker raises the already registered channel to Debug, and a channel made
    // afterwards starts at Debug.
    EXPECT_EQ(early.GetLevel(), Debug);
    Channel late("Test:Late");
    EXPECT_EQ(late.GetLevel(), Debug);

    late.LogTrace("never");
    late.LogDebug("debug");
    // Only the Debug line passes, because Trace is below Debug.
    EXPECT_THAT(capture.Lines().size(), 1u);
}

TEST(Channel, FixedLevelIsLeftAloneByTheConfigurator) {
    Channel channel("Test:Fixed");
    // Because the level is fixed, the Stop and Start below, where the configurator resets levels,
    // must leave Error in place.
    channel.SetLevel(Error, true);
    OutputWorker::Instance().Stop();
    OutputWorker::Instance().Start();
    EXPECT_EQ(channel.GetLevel(), Error);
}

TEST(Channel, RegistersWhileItLives) {
    std::unique_ptr<Channel> channel = std::make_unique<Channel>("Test:Lifetime");
    // The configurator keeps the channel's link; find it through a level change on Start.
    channel->SetLevel(Error);
    OutputWorker::Instance().Stop();
    OutputWorker::Instance().Start();
    // Debug here shows that the channel is still registered with the configurator.
    EXPECT_EQ(channel->GetLevel(), Debug);
    // Destroying the channel has to take its link out of the configurator, or the next Start would
    // write through a dangling pointer.
    channel.reset();
    // Restarting after the channel is gone must not touch its memory (checked under ASan).
    OutputWorker::Instance().Stop();
    OutputWorker::Instance().Start();
}

TEST(LogErrorF, FormatsInto512BytesAndDropsOneLineEnd) {
    ProcessWorkerCapture capture;
    // The single trailing \n is removed from the text; these helpers log on the Kernel:Default
    // channel at the level in their name.
    KST::LogErrorF("open failed: %s (%d)\n", "models/lcon_l.xml", 2);
    KST::LogErrorF("%s", "");                             // empty: dropped
    // 512 characters plus the terminator do not fit in 512 bytes, so the message is dropped, not
    // cut; 511 characters fit exactly.
    KST::LogErrorF("%s", std::string(512, 'x').c_str());  // 512 characters: dropped
    KST::LogErrorF("%s", std::string(511, 'y').c_str());  // 511 characters: kept
    // Only one line end is removed, so the second one stays in the text.
    KST::LogWarningF("two line ends\n\n");
    KST::LogInfoF("100%% %s", "done");
    const auto lines = capture.Lines();
    // Six calls give four lines, because the empty message and the 512-character message are
    // dropped.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].channel, "Kernel:Default");
    EXPECT_EQ(lines[0].level, Error);
    EXPECT_EQ(lines[0].text, "open failed: models/lcon_l.xml (2)");
    EXPECT_EQ(lines[1].text, std::string(511, 'y'));
    EXPECT_EQ(lines[2].level, Warning);
    EXPECT_EQ(lines[2].text, "two line ends\n");
    EXPECT_EQ(lines[3].text, "100% done");
}

}  // namespace
}  // namespace kstlog
