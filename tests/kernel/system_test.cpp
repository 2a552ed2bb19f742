/*
 * Tests KST::System's Init, Stop and Destroy sequence through what the Kernel:System channel logs,
 * along with its effect on the process log worker and the new handler. Init and Stop nest by
 * depth, and calls out of order are reported as Warning or Error lines. Destroy stops the worker,
 * which writes everything queued, so SystemLines can read the capture once the steps return. Each
 * case has to leave the depth at 0 for the next one.
 */
#include "kernel/system.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <string>

#include "kernel/allocator.h"
#include "kernel/log.h"
#include "kernel/output_worker.h"
#include "tests/kernel/capture_plugin.h"

namespace KST {
namespace {

using ::testing::ElementsAreArray;
using Line = std::pair<int32_t, std::string>;

// Runs the steps, which end with System::Destroy (it stops the worker, which
// writes everything queued), and returns what "Kernel:System" logged.
std::vector<Line> SystemLines(const std::function<void()>& steps) {
    auto capture = std::make_shared<kstlog::testing::CapturePlugin>();
    // The plugin is added to the running process worker; Destroy in the steps stops the worker, so
    // every line is in the capture afterwards.
    kstlog::OutputWorker::Instance().AddPlugin(capture);
    steps();
    kstlog::OutputWorker::Instance().RemovePlugin(capture->GetUniqueName());
    std::vector<Line> lines;
    for (const auto& line : capture->Lines()) {
        // Other channels also write through this worker, so only Kernel:System lines are compared.
        if (line.channel == "Kernel:System") {
            lines.emplace_back(line.level, line.text);
        }
    }
    return lines;
}

TEST(System, LifecycleMessages) {
    const Line threadDestroy{kstlog::Info, "Graceful shutdown: OnThreadDestroy"};
    const Line systemDestroy{kstlog::Info, "Graceful shutdown: OnSystemDestroy"};
    const Line stoppingLogger{kstlog::Info, "Graceful shutdown: Stopping logger"};
    const struct {
        const char* name;
        std::function<void()> steps;
        std::vector<Line> expected;
    } cases[] = {
        {"in order",
         [] {
             System::Init();
             System::Stop();
             System::Destroy();
         },
         {threadDestroy, systemDestroy, stoppingLogger}},
        {"destroy without stop",
         [] {
             System::Init();
             System::Destroy();
         },
         {{kstlog::Warning, "Destroy called before Stop"}, threadDestroy, systemDestroy, stoppingLogger}},
        {"recursive init",
         [] {
             System::Init();
             // The second Init raises the depth to 2; together with the two Stops it produces the
             // two Error lines expected below.
             System::Init();
             System::Stop();
             System::Stop();
             System::Destroy();
         },
         {{kstlog::Error, "Init recursively called; depth = 2"},
          {kstlog::Error, "Stop recursively called; depth = 1"},
          threadDestroy,
          systemDestroy,
          stoppingLogger}},
        {"destroy while still initialised",
         [] {
             System::Init();
             System::Init();
             System::Stop();
             // Destroy at depth 1 logs an Error and stops the logger, but the thread and system
             // destroy steps come only with the final Destroy.
             System::Destroy();
             // Unwind the remaining level so the next case starts from nothing.
             System::Stop();
             System::Destroy();
         },
         {{kstlog::Error, "Init recursively called; depth = 2"},
          {kstlog::Error, "Stop recursively called; depth = 1"},
          {kstlog::Error, "Destroy recursively called; depth = 1"},
          stoppingLogger,
          threadDestroy,
          systemDestroy,
          stoppingLogger}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A case that leaves the depth above 0 would change the messages of every later case.
        ASSERT_EQ(System::GetDepth(), 0);
        EXPECT_THAT(SystemLines(c.steps), ElementsAreArray(c.expected));
    }
}

TEST(System, InitRestartsAStoppedLogWorker) {
    // Init has to find the worker stopped and start it again; Destroy stops it at the end.
    kstlog::OutputWorker::Instance().Stop();
    System::Init();
    EXPECT_TRUE(kstlog::OutputWorker::Instance().IsRunning());
    System::Stop();
    System::Destroy();
    EXPECT_FALSE(kstlog::OutputWorker::Instance().IsRunning());
}

TEST(System, FailedAllocationsThrowKstBadAlloc) {
    System::Init();
    std::new_handler handler = std::get_new_handler();
    // Init installs a new handler, and calling it directly stands in for a failed allocation.
    ASSERT_NE(handler, nullptr);
    try {
        // The handler has to throw rather than return, and the exception must be a KST::bad_alloc
        // caught through its std::bad_alloc base.
        handler();
        ADD_FAILURE() << "the handler returned";
    } catch (const std::bad_alloc& e) {
        EXPECT_STREQ(e.what(), "KST::bad_alloc");
        EXPECT_NE(dynamic_cast<const KST::bad_alloc*>(&e), nullptr);
    }
    System::Stop();
    System::Destroy();
}

}  // namespace
}  // namespace KST
