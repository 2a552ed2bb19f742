// A shared library with log channels of its own, as the runtime stand-in has.
// It carries its own copy of the kernel; its channels should nevertheless reach
// the main program's worker when the program exports the entry points.

#include "kernel/log.h"

namespace {
kstlog::Channel moduleChannel("Test:Module");
}

#define TEST_MODULE_EXPORT extern "C" __attribute__((visibility("default")))

TEST_MODULE_EXPORT void TestModuleLog(int32_t level, const char* text) { moduleChannel.Log(level, text); }

TEST_MODULE_EXPORT int32_t TestModuleChannelLevel() { return moduleChannel.GetLevel(); }

TEST_MODULE_EXPORT bool TestModuleUsesMainProgram() { return kstlog::GetEntryPoints().fromMainProgram; }
