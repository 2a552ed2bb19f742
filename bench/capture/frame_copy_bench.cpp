// The per-frame copy of a webcam frame into the tool's image at 1920 × 1080,
// against a plain memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "capture/sample_grabber_callback.h"

namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;
constexpr size_t kBytes = static_cast<size_t>(kWidth) * kHeight * 3;

std::vector<uint8_t> Pattern() {
    std::vector<uint8_t> bytes(kBytes);
    for (size_t i = 0; i < kBytes; ++i) {
        bytes[i] = static_cast<uint8_t>(i * 31 + 7);
    }
    return bytes;
}

void BM_Memcpy1080p(benchmark::State& state) {
    const std::vector<uint8_t> source = Pattern();
    std::vector<uint8_t> destination(kBytes);
    for (auto _ : state) {
        std::memcpy(destination.data(), source.data(), kBytes);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBytes);
}
BENCHMARK(BM_Memcpy1080p);

// The copy ReadFrame makes with the tool's options: rows reversed, bytes kept.
void BM_ReadFrameCopy1080p(benchmark::State& state) {
    const std::vector<uint8_t> source = Pattern();
    std::vector<uint8_t> destination(kBytes);
    for (auto _ : state) {
        KST::CopyBgrFrame(source.data(), destination.data(), kWidth, kHeight, false, true);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBytes);
}
BENCHMARK(BM_ReadFrameCopy1080p);

// Baseline for the hand-over below: the same bytes freshly written by another
// copy (untimed), then copied once more, as memcpy does it.
void BM_MemcpyAfterWrite1080p(benchmark::State& state) {
    const std::vector<uint8_t> source = Pattern();
    std::vector<uint8_t> buffer(kBytes);
    std::vector<uint8_t> destination(kBytes);
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(buffer.data(), source.data(), kBytes);
        state.ResumeTiming();
        std::memcpy(destination.data(), buffer.data(), kBytes);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBytes);
}
BENCHMARK(BM_MemcpyAfterWrite1080p);

// The whole hand-over of one frame through the kit's buffer as ReadFrame sees it:
// the new-frame query and the copy under the lock (the streaming side is untimed).
void BM_ReadFrameFromBuffer1080p(benchmark::State& state) {
    const std::vector<uint8_t> source = Pattern();
    std::vector<uint8_t> destination(kBytes);
    KST::SampleGrabberCallback callback(kWidth, kHeight);
    for (auto _ : state) {
        state.PauseTiming();
        callback.OnSample(source.data(), kBytes, kWidth * 3);
        state.ResumeTiming();
        benchmark::DoNotOptimize(callback.IsFrameNew());
        callback.CopyFrame(destination.data(), false, true, std::chrono::milliseconds(0));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBytes);
}
BENCHMARK(BM_ReadFrameFromBuffer1080p);

// With the red/blue swap on, for comparison (the tool leaves it off).
void BM_SwappedCopy1080p(benchmark::State& state) {
    const std::vector<uint8_t> source = Pattern();
    std::vector<uint8_t> destination(kBytes);
    for (auto _ : state) {
        KST::CopyBgrFrame(source.data(), destination.data(), kWidth, kHeight, true, true);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBytes);
}
BENCHMARK(BM_SwappedCopy1080p);

}  // namespace

BENCHMARK_MAIN();
