// The three-to-four byte expansion of one 1920 x 1080 frame, against a memcpy of
// the four-byte image as the baseline of the same run. Run with
// --benchmark_repetitions=5: the ratios are then of the medians.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/kernel/ratio_reporter.h"
#include "tool/pixel_expand.h"

namespace {

constexpr size_t kPixels = 1920 * 1080;

void BM_MemcpyBaseline(benchmark::State& state) {
    std::vector<uint8_t> source(kPixels * 4, 7);
    std::vector<uint8_t> destination(kPixels * 4, 255);
    for (auto _ : state) {
        std::memcpy(destination.data(), source.data(), source.size());
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kPixels * 4));
}

void BM_ExpandScalar(benchmark::State& state) {
    std::vector<uint8_t> source(kPixels * 3, 7);
    std::vector<uint8_t> destination(kPixels * 4, 255);
    for (auto _ : state) {
        KST::ExpandThreeToFourScalar(source.data(), destination.data(), kPixels);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kPixels * 4));
}

void BM_ExpandSsse3(benchmark::State& state) {
    if (!KST::CpuHasSsse3()) {
        state.SkipWithError("no SSSE3");
        return;
    }
    std::vector<uint8_t> source(kPixels * 3, 7);
    std::vector<uint8_t> destination(kPixels * 4, 255);
    for (auto _ : state) {
        KST::ExpandThreeToFourSsse3(source.data(), destination.data(), kPixels);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kPixels * 4));
}

void BM_ExpandAvx2(benchmark::State& state) {
    if (!KST::CpuHasAvx2()) {
        state.SkipWithError("no AVX2");
        return;
    }
    std::vector<uint8_t> source(kPixels * 3, 7);
    std::vector<uint8_t> destination(kPixels * 4, 255);
    for (auto _ : state) {
        KST::ExpandThreeToFourAvx2(source.data(), destination.data(), kPixels);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kPixels * 4));
}

// What the tool calls: the widest path the processor has.
void BM_ExpandDispatched(benchmark::State& state) {
    std::vector<uint8_t> source(kPixels * 3, 7);
    std::vector<uint8_t> destination(kPixels * 4, 255);
    for (auto _ : state) {
        KST::ExpandThreeToFour(source.data(), destination.data(), kPixels);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kPixels * 4));
}

BENCHMARK(BM_MemcpyBaseline);
BENCHMARK(BM_ExpandScalar);
BENCHMARK(BM_ExpandSsse3);
BENCHMARK(BM_ExpandAvx2);
BENCHMARK(BM_ExpandDispatched);

}  // namespace

CT_BENCHMARK_MAIN_WITH_BASELINE("BM_MemcpyBaseline")
