#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kstlog {

// Milliseconds since local midnight.
using TimeOfDayClock = std::function<uint32_t()>;
uint32_t LocalTimeOfDayMs();

// Milliseconds from `earlier` to `now`, both times of day; a smaller `now`
// means the day rolled over in between.
uint32_t ElapsedMs(uint32_t now, uint32_t earlier);

// The key of a message: 32-bit FNV-1 over at most its first 36 bytes. Channel
// and level are not part of it.
uint32_t AggregationKey(std::string_view text);

// Suppresses floods of repeated messages. A message seen for the second time
// starts a record; within 1000 ms of the previous copy, up to 8 more copies are
// let through and the rest are counted. Flush reports the counted copies as
// summaries and retires records whose burst has ended.
class AggregationFilter {
  public:
    static constexpr size_t kKeyBytes = 36;
    static constexpr uint32_t kWindowMs = 1000;
    static constexpr uint32_t kBurst = 8;
    static constexpr uint32_t kSummaryThreshold = 40;

    struct Summary {
        std::string channelName;
        int32_t level;
        std::string text;
        uint32_t count;
    };

    explicit AggregationFilter(TimeOfDayClock clock);

    // False when the message is to be suppressed.
    bool Accept(std::string_view channelName, int32_t level, std::string_view text);

    // Prunes the tables and returns the summaries to write, oldest record first.
    std::vector<Summary> Flush();

    // Keys seen exactly once and still remembered.
    size_t GetFirstSeenCount();

  private:
    struct Record {
        std::string channelName;
        int32_t level;
        std::string text;
        uint32_t firstMs;
        uint32_t lastMs;
        uint32_t suppressed;
        uint32_t burst;
    };

    TimeOfDayClock clock_;
    std::mutex mutex_;
    std::unordered_map<uint32_t, uint32_t> firstSeen_;
    std::unordered_map<uint32_t, Record> records_;
};

}  // namespace kstlog
