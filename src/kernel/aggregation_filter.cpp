#include "kernel/aggregation_filter.h"

#include <chrono>
#include <ctime>

namespace kstlog {

namespace {

constexpr uint32_t kDayMs = 86400000;
constexpr uint32_t kFnvOffsetBasis = 0x811C9DC5u;
constexpr uint32_t kFnvPrime = 16777619u;
// The first-seen table is pruned once it holds more than this many keys...
constexpr size_t kFirstSeenPruneAbove = 80;
// ...by at most this many.
constexpr size_t kFirstSeenPruneCount = 120;
// A flood of distinct texts adds keys faster than that; past this many the
// table is emptied, so it cannot grow without bound between drains.
constexpr size_t kFirstSeenLimit = 1000;

}  // namespace

uint32_t LocalTimeOfDayMs() {
    const auto now = std::chrono::system_clock::now();
    const auto sinceEpochMs = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(sinceEpochMs / 1000);
    const uint32_t ms = static_cast<uint32_t>(sinceEpochMs % 1000);

    // Converting to local time takes a lock inside the C library; within one
    // second the answer only moves by the milliseconds, so each thread keeps its last one.
    thread_local std::time_t cachedSecond = -1;
    thread_local uint32_t cachedSecondOfDayMs = 0;
    if (seconds != cachedSecond) {
        std::tm local{};
        if (localtime_r(&seconds, &local) == nullptr) {
            return ms;
        }
        cachedSecond = seconds;
        cachedSecondOfDayMs = static_cast<uint32_t>((local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) * 1000);
    }
    return cachedSecondOfDayMs + ms;
}

uint32_t ElapsedMs(uint32_t now, uint32_t earlier) { return now >= earlier ? now - earlier : now + kDayMs - earlier; }

uint32_t AggregationKey(std::string_view text) {
    uint32_t hash = kFnvOffsetBasis;
    const size_t length = text.size() < AggregationFilter::kKeyBytes ? text.size() : AggregationFilter::kKeyBytes;
    for (size_t i = 0; i < length; ++i) {
        hash *= kFnvPrime;
        hash ^= static_cast<uint8_t>(text[i]);
    }
    return hash;
}

AggregationFilter::AggregationFilter(TimeOfDayClock clock)
    : clock_(clock ? std::move(clock) : TimeOfDayClock(LocalTimeOfDayMs)), firstSeen_(8), records_(8) {
    firstSeen_.max_load_factor(1.0f);
    records_.max_load_factor(1.0f);
}

bool AggregationFilter::Accept(std::string_view channelName, int32_t level, std::string_view text) {
    const uint32_t key = AggregationKey(text);
    std::lock_guard<std::mutex> lock(mutex_);
    const uint32_t now = clock_();

    auto record = records_.find(key);
    if (record != records_.end()) {
        Record& r = record->second;
        if (ElapsedMs(now, r.lastMs) >= kWindowMs) {
            // The burst is over; the next flush retires the record.
            return true;
        }
        r.lastMs = now;
        if (r.burst < kBurst) {
            ++r.burst;
            return true;
        }
        ++r.suppressed;
        if (r.suppressed >= kSummaryThreshold) {
            r.text.assign(text);
        }
        return false;
    }

    auto seen = firstSeen_.find(key);
    if (seen != firstSeen_.end()) {
        records_.emplace(key, Record{std::string(channelName), level, std::string(text), now, now, 0, 0});
        firstSeen_.erase(seen);
        return true;
    }
    firstSeen_.emplace(key, now);
    return true;
}

size_t AggregationFilter::GetFirstSeenCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return firstSeen_.size();
}

std::vector<AggregationFilter::Summary> AggregationFilter::Flush() {
    std::vector<Summary> summaries;
    std::lock_guard<std::mutex> lock(mutex_);
    const uint32_t now = clock_();

    if (firstSeen_.size() > kFirstSeenLimit) {
        firstSeen_.clear();
    } else if (firstSeen_.size() > kFirstSeenPruneAbove) {
        size_t toRemove = kFirstSeenPruneCount;
        for (auto it = firstSeen_.begin(); it != firstSeen_.end() && toRemove > 0; --toRemove) {
            it = firstSeen_.erase(it);
        }
    }

    for (auto it = records_.begin(); it != records_.end();) {
        Record& r = it->second;
        if (ElapsedMs(now, r.lastMs) <= kWindowMs) {
            // Still bursting: report long runs now rather than only at their end.
            if (r.suppressed >= kSummaryThreshold) {
                summaries.push_back({r.channelName, r.level, r.text, r.suppressed});
                r.burst += r.suppressed;
                r.suppressed = 0;
            }
            ++it;
            continue;
        }
        if (r.suppressed != 0) {
            summaries.push_back({r.channelName, r.level, r.text, r.suppressed});
        }
        it = records_.erase(it);
    }
    return summaries;
}

}  // namespace kstlog
