// The cost of logging on the calling thread, against a plain snprintf of the
// same text: a message below the channel's level, one hand-over to the worker,
// and a whole channel call that streams its arguments and hands them over.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/kernel/ratio_reporter.h"
#include "kernel/log.h"
#include "kernel/output_worker.h"

namespace {

constexpr const char kCamera[] = "cam0";
constexpr double kMilliseconds = 1.5;
// Hand-overs between two drains; below the queue bound, so every one is queued.
constexpr int kBatch = 900;

class NullOutput : public kstlog::OutputPlugin {
  public:
    const char* GetUniqueName() const override { return "BenchNull"; }
    void Write(int32_t, const char*, std::string_view, std::string_view text) override {
        benchmark::DoNotOptimize(text.data());
    }
};

void BM_Snprintf(benchmark::State& state) {
    char buffer[256];
    int frame = 0;
    for (auto _ : state) {
        const int n =
            std::snprintf(buffer, sizeof buffer, "frame %d of camera %s took %.1f ms", frame++, kCamera, kMilliseconds);
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Snprintf);

void BM_LogBelowLevel(benchmark::State& state) {
    static kstlog::Channel channel("Bench:Quiet");
    channel.SetLevel(kstlog::Error, true);
    int frame = 0;
    for (auto _ : state) {
        channel.LogDebug("frame ", frame++, " of camera ", kCamera, " took ", kMilliseconds, " ms");
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_LogBelowLevel);

// Distinct texts, as real logging mostly is, so the aggregation filter lets each through.
std::vector<std::string> DistinctTexts() {
    std::vector<std::string> texts;
    char buffer[256];
    for (int i = 0; i < kBatch; ++i) {
        std::snprintf(buffer, sizeof buffer, "frame %d of camera %s took %.1f ms", i, kCamera, kMilliseconds);
        texts.emplace_back(buffer);
    }
    return texts;
}

void BM_HandOver(benchmark::State& state) {
    kstlog::OutputWorker worker(kstlog::OutputWorker::Options{});
    worker.AddPlugin(std::make_shared<NullOutput>());
    const std::vector<std::string> texts = DistinctTexts();
    int next = 0;
    for (auto _ : state) {
        worker.Output("Bench:HandOver", kstlog::Info, texts[next], false, false);
        if (++next == kBatch) {
            state.PauseTiming();
            worker.Drain();
            next = 0;
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_HandOver);

// What an enabled channel does on the calling thread (stream the arguments, hand
// the text over), without the writing thread's wake-ups.
void BM_StreamAndHandOver(benchmark::State& state) {
    kstlog::OutputWorker worker(kstlog::OutputWorker::Options{});
    worker.AddPlugin(std::make_shared<NullOutput>());
    int frame = 0;
    int next = 0;
    for (auto _ : state) {
        kstlog::LogStringBuffer buffer("Bench:Stream", kstlog::Info);
        buffer.Stream() << "frame " << frame++ << " of camera " << kCamera << " took " << kMilliseconds << " ms";
        worker.Output(buffer.ChannelName(), buffer.GetLevel(), buffer.Text(), false, false);
        if (++next == kBatch) {
            state.PauseTiming();
            worker.Drain();
            next = 0;
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_StreamAndHandOver);

// The whole call on an enabled channel, through the process-wide worker, whose
// thread drains in the background into an output that discards the lines.
void BM_ChannelLog(benchmark::State& state) {
    kstlog::OutputWorker& worker = kstlog::OutputWorker::Instance();
    worker.RemovePlugin(kstlog::OutputConsole::kName);
    worker.RemovePlugin(kstlog::OutputDbgView::kName);
    worker.AddPlugin(std::make_shared<NullOutput>());
    static kstlog::Channel channel("Bench:Loud");
    channel.SetLevel(kstlog::Debug, true);
    int frame = 0;
    for (auto _ : state) {
        channel.LogInfo("frame ", frame++, " of camera ", kCamera, " took ", kMilliseconds, " ms");
    }
    worker.Stop();
}
BENCHMARK(BM_ChannelLog);

}  // namespace

CT_BENCHMARK_MAIN_WITH_BASELINE("BM_Snprintf")
