#pragma once

// The four entry points through which every channel of the process reaches the
// configurator and the output worker. The executable exports them under these
// plain names (see ct_export_kernel_entry_points in this folder's CMakeLists);
// channels in shared libraries look them up in the main program at run time and
// fall back to their own module's copies when the program does not export them.
// That way all modules of a process share one worker and one configurator.

#include <atomic>
#include <cstdint>

namespace kstlog {

// What a channel hands to the configurator: where its name, current level and
// fixed flag live, and the links of the configurator's list.
struct ChannelLink {
    const char* name;
    std::atomic<int32_t>* level;
    const std::atomic<bool>* levelFixed;
    ChannelLink* next;
    ChannelLink* prev;
};

using OutputFunction = void (*)(const char* channelName, int32_t level, const char* text, uint8_t relogged,
                                uint8_t bypassLimit);
using RegisterFunction = void (*)(ChannelLink* link);
using LevelChangeFunction = void (*)(const char* channelName, int32_t level);

// This module's own implementations, used when the main program exports none.
namespace local {
void OutputWorkerOutput(const char* channelName, int32_t level, const char* text, uint8_t relogged,
                        uint8_t bypassLimit);
void ConfiguratorRegister(ChannelLink* link);
void ConfiguratorUnregister(ChannelLink* link);
void ConfiguratorOnChannelLevelChange(const char* channelName, int32_t level);
}  // namespace local

// The entry points this module's channels use, resolved once.
struct EntryPoints {
    OutputFunction output;
    RegisterFunction registerChannel;
    RegisterFunction unregisterChannel;
    LevelChangeFunction levelChange;
    bool fromMainProgram;  // all four came from the main program's exports
};
const EntryPoints& GetEntryPoints();

}  // namespace kstlog

extern "C" {
void OutputWorkerOutputFunctionC(const char* channelName, int32_t level, const char* text, uint8_t relogged,
                                 uint8_t bypassLimit);
void ConfiguratorRegisterC(kstlog::ChannelLink* link);
void ConfiguratorUnregisterC(kstlog::ChannelLink* link);
void ConfiguratorOnChannelLevelChangeC(const char* channelName, int32_t level);
}
