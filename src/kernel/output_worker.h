#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "kernel/aggregation_filter.h"
#include "kernel/output_plugin.h"

namespace kstlog {

class Configurator;

// The back end of the logging library: it filters floods of repeats, queues
// messages (at most 1000 pending) and writes them to its plug-ins from a
// low-priority thread of its own, "LoggingOutputWorker". Callers never wait
// for output.
class OutputWorker {
  public:
    static constexpr int32_t kMaxPending = 1000;

    struct Options {
        // The configurator whose channels get the default level on Start; may be null.
        Configurator* configurator = nullptr;
        // Install the console and debugger-output plug-ins.
        bool installDefaultPlugins = false;
        // Start the writing thread at the end of construction.
        bool start = false;
        // Clock of the aggregation filter; the local time of day when empty.
        TimeOfDayClock clock;
        // Write each message to the debugger output on the caller's thread as well;
        // set when a debugger is attached.
        bool directDebuggerOutput = false;
    };

    explicit OutputWorker(Options options);
    ~OutputWorker();
    OutputWorker(const OutputWorker&) = delete;
    OutputWorker& operator=(const OutputWorker&) = delete;

    // The process-wide worker, created with the default plug-ins and started on
    // first use; it is stopped at process exit and never destroyed.
    static OutputWorker& Instance();
    // The process-wide worker if it was created, else null.
    static OutputWorker* Existing();

    // Hands one message over. Safe from any thread. bypassLimit queues it even
    // when the queue is full.
    void Output(const char* channelName, int32_t level, std::string_view text, bool relogged, bool bypassLimit);

    // Replaces any plug-in with the same unique name.
    void AddPlugin(std::shared_ptr<OutputPlugin> plugin);
    void RemovePlugin(const char* uniqueName);
    std::vector<std::string> GetPluginNames();

    // Starts the writing thread unless it runs.
    void Start();
    // Ends the writing thread, then writes everything still queued.
    void Stop();
    bool IsRunning();

    // Writes everything queued now, on the calling thread.
    void Drain();

  private:
    struct Message {
        char channelName[64];
        int32_t level;
        std::string text;
        std::chrono::system_clock::time_point time;
        Message* next;
    };

    void HandOver(const char* channelName, int32_t level, std::string_view text, bool relogged, bool bypassLimit,
                  bool bypassFilter);
    void FlushFilter();
    void WriteMessage(const Message& message);
    void ThreadBody();

    Configurator* configurator_;
    const bool directDebuggerOutput_;

    std::mutex outputMutex_;  // the plug-ins and the writing of messages
    std::vector<std::shared_ptr<OutputPlugin>> plugins_;

    std::mutex queueMutex_;  // the queue and its counters
    Message* head_ = nullptr;
    Message* tail_ = nullptr;
    int32_t pending_ = 0;
    int32_t lost_ = 0;

    std::mutex startMutex_;  // starting and stopping the thread
    std::thread thread_;
    std::mutex wakeMutex_;
    std::condition_variable wakeSignal_;
    bool wakeRequested_ = false;
    bool terminate_ = false;

    AggregationFilter filter_;
};

// Builds "dd/MM HH:mm:ss.mmm {TAG}   [channel] " for a message stamped `time`.
std::string FormatPrefixLine(std::chrono::system_clock::time_point time, int32_t level, const char* channelName);

}  // namespace kstlog
