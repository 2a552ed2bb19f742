/*
 * An output plugin that keeps each written message as a Line of level, channel, prefix and text,
 * so tests can read back what a worker delivered. Write appends under the mutex from the writing
 * thread, and Lines copies the whole list under the same lock, so a reader gets a consistent
 * snapshot; Texts builds on that copy.
 */
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "kernel/output_plugin.h"

namespace kstlog::testing {

// Records every message a worker writes.
class CapturePlugin : public OutputPlugin {
  public:
    struct Line {
        int32_t level;
        std::string channel;
        std::string prefix;
        std::string text;
    };

    explicit CapturePlugin(const char* name = "TestCapture") : name_(name) {}

    const char* GetUniqueName() const override { return name_; }
    void Write(int32_t level, const char* channelName, std::string_view prefixLine, std::string_view text) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // channelName is copied into a std::string here, so the caller's pointer does not need to
        // outlive the call.
        lines_.push_back({level, channelName, std::string(prefixLine), std::string(text)});
    }

    std::vector<Line> Lines() {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    std::vector<std::string> Texts() {
        std::vector<std::string> texts;
        for (const auto& line : Lines()) {
            texts.push_back(line.text);
        }
        return texts;
    }

  private:
    const char* name_;
    std::mutex mutex_;
    std::vector<Line> lines_;
};

}  // namespace kstlog::testing
