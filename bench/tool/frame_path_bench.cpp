// The whole per-frame path of a camera image at 1920 x 1080, as the tool runs
// it: the device's sample copied once into a pooled frame and published in the
// newest-frame slot, the frame taken by the tool, the view's picture (the frame
// itself, or the view's copy with a mode's guidance drawn on it), the
// three-to-four byte expansion into the texture's upload memory (mirrored or
// not), the upload, and the draw into the image area, finished with glFinish
// so the driver's share counts. The counters give the copies of the frame's
// pixels per frame: at the source, and in the view before the upload. The baseline of the same run is a memcpy of
// the four-byte frame. Run under a display (xvfb-run), with
// --benchmark_repetitions=5: the ratios are then of the medians. Times are the
// process's CPU time, which holds the work the software GL driver does on
// threads of its own, and which a shared machine's load does not stretch.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "bench/kernel/ratio_reporter.h"
#include "bench/render/gl_bench_window.h"
#include "capture/sample_grabber_callback.h"
#include "render/gl/gl_device.h"
#include "tool/calibration_engines.h"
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

// The tool's calibration engines; in a guided mode the extrinsic alignment
// target is drawn onto the view's copy of the frame.
struct BenchEngines {
    explicit BenchEngines(bool guided) : guided(guided) {
        camera.imageWidth = kWidth;
        camera.imageHeight = kHeight;
        KST::SetKnownCamera((cv::Mat_<double>(3, 3) << 1000, 0, kWidth / 2, 0, 1000, kHeight / 2, 0, 0, 1),
                            cv::Mat::zeros(5, 1, CV_64F), &camera);
        if (guided) {
            extrinsic.EnterExtrinsics(camera, {});
        }
    }
    // The alignment stage's picture: the target drawn on the view's copy.
    bool Picture(const cv::Mat& frame, cv::Mat* out) const { return guided && extrinsic.DrawTargets(frame, out); }
    KST::CalibrationEngines Refs() { return {camera, intrinsic, extrinsic, chroma, history, latency}; }

    KST::CameraModel camera;
    KST::Calibration::IntrinsicCalibration intrinsic;
    KST::Calibration::ExtrinsicCalibration extrinsic;
    KST::Calibration::ChromaKey chroma;
    KST::Calibration::PoseHistory history;
    KST::Calibration::LatencyMeasurement latency;
    bool guided;
};

// Arguments: guided (0: the frame is shown as it came, as in Start mode; 1:
// with a guide drawn on the view's copy), mirrored (the tool's default view).
void BM_ReadExpandUploadDraw(benchmark::State& state) {
    auto* device = Bench().device.Get();
    if (device == nullptr) {
        state.SkipWithError("no GL device (run under a display)");
        return;
    }
    // The device's own buffer, handed to the slot as a driver hands a sample.
    cv::Mat deviceBuffer(kHeight, kWidth, CV_8UC3);
    cv::randu(deviceBuffer, 0, 255);
    KST::SampleGrabberCallback slot(kWidth, kHeight);

    KST::ToolData data;
    data.camera.flipImage = state.range(1) != 0;
    BenchEngines engines(state.range(0) != 0);
    KST::DeviceViewRenderer renderer(device);
    KST::CameraView view(data, engines.Refs());
    view.SetPictureMaker([&engines](const KST::CameraFrame& frame, cv::Mat* out, cv::Size) {
        return engines.Picture(frame.Full(), out);
    });
    view.SetImageSize({kWidth, kHeight});
    // The picture memory the camera's opening makes.
    view.AdoptPictureMemory(
        KST::Calibration::TouchedBlock::Make(KST::Calibration::TouchedBlock::ForFrames(kWidth, kHeight)));
    view.SetRenderer(&renderer);
    data.view.windowWidth = 1920;
    data.view.windowHeight = 1080;
    view.ApplyLayout();

    const auto onePass = [&] {
        slot.OnSample(deviceBuffer.data, deviceBuffer.total() * deviceBuffer.elemSize(), deviceBuffer.step[0]);
        const KST::FramePtr frame = slot.TakeFrame(std::chrono::milliseconds(0));
        renderer.BeginFrame(data.view.imageArea, false);
        view.UploadAndDrawFrame(frame.get(), 0.0);
        glFinish();
    };
    // The first passes make the texture, its upload memory, the frame pool's
    // buffers and the driver's shaders: the steady state is what a camera at
    // frame rate sees.
    for (int warm = 0; warm < 3; ++warm) {
        onePass();
    }
    const uint64_t sourceCopiesBefore = slot.counts().arrived;
    const uint64_t viewCopiesBefore = view.OwnPictures();
    for (auto _ : state) {
        onePass();
    }
    if (!renderer.HasCameraTexture()) {
        state.SkipWithError("the camera texture was not made");
    }
    const double frames = static_cast<double>(state.iterations());
    state.counters["source_copies"] = static_cast<double>(slot.counts().arrived - sourceCopiesBefore) / frames;
    state.counters["view_copies"] = static_cast<double>(view.OwnPictures() - viewCopiesBefore) / frames;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kFourByteFrame));
}

// The first camera frame's pass on a fresh window and device. warmed 0: no
// warm-up; 1: after the renderer's warm-up at start-up (not timed: it belongs
// to start-up); 2: the warm-up and the first frame timed together, to see
// whether the warm-up saves time or only moves it.
void BM_FirstFrameOnAFreshDevice(benchmark::State& state) {
    cv::Mat deviceBuffer(kHeight, kWidth, CV_8UC3);
    cv::randu(deviceBuffer, 0, 255);
    for (auto _ : state) {
        std::unique_ptr<KST::Bench::GlBenchWindow> fresh = std::make_unique<KST::Bench::GlBenchWindow>(1920, 1080);
        if (fresh->device.Get() == nullptr) {
            state.SkipWithError("no GL device (run under a display)");
            return;
        }
        KST::ToolData data;
        BenchEngines engines(false);
        KST::DeviceViewRenderer renderer(fresh->device.Get());
        KST::CameraView view(data, engines.Refs());
        view.SetPictureMaker([&engines](const KST::CameraFrame& frame, cv::Mat* out, cv::Size) {
            return engines.Picture(frame.Full(), out);
        });
        view.SetImageSize({kWidth, kHeight});
        view.SetRenderer(&renderer);
        data.view.windowWidth = 1920;
        data.view.windowHeight = 1080;
        view.ApplyLayout();
        KST::SampleGrabberCallback slot(kWidth, kHeight);
        slot.OnSample(deviceBuffer.data, deviceBuffer.total() * deviceBuffer.elemSize(), deviceBuffer.step[0]);
        const KST::FramePtr frame = slot.TakeFrame(std::chrono::milliseconds(0));
        auto start = std::chrono::steady_clock::now();
        if (state.range(0) != 0) {
            renderer.WarmUp();
            glFinish();
        }
        if (state.range(0) == 1) {
            start = std::chrono::steady_clock::now();
        }
        renderer.BeginFrame(data.view.imageArea, false);
        view.UploadAndDrawFrame(frame.get(), 0.0);
        glFinish();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        renderer.ReleaseCameraTexture();
        fresh->device.Clear();
        SDL_DestroyWindow(fresh->window);
    }
}

BENCHMARK(BM_MemcpyFrame)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadExpandUploadDraw)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"guided", "mirrored"})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstFrameOnAFreshDevice)
    ->DenseRange(0, 2)
    ->ArgName("warmed")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

CT_BENCHMARK_MAIN_WITH_BASELINE("BM_MemcpyFrame/process_time")
