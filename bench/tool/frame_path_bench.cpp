// The whole per-frame path of a camera image at 1920 x 1080, as the tool runs
// it: the frame read (the capture kit's bottom-up buffer copied row by row into
// the frame), the three-to-four byte expansion into the texture's upload
// memory, the upload, and the draw into the image area, finished with glFinish
// so the driver's share counts. The baseline of the same run is a memcpy of
// the four-byte frame. Run under a display (xvfb-run), with
// --benchmark_repetitions=5: the ratios are then of the medians. Times are the
// process's CPU time, which holds the work the software GL driver does on
// threads of its own, and which a shared machine's load does not stretch.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <opencv2/core.hpp>
#include <vector>

#include "bench/kernel/ratio_reporter.h"
#include "bench/render/gl_bench_window.h"
#include "render/gl/gl_device.h"
#include "tool/camera_view.h"
#include "tool/device_view_renderer.h"
#include "tool/null_backends.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr size_t kFourByteFrame = static_cast<size_t>(kWidth) * kHeight * 4;

// One window and device for the whole run, sized to show the image beside
// the panel at full size.
KST::Bench::GlBenchWindow& Bench() {
    static KST::Bench::GlBenchWindow bench(1920, 1080);
    return bench;
}

void BM_MemcpyFrame(benchmark::State& state) {
    std::vector<uint8_t> source(kFourByteFrame, 7);
    std::vector<uint8_t> target(kFourByteFrame);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), kFourByteFrame);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kFourByteFrame));
}

void BM_ReadExpandUploadDraw(benchmark::State& state) {
    auto* device = Bench().device.Get();
    if (device == nullptr) {
        state.SkipWithError("no GL device (run under a display)");
        return;
    }
    // The capture kit's buffer, bottom row first as the kit delivers it.
    cv::Mat kitBuffer(kHeight, kWidth, CV_8UC3);
    cv::randu(kitBuffer, 0, 255);

    KST::ToolData data;
    data.camera.imageWidth = kWidth;
    data.camera.imageHeight = kHeight;
    data.camera.flipImage = false;
    data.camera.frameImage = cv::Mat(kHeight, kWidth, CV_8UC3);
    std::unique_ptr<KST::CalibrationBackend> calibration = KST::CreateNoCalibration();
    KST::DeviceViewRenderer renderer(device);
    KST::CameraView view(data, *calibration);
    view.SetRenderer(&renderer);
    data.view.windowWidth = 1920;
    data.view.windowHeight = 1080;
    view.ApplyLayout();

    const size_t rowBytes = static_cast<size_t>(kWidth) * 3;
    const auto onePass = [&] {
        cv::Mat& frame = data.camera.frameImage;
        for (int row = 0; row < kHeight; ++row) {
            std::memcpy(frame.ptr(row), kitBuffer.ptr(kHeight - 1 - row), rowBytes);
        }
        data.camera.newFrame = true;
        renderer.BeginFrame(data.view.imageArea);
        view.UploadAndDrawFrame();
        glFinish();
    };
    // The first passes make the texture, its upload memory and the driver's
    // shaders: the steady state is what a camera at frame rate sees.
    for (int warm = 0; warm < 3; ++warm) {
        onePass();
    }
    for (auto _ : state) {
        onePass();
    }
    if (!renderer.HasCameraTexture()) {
        state.SkipWithError("the camera texture was not made");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kFourByteFrame));
}

BENCHMARK(BM_MemcpyFrame)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadExpandUploadDraw)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

}  // namespace

CT_BENCHMARK_MAIN_WITH_BASELINE("BM_MemcpyFrame/process_time")
