// What the executable exports for every module of the process: the logging
// entry points and the allocator's auto-create object. Linked only into the
// executable (ct_export_kernel_entry_points), so shared libraries that carry
// their own copy of the kernel do not export them.

#include "kernel/allocator.h"
#include "kernel/log_entry_points.h"

#define CT_EXPORT __attribute__((visibility("default")))

extern "C" {

CT_EXPORT void OutputWorkerOutputFunctionC(const char* channelName, int32_t level, const char* text, uint8_t relogged,
                                           uint8_t bypassLimit) {
    kstlog::local::OutputWorkerOutput(channelName, level, text, relogged, bypassLimit);
}

CT_EXPORT void ConfiguratorRegisterC(kstlog::ChannelLink* link) { kstlog::local::ConfiguratorRegister(link); }

CT_EXPORT void ConfiguratorUnregisterC(kstlog::ChannelLink* link) { kstlog::local::ConfiguratorUnregister(link); }

CT_EXPORT void ConfiguratorOnChannelLevelChangeC(const char* channelName, int32_t level) {
    kstlog::local::ConfiguratorOnChannelLevelChange(channelName, level);
}

}  // extern "C"

namespace KST {

// Creates the default allocator while the program starts.
CT_EXPORT AllocatorAutoCreate allocatorAutoCreate;

}  // namespace KST
