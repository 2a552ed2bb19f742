#include <dlfcn.h>
#include <gtest/gtest.h>

#include "kernel/log.h"
#include "kernel/output_worker.h"
#include "tests/kernel/capture_plugin.h"

namespace kstlog {
namespace {

// The test module, loaded the way the runtime library is: privately, by path.
class TestModule {
  public:
    TestModule() {
        handle_ = dlopen(CT_TEST_LOG_MODULE, RTLD_NOW | RTLD_LOCAL);
        if (handle_ != nullptr) {
            log = reinterpret_cast<void (*)(int32_t, const char*)>(dlsym(handle_, "TestModuleLog"));
            channelLevel = reinterpret_cast<int32_t (*)()>(dlsym(handle_, "TestModuleChannelLevel"));
            usesMainProgram = reinterpret_cast<bool (*)()>(dlsym(handle_, "TestModuleUsesMainProgram"));
        }
    }
    ~TestModule() {
        if (handle_ != nullptr) {
            dlclose(handle_);
        }
    }
    bool Loaded() const { return handle_ != nullptr && log && channelLevel && usesMainProgram; }

    void (*log)(int32_t, const char*) = nullptr;
    int32_t (*channelLevel)() = nullptr;
    bool (*usesMainProgram)() = nullptr;

  private:
    void* handle_ = nullptr;
};

std::vector<testing::CapturePlugin::Line> LogFromModule(TestModule& module, int32_t level, const char* text) {
    auto capture = std::make_shared<testing::CapturePlugin>();
    OutputWorker::Instance().AddPlugin(capture);
    module.log(level, text);
    OutputWorker::Instance().Stop();
    OutputWorker::Instance().RemovePlugin(capture->GetUniqueName());
    OutputWorker::Instance().Start();
    return capture->Lines();
}

#ifdef CT_TEST_PROGRAM_EXPORTS_ENTRY_POINTS

TEST(LogModule, ChannelsInAModuleShareTheProgramsWorker) {
    OutputWorker::Instance();  // the program's worker runs
    TestModule module;
    ASSERT_TRUE(module.Loaded()) << dlerror();
    EXPECT_TRUE(module.usesMainProgram());
    // Registered with the program's configurator, which gives it the level of a running worker.
    EXPECT_EQ(module.channelLevel(), Debug);

    const auto lines = LogFromModule(module, Debug, "from the module");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].channel, "Test:Module");
    EXPECT_EQ(lines[0].text, "from the module");
}

#else

TEST(LogModule, ModuleFallsBackToItsOwnWorkerWithoutExports) {
    OutputWorker::Instance();
    TestModule module;
    ASSERT_TRUE(module.Loaded()) << dlerror();
    EXPECT_FALSE(module.usesMainProgram());
    // The module's channel is in the module's own configurator, so its worker is the module's.
    EXPECT_TRUE(LogFromModule(module, Warning, "to the module's own worker").empty());
}

#endif

}  // namespace
}  // namespace kstlog
