/*
 * Runs the process's log output: callers enqueue messages and a low-priority thread writes them to
 * every plug-in. HandOver filters each message, appends it to a singly linked queue under
 * queueMutex_, and wakes the thread only when the queue was empty. Each wake, Drain takes the
 * whole queue at once, puts a lost-message report in front, and writes every message to every
 * plug-in under outputMutex_. Start and Stop are serialised by startMutex_; Stop joins the thread
 * and then drains what is left. Instance creates one never-deleted worker, records it in
 * g_instance and stops it at exit.
 */
#include "kernel/output_worker.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "kernel/debugger_output.h"
#include "kernel/log.h"
#include "kernel/log_configurator.h"
#include "kernel/thread_start.h"
#include "kernel/time_prefix.h"

namespace kstlog {

namespace {

// Its 19 characters are cut to 15 by NameCurrentThread.
constexpr const char kThreadName[] = "LoggingOutputWorker";
// The worker writes its own reports under this name, without a channel object.
constexpr const char kWorkerChannelName[] = "Logging";
// The lowest priority of the normal scheduling class.
constexpr int kWorkerNice = 19;

// Set only by Instance; lets Existing and the exit handler reach the worker without creating it.
std::atomic<OutputWorker*> g_instance{nullptr};

// Same rule as the channel copy: at most 63 characters plus the terminator.
void CopyChannelName(const char* name, char (&out)[64]) {
    const char* source = name != nullptr ? name : "";
    const size_t length = strnlen(source, kMaxChannelNameLength);
    std::memcpy(out, source, length);
    out[length] = '\0';
}

void NameCurrentThread() {
    // Linux keeps 15 characters of a thread name and refuses longer ones.
    char name[16];
    const size_t length = std::min(sizeof name - 1, sizeof kThreadName - 1);
    std::memcpy(name, kThreadName, length);
    name[length] = '\0';
    pthread_setname_np(pthread_self(), name);
}

void LowerCurrentThreadPriority() {
    // On Linux, PRIO_PROCESS with a thread id changes only that thread, so producers keep their
    // priority.
    const auto tid = static_cast<id_t>(syscall(SYS_gettid));
    setpriority(PRIO_PROCESS, tid, kWorkerNice);
}

// Registered with atexit by Instance, so the thread is joined and the queue written before exit
// goes on.
void StopInstanceAtExit() {
    if (OutputWorker* worker = g_instance.load()) {
        worker->Stop();
    }
}

}  // namespace

// Splits the time into whole seconds for localtime_r and a millisecond remainder: 1234567 ms gives
// 1234 s and 567 ms. If localtime_r fails, the line starts directly with the level tag.
std::string FormatPrefixLine(std::chrono::system_clock::time_point time, int32_t level, const char* channelName) {
    const auto sinceEpochMs = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(sinceEpochMs / 1000);
    char prefix[1024];
    prefix[0] = '\0';
    std::tm local{};
    if (localtime_r(&seconds, &local) != nullptr) {
        KST::FormatTimePrefix(local, static_cast<int>(sinceEpochMs % 1000), prefix, sizeof prefix);
    }
    std::string line;
    line.reserve(96);
    line.append(prefix).append(LevelTag(level)).append(channelName).append("] ");
    return line;
}

OutputWorker::OutputWorker(Options options)
    : configurator_(options.configurator),
      directDebuggerOutput_(options.directDebuggerOutput),
      filter_(std::move(options.clock)) {
    // The debugger plug-in is skipped when HandOver already writes to the debugger, which would
    // otherwise show each message twice; the console plug-in is added only when stdout is open.
    if (options.installDefaultPlugins) {
        if (!directDebuggerOutput_) {
            AddPlugin(std::make_shared<OutputDbgView>());
        }
        if (OutputConsole::HasConsole()) {
            AddPlugin(std::make_shared<OutputConsole>());
        }
    }
    // Started last, so the plug-ins are in place before the thread can write.
    if (options.start) {
        Start();
    }
}

OutputWorker::~OutputWorker() {
    Stop();
    // Frees anything enqueued after Stop's drain.
    std::lock_guard<std::mutex> lock(queueMutex_);
    while (head_ != nullptr) {
        Message* next = head_->next;
        delete head_;
        head_ = next;
    }
}

OutputWorker& OutputWorker::Instance() {
    // Runs once; Configurator::Instance is created before the worker that points at it.
    static OutputWorker* instance = [] {
        Options options;
        options.configurator = &Configurator::Instance();
        options.installDefaultPlugins = true;
        options.start = true;
        options.directDebuggerOutput = KST::IsDebuggerAttached();
        auto* worker = new OutputWorker(std::move(options));
        g_instance.store(worker);
        std::atexit(StopInstanceAtExit);
        return worker;
    }();
    return *instance;
}

// Null until Instance has run.
OutputWorker* OutputWorker::Existing() { return g_instance.load(); }

void OutputWorker::Output(const char* channelName, int32_t level, std::string_view text, bool relogged,
                          bool bypassLimit) {
    HandOver(channelName, level, text, relogged, bypassLimit, false);
}

void OutputWorker::HandOver(const char* channelName, int32_t level, std::string_view text, bool relogged,
                            bool bypassLimit, bool bypassFilter) {
    if (channelName == nullptr) {
        channelName = "";
    }
    bool wasEmpty = false;
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        // A filtered message is neither queued nor counted as lost, and returns before the
        // debugger write below.
        if (!bypassFilter && !filter_.Accept(channelName, level, text)) {
            return;
        }
        // Past kMaxPending a message is only counted; bypassLimit lets aggregation summaries
        // through even then.
        if (bypassLimit || pending_ < kMaxPending) {
            auto* message = new Message{{}, level, std::string(text), std::chrono::system_clock::now(), nullptr};
            CopyChannelName(channelName, message->channelName);
            // Only the empty-to-non-empty step needs a wake; a non-empty queue already has one
            // pending or a drain under way.
            wasEmpty = head_ == nullptr;
            if (tail_ != nullptr) {
                tail_->next = message;
            } else {
                head_ = message;
            }
            tail_ = message;
            ++pending_;
        } else {
            ++lost_;
        }
    }
    if (wasEmpty) {
        {
            std::lock_guard<std::mutex> lock(wakeMutex_);
            wakeRequested_ = true;
        }
        wakeSignal_.notify_one();
    }
    // Written immediately on the caller's thread with a new timestamp, also for messages dropped
    // by the queue limit.
    if (!relogged && directDebuggerOutput_) {
        char name[64];
        CopyChannelName(channelName, name);
        std::string line = FormatPrefixLine(std::chrono::system_clock::now(), level, name);
        line.append(text).push_back('\n');
        KST::WriteDebuggerOutput(line);
    }
}

