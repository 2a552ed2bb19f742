#include <cstdarg>
#include <cstdio>

#include "kernel/log.h"

namespace {

// Never destroyed, so that reports made while the process exits still find them.
kstlog::Channel& KernelDefaultChannel() {
    static kstlog::Channel* channel = new kstlog::Channel("Kernel:Default");
    return *channel;
}

kstlog::Channel& KernelErrorChannel() {
    static kstlog::Channel* channel = new kstlog::Channel("Kernel:Error");
    return *channel;
}

// Both kernel channels exist from start-up, so the configurator knows them.
[[maybe_unused]] const bool kKernelChannelsRegistered = (KernelDefaultChannel(), KernelErrorChannel(), true);

void LogFormatted(kstlog::Level level, const char* format, va_list args) {
    kstlog::Channel& channel = KernelDefaultChannel();
    if (format == nullptr || !channel.IsEnabled(level)) {
        return;
    }
    char text[512];
    const int length = std::vsnprintf(text, sizeof text, format, args);
    // Empty and over-long reports are dropped rather than cut.
    if (length <= 0 || static_cast<size_t>(length) >= sizeof text) {
        return;
    }
    size_t end = static_cast<size_t>(length);
    if (text[end - 1] == '\n') {
        text[--end] = '\0';
    }
    channel.Log(level, text);
}

}  // namespace

namespace KST {

void LogErrorF(const char* format, ...) {
    va_list args;
    va_start(args, format);
    LogFormatted(kstlog::Error, format, args);
    va_end(args);
}

void LogWarningF(const char* format, ...) {
    va_list args;
    va_start(args, format);
    LogFormatted(kstlog::Warning, format, args);
    va_end(args);
}

void LogInfoF(const char* format, ...) {
    va_list args;
    va_start(args, format);
    LogFormatted(kstlog::Info, format, args);
    va_end(args);
}

}  // namespace KST
