// The logging entry points the executable exports for every module of the
// process. Linked only into the executable (ct_export_kernel_entry_points), so
// shared libraries that carry their own copy of the kernel do not export them.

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