void OutputWorker::AddPlugin(std::shared_ptr<OutputPlugin> plugin) {
    if (!plugin) {
        return;
    }
    std::lock_guard<std::mutex> lock(outputMutex_);
    const std::string name = plugin->GetUniqueName();
    // A plug-in with the same name is replaced, and the new one goes to the end of the write
    // order.
    plugins_.erase(
        std::remove_if(plugins_.begin(), plugins_.end(), [&](const auto& p) { return name == p->GetUniqueName(); }),
        plugins_.end());
    plugins_.push_back(std::move(plugin));
}

void OutputWorker::RemovePlugin(const char* uniqueName) {
    std::lock_guard<std::mutex> lock(outputMutex_);
    const std::string name = uniqueName != nullptr ? uniqueName : "";
    plugins_.erase(
        std::remove_if(plugins_.begin(), plugins_.end(), [&](const auto& p) { return name == p->GetUniqueName(); }),
        plugins_.end());
}

std::vector<std::string> OutputWorker::GetPluginNames() {
    std::lock_guard<std::mutex> lock(outputMutex_);
    std::vector<std::string> names;
    for (const auto& plugin : plugins_) {
        names.emplace_back(plugin->GetUniqueName());
    }
    return names;
}

void OutputWorker::Start() {
    std::lock_guard<std::mutex> lock(startMutex_);
    if (thread_.joinable()) {
        return;
    }
    // Gives channels registered before the worker ran the configurator's level.
    if (configurator_ != nullptr) {
        configurator_->ApplyDefaultLevel();
    }
    {
        std::lock_guard<std::mutex> wakeLock(wakeMutex_);
        terminate_ = false;
        // Messages queued while no thread ran are written on the first wake.
        wakeRequested_ = true;
    }
    thread_ = KST::StartThread([this] { ThreadBody(); });
}

void OutputWorker::Stop() {
    std::lock_guard<std::mutex> lock(startMutex_);
    if (thread_.joinable()) {
        {
            std::lock_guard<std::mutex> wakeLock(wakeMutex_);
            terminate_ = true;
        }
        wakeSignal_.notify_one();
        // Joined before draining, so the thread and Stop never drain at the same time.
        thread_.join();
    }
    // Whatever is still queued is written now, so nothing is lost at shut-down.
    Drain();
}

bool OutputWorker::IsRunning() {
    std::lock_guard<std::mutex> lock(startMutex_);
    return thread_.joinable();
}

void OutputWorker::ThreadBody() {
    NameCurrentThread();
    LowerCurrentThreadPriority();
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(wakeMutex_);
            // The predicate covers spurious wake-ups and a request made before the thread began
            // waiting.
            wakeSignal_.wait(lock, [this] { return wakeRequested_ || terminate_; });
            // Terminate wins over a pending wake; Stop drains the remainder itself.
            if (terminate_) {
                return;
            }
            wakeRequested_ = false;
        }
        Drain();
    }
}

void OutputWorker::FlushFilter() {
    for (const auto& summary : filter_.Flush()) {
        char head[48];
        std::snprintf(head, sizeof head, "[Aggregated %d times] ", static_cast<int>(summary.count));
        // With count 5 the text becomes "[Aggregated 5 times] " plus the message; bypassing filter
        // and limit keeps a summary from being aggregated again or dropped.
        HandOver(summary.channelName.c_str(), summary.level, std::string(head) + summary.text, false, true, true);
    }
}

void OutputWorker::Drain() {
    // Summaries are queued first, so this drain writes them too.
    FlushFilter();

    Message* taken = nullptr;
    int32_t lost = 0;
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        taken = head_;
        head_ = tail_ = nullptr;
        pending_ = 0;
        lost = lost_;
        lost_ = 0;
    }
    if (lost > 0) {
        char text[255];
        std::snprintf(text, sizeof text,
                      "Lost %i log messages due to queue overrun; try to reduce the amount of logging", lost);
        // Linked ahead of the taken messages, so the loss report is written first.
        auto* report = new Message{{}, Error, text, std::chrono::system_clock::now(), taken};
        CopyChannelName(kWorkerChannelName, report->channelName);
        taken = report;
    }

    // Held for the whole batch, so adding or removing a plug-in waits until the batch is done.
    std::lock_guard<std::mutex> lock(outputMutex_);
    while (taken != nullptr) {
        WriteMessage(*taken);
        Message* next = taken->next;
        delete taken;
        taken = next;
    }
}

void OutputWorker::WriteMessage(const Message& message) {
    // Uses the time the message was queued, not the time it is written.
    const std::string prefix = FormatPrefixLine(message.time, message.level, message.channelName);
    for (const auto& plugin : plugins_) {
        plugin->Write(message.level, message.channelName, prefix, message.text);
    }
}

}  // namespace kstlog
