// The simulated world's camera at 1920 × 1080: one frame with the board and the
// tracked devices (as the virtual camera draws it in the tool's process), and
// one of the devices alone on the green backdrop, each against a memcpy of a
// frame's bytes measured next to it on the same thread (OpenCV on one thread).
#include <benchmark/benchmark.h>
#include <time.h>

#include <cstring>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "bench/kernel/bench_clocks.h"
#include "sim/camera/scene_view.h"
#include "sim/world/world.h"

namespace {

const cv::Size kSize(1920, 1080);

const char kScenario[] =
    "%YAML:1.0\n"
    "camera: { width: 1920, height: 1080, fx: 1400.0, fy: 1400.0, cx: 960.0, cy: 540.0, "
    "distortion: [ -0.08, 0.03, 0.0005, -0.0003, 0.0 ] }\n"
    "mount: { device: static, pose: [ 0, 0, 0, 1, 0, 1.2, 0.5 ] }\n"
    "board: { carried_by: right, pose: [ 1, 0, 0, 0, -0.1, 0.05, -0.05 ] }\n"
    "devices:\n"
    "  head: { pose: [ 0, 1, 0, 0, 0.3, 1.5, -1.2 ] }\n"
    "  left: { pose: [ 0, 0, 0, 1, -0.3, 1.1, -0.9 ] }\n"
    "  right: { pose: [ 0, 0, 0, 1, 0.1, 1.2, -0.8 ] }\n";

using KST::Bench::ThreadSeconds;

void RenderAgainstMemcpy(benchmark::State& state, const char* backdrop, bool board) {
    std::string error;
    KST::Sim::World* world = KST::Sim::World::Acquire(&error);
    if (world == nullptr || !world->LoadScenarioText(kScenario, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    world->Execute(std::string("backdrop ") + backdrop);
    if (!board) {
        world->Execute("board hide");
    }
    SceneView view(kSize);
    if (!view.Connect(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const KST::Sim::WorldState scene = view.Snapshot();
    const size_t bytes = static_cast<size_t>(kSize.area()) * 3;
    std::vector<uint8_t> from(bytes, 1), to(bytes, 2);
    cv::Mat frame;
    view.Render(scene, &frame);  // builds the ray table once, as the camera does when it opens
    double copyTotal = 0.0, renderTotal = 0.0;
    for (auto _ : state) {
        double start = ThreadSeconds();
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
        copyTotal += ThreadSeconds() - start;
        start = ThreadSeconds();
        view.Render(scene, &frame);
        benchmark::DoNotOptimize(frame.data);
        renderTotal += ThreadSeconds() - start;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["x_memcpy"] = renderTotal / copyTotal;
    state.counters["frame_cpu_ms"] = renderTotal / n * 1e3;
    state.counters["memcpy_cpu_ms"] = copyTotal / n * 1e3;
}

void BM_SceneCameraBoardAndDevices1080p(benchmark::State& state) { RenderAgainstMemcpy(state, "grey", true); }
BENCHMARK(BM_SceneCameraBoardAndDevices1080p)->Unit(benchmark::kMillisecond);

// The chroma-key page's view: the devices on the green backdrop, no board.
void BM_SceneCameraGreenBackdrop1080p(benchmark::State& state) { RenderAgainstMemcpy(state, "green", false); }
BENCHMARK(BM_SceneCameraGreenBackdrop1080p)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // One core: the frame's whole cost shows on this thread's clock.
    cv::setNumThreads(1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
