#pragma once

// The kernel's logging front end: named channels with a minimum level, whose
// messages are handed to the process-wide output worker.
//
//     static kstlog::Channel logger("Camera:Capture");
//     logger.LogInfo("opened ", path, " at ", width, "x", height);
//
// A message below the channel's level costs one comparison; its arguments are
// not formatted.

#include <atomic>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>

#include "kernel/log_entry_points.h"

namespace kstlog {

enum Level : int32_t { Disabled = 0, Trace, Debug, Info, Warning, Error };

// The tag written between the time prefix and the channel name, e.g. " {INFO}    [".
// Any value outside Disabled..Error gives " {???}     [".
const char* LevelTag(int32_t level);

// Longest channel name kept; longer names are cut.
constexpr size_t kMaxChannelNameLength = 63;

// Collects one message: the channel it belongs to, its level and its text.
// The stream behind it is kept per thread and reset for each message, since
// setting up a fresh output stream costs more than formatting a short line.
class LogStringBuffer {
  public:
    LogStringBuffer(const char* channelName, int32_t level);
    ~LogStringBuffer();
    LogStringBuffer(const LogStringBuffer&) = delete;
    LogStringBuffer& operator=(const LogStringBuffer&) = delete;

    std::ostream& Stream();
    const std::string& Text() const;
    const char* ChannelName() const { return channelName_; }
    int32_t GetLevel() const { return level_; }
    // Messages are never relogged by this program; kept for the hand-over signature.
    uint8_t Relogged() const { return 0; }

    struct StreamState;

  private:
    char channelName_[kMaxChannelNameLength + 1];
    int32_t level_;
    StreamState* state_;
    bool ownsState_;
};

// A named log channel, normally a static object of the module that uses it.
// It registers with the configurator on construction and unregisters on
// destruction. The configurator may change its current level unless the level
// was fixed.
class Channel {
  public:
    explicit Channel(const char* name, Level defaultLevel = Info);
    ~Channel();
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    const char* GetName() const { return name_; }
    Level GetDefaultLevel() const { return defaultLevel_; }
    int32_t GetLevel() const { return level_.load(std::memory_order_relaxed); }
    bool IsLevelFixed() const { return levelFixed_.load(std::memory_order_relaxed); }

    // Sets the minimum level written. With fixed = true the configurator leaves it alone.
    void SetLevel(int32_t level, bool fixed = false);

    bool IsEnabled(int32_t level) const { return level >= level_.load(std::memory_order_relaxed); }

    template <typename... Args>
    void Log(int32_t level, Args&&... args) const {
        if (!IsEnabled(level)) {
            return;
        }
        LogStringBuffer buffer(name_, level);
        (buffer.Stream() << ... << std::forward<Args>(args));
        Submit(buffer);
    }

    template <typename... Args>
    void LogTrace(Args&&... args) const {
        Log(Trace, std::forward<Args>(args)...);
    }
    template <typename... Args>
    void LogDebug(Args&&... args) const {
        Log(Debug, std::forward<Args>(args)...);
    }
    template <typename... Args>
    void LogInfo(Args&&... args) const {
        Log(Info, std::forward<Args>(args)...);
    }
    template <typename... Args>
    void LogWarning(Args&&... args) const {
        Log(Warning, std::forward<Args>(args)...);
    }
    template <typename... Args>
    void LogError(Args&&... args) const {
        Log(Error, std::forward<Args>(args)...);
    }

  private:
    // Hands a finished message to the output worker.
    void Submit(const LogStringBuffer& buffer) const;

    char name_[kMaxChannelNameLength + 1];
    Level defaultLevel_;
    std::atomic<int32_t> level_;
    std::atomic<bool> levelFixed_{false};
    ChannelLink link_{};
};

}  // namespace kstlog

namespace KST {

// printf-style kernel reports on the channel "Kernel:Default". The text is
// formatted into 512 bytes; an empty result or one longer than 511 characters
// is dropped, and one trailing line end is removed.
void LogErrorF(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogWarningF(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogInfoF(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace KST
