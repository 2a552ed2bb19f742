// Per-frame cost of showing a camera image: writing a 1920 x 1080 BGRA frame
// into the dynamic texture and drawing it into the window, against a plain
// memcpy of the same bytes. Run under a display (xvfb-run), with
// --benchmark_repetitions=5 for ratios of the medians. Times are the process's
// CPU time: it holds the software GL driver's threads, and a shared machine's
// load does not stretch it.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/kernel/ratio_reporter.h"
#include "bench/render/gl_bench_window.h"
#include "render/gl/gl_device.h"

namespace {

constexpr int kImageWidth = 1920;
constexpr int kImageHeight = 1080;
constexpr size_t kFrameBytes = static_cast<size_t>(kImageWidth) * kImageHeight * 4;

std::vector<uint8_t> MakeFrame() {
    std::vector<uint8_t> frame(kFrameBytes);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 7);
    return frame;
}

// One window and device for the whole run.
KST::Bench::GlBenchWindow& Bench() {
    static KST::Bench::GlBenchWindow bench(1280, 720);
    return bench;
}

// The tool's upload: map with discard, copy row by row at the returned pitch, unmap.
template <typename TexturePtr>
bool UploadFrame(TexturePtr texture, const std::vector<uint8_t>& source) {
    uint8_t* mapped = nullptr;
    int32_t pitch = 0;
    if (!texture->MapForWrite(&mapped, &pitch)) {
        return false;
    }
    const size_t rowBytes = static_cast<size_t>(kImageWidth) * 4;
    for (int y = 0; y < kImageHeight; ++y) {
        std::memcpy(mapped + static_cast<size_t>(y) * pitch, source.data() + y * rowBytes, rowBytes);
    }
    texture->Unmap();
    return true;
}

void BM_MemcpyFrame(benchmark::State& state) {
    const std::vector<uint8_t> source = MakeFrame();
    std::vector<uint8_t> target(kFrameBytes);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), kFrameBytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFrameBytes);
}
BENCHMARK(BM_MemcpyFrame)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// The tool's path: map with discard, copy row by row at the returned pitch,
// unmap, draw stretched into the image area; glFinish so the GPU's share of
// the frame is counted.
void BM_DynamicTextureUpdateAndDraw(benchmark::State& state) {
    auto* device = Bench().device.Get();
    if (!device) {
        state.SkipWithError("no GL device (run under a display)");
        return;
    }
    const std::vector<uint8_t> source = MakeFrame();
    auto texture = device->CreateTexture(KST::Render::Texture_BGRA | KST::Render::Texture_Dynamic, kImageWidth,
                                         kImageHeight, source.data(), 1);
    for (auto _ : state) {
        if (!UploadFrame(texture.Get(), source)) {
            state.SkipWithError("map failed");
            return;
        }
        device->DrawTextureRect(texture.Get(), 0, 0, 1280, 720);
        glFinish();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFrameBytes);
}
BENCHMARK(BM_DynamicTextureUpdateAndDraw)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// What write-discard replaces: a new texture every frame.
void BM_RecreateTextureAndDraw(benchmark::State& state) {
    auto* device = Bench().device.Get();
    if (!device) {
        state.SkipWithError("no GL device (run under a display)");
        return;
    }
    const std::vector<uint8_t> source = MakeFrame();
    for (auto _ : state) {
        auto texture = device->CreateTexture(KST::Render::Texture_BGRA, kImageWidth, kImageHeight, source.data(), 1);
        device->DrawTextureRect(texture.Get(), 0, 0, 1280, 720);
        glFinish();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFrameBytes);
}
BENCHMARK(BM_RecreateTextureAndDraw)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// The two halves of a frame apart: the upload, then the draw. The upload runs
// in the layout the driver stores (camera textures), and in the blue-first
// layout it converts pixel by pixel (render targets keep it): what storing the
// bytes as they lie saves.
void BM_DynamicTextureUpdate(benchmark::State& state, int32_t textureFlags) {
    auto* device = Bench().device.Get();
    if (!device) {
        state.SkipWithError("no GL device (run under a display)");
        return;
    }
    const std::vector<uint8_t> source = MakeFrame();
    auto texture = device->CreateTexture(textureFlags, kImageWidth, kImageHeight, source.data(), 1);
    for (auto _ : state) {
        if (!UploadFrame(texture.Get(), source)) {
            state.SkipWithError("map failed");
            return;
        }
        glFinish();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFrameBytes);
}
BENCHMARK_CAPTURE(BM_DynamicTextureUpdate, Only, KST::Render::Texture_BGRA | KST::Render::Texture_Dynamic)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DynamicTextureUpdate, Converted,
                  KST::Render::Texture_BGRA | KST::Render::Texture_Dynamic | KST::Render::Texture_RenderTarget)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

void BM_DrawTextureRectOnly(benchmark::State& state) {
    auto* device = Bench().device.Get();
    if (!device) {
        state.SkipWithError("no GL device (run under a display)");
        return;
    }
    const std::vector<uint8_t> source = MakeFrame();
    auto texture = device->CreateTexture(KST::Render::Texture_BGRA | KST::Render::Texture_Dynamic, kImageWidth,
                                         kImageHeight, source.data(), 1);
    for (auto _ : state) {
        device->DrawTextureRect(texture.Get(), 0, 0, 1280, 720);
        glFinish();
    }
}
BENCHMARK(BM_DrawTextureRectOnly)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

}  // namespace

CT_BENCHMARK_MAIN_WITH_BASELINE("BM_MemcpyFrame/process_time")
