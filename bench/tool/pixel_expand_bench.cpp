// The three-to-four byte expansion of one 1920 x 1080 frame, against a memcpy of
// the four-byte image. Each iteration copies and expands, each on this
// thread's CPU clock: the two see the same machine at the same moment, so
// their ratio (x_memcpy) holds still while a shared machine's speed drifts.
// Run with --benchmark_repetitions=5 and read the medians.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <vector>

#include "bench/kernel/bench_clocks.h"
#include "tool/pixel_expand.h"

namespace {

constexpr size_t kPixels = 1920 * 1080;

using KST::Bench::ThreadSeconds;

// The thread's CPU seconds `work` takes.
template <typename Work>
double Timed(Work&& work) {
    const double start = ThreadSeconds();
    work();
    return ThreadSeconds() - start;
}

using Expansion = void (*)(const uint8_t*, uint8_t*, size_t);

void RunPairedWithMemcpy(benchmark::State& state, Expansion expand) {
    std::vector<uint8_t> copySource(kPixels * 4, 7);
    std::vector<uint8_t> copyDestination(kPixels * 4, 255);
    std::vector<uint8_t> source(kPixels * 3, 7);
    std::vector<uint8_t> destination(kPixels * 4, 255);
    double copySeconds = 0.0;
    double expandSeconds = 0.0;
    std::vector<double> ratios;
    const auto copy = [&] {
        std::memcpy(copyDestination.data(), copySource.data(), copySource.size());
        benchmark::DoNotOptimize(copyDestination.data());
        benchmark::ClobberMemory();
    };
    const auto expansion = [&] {
        expand(source.data(), destination.data(), kPixels);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    };
    // Whichever runs second finds the cache as the first left it (lines to
    // write back, or none): the order alternates so each meets both.
    bool copyFirst = true;
    for (auto _ : state) {
        double copyTime = 0.0;
        double expandTime = 0.0;
        if (copyFirst) {
            copyTime = Timed(copy);
            expandTime = Timed(expansion);
        } else {
            expandTime = Timed(expansion);
            copyTime = Timed(copy);
        }
        ratios.push_back(expandTime / copyTime);
        copySeconds += copyTime;
        expandSeconds += expandTime;
        state.SetIterationTime(expandTime);
        copyFirst = !copyFirst;
    }
    const double n = static_cast<double>(state.iterations());
    // The median pair: a pass that met an interruption does not move it.
    std::nth_element(ratios.begin(), ratios.begin() + static_cast<std::ptrdiff_t>(ratios.size() / 2), ratios.end());
    state.counters["x_memcpy"] = ratios.empty() ? 0.0 : ratios[ratios.size() / 2];
    state.counters["x_memcpy_total"] = expandSeconds / copySeconds;
    state.counters["expand_us"] = expandSeconds / n * 1e6;
    state.counters["memcpy_us"] = copySeconds / n * 1e6;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kPixels * 4));
}

void BM_ExpandScalar(benchmark::State& state) { RunPairedWithMemcpy(state, KST::ExpandThreeToFourScalar); }

void BM_ExpandSsse3(benchmark::State& state) {
    if (!KST::CpuHasSsse3()) {
        state.SkipWithError("no SSSE3");
        return;
    }
    RunPairedWithMemcpy(state, KST::ExpandThreeToFourSsse3);
}

void BM_ExpandAvx2(benchmark::State& state) {
    if (!KST::CpuHasAvx2()) {
        state.SkipWithError("no AVX2");
        return;
    }
    RunPairedWithMemcpy(state, KST::ExpandThreeToFourAvx2);
}

// What the tool calls: the widest path the processor has.
void BM_ExpandDispatched(benchmark::State& state) { RunPairedWithMemcpy(state, KST::ExpandThreeToFour); }

BENCHMARK(BM_ExpandScalar)->UseManualTime();
BENCHMARK(BM_ExpandSsse3)->UseManualTime();
BENCHMARK(BM_ExpandAvx2)->UseManualTime();
BENCHMARK(BM_ExpandDispatched)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
