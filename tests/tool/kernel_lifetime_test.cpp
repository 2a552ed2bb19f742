// The tool's exit is a graceful kernel shut-down.
#include "tool/kernel_lifetime.h"

#include <gtest/gtest.h>

#include "kernel/log.h"
#include "kernel/output_worker.h"
#include "kernel/system.h"
#include "tests/kernel/capture_plugin.h"

namespace KST {
namespace {

TEST(KernelLifetime, ANormalExitLogsOnlyTheGracefulShutdown) {
    auto capture = std::make_shared<kstlog::testing::CapturePlugin>();
    // The capture plugin keeps each log line written while it is attached, and it is detached
    // before the lines are read.
    kstlog::OutputWorker::Instance().AddPlugin(capture);
    System::Init();
    EndToolKernel();
    kstlog::OutputWorker::Instance().RemovePlugin(capture->GetUniqueName());
    std::vector<std::string> lines;
    for (const auto& line : capture->Lines()) {
        // Only Kernel:System lines are compared, so other channels may log during shut-down.
        if (line.channel == "Kernel:System") {
            lines.push_back(line.text);
        }
    }
    // The three graceful lines must come in exactly this order, with no other System line among
    // them.
    EXPECT_EQ(lines,
              (std::vector<std::string>{"Graceful shutdown: OnThreadDestroy", "Graceful shutdown: OnSystemDestroy",
                                        "Graceful shutdown: Stopping logger"}));
    // A depth of zero shows that the Init above was fully unwound.
    EXPECT_EQ(System::GetDepth(), 0);
}

}  // namespace
}  // namespace KST
