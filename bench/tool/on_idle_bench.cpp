// One OnIdle pass of the tool on the real window, GL device and panel library
// (run under Xvfb), in each mode, for a 1920 x 1080 and a 3840 x 2160 camera:
// frame read, the mode's step (guided sampling with its board search,
// alignment targets, the overlays of manual adjustment, keying), texture
// upload, draw, panel, present. The figure is the process's CPU time per pass
// (the GL driver's threads included), the sample's delivery left out: the
// capture thread's decoding is capture_decode_bench's. After the table, each
// mode's 4K pass as a ratio to its 1080p pass of the same run, and the 4K
// passes per second of CPU. The baseline of the same run is a memcpy of one
// four-byte 1920 x 1080 image.
//
// The tracking read of one pass (poll, then read head, hands and buttons) on
// OpenXR is timed against the kst_ runtime stand-in's in the same loop, on the
// runtime CT_TEST_OPENXR_RUNTIME names (Monado with its remote driver).
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/kernel/bench_clocks.h"
#include "calibration/calibration_settings.h"
#include "capture/device_catalog.h"
#include "capture/video_device.h"
#include "openxr_test_runtime.h"
#include "platform/message_dialog.h"
#include "platform/sdl_platform.h"
#include "temp_folder.h"
#include "tool/camera_tool.h"
#include "tool/kst_runtime_api.h"
#include "tool/null_backends.h"
#include "tool/tracking_backends.h"
#include "tracking/openxr_backend.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// A camera of 16:9 frames `height` rows high behind the capture subsystem's
// device interface; the benchmark hands it a new frame before every pass, as
// its streaming thread would, and the tool reads it through the real capture
// path.
class BenchCamera : public KST::VideoDevice {
  public:
    explicit BenchCamera(int height) : source(height, height * 16 / 9, CV_8UC3) { cv::randu(source, 0, 255); }
    bool Setup(int32_t, int32_t) override { return true; }
    bool Start(KST::FrameSink* out_sink) override {
        sink = out_sink;
        return true;
    }
    void Stop() override { sink = nullptr; }
    int32_t width() const override { return source.cols; }
    int32_t height() const override { return source.rows; }
    void Deliver() {
        if (sink != nullptr) {
            sink->OnSample(source.data, source.total() * source.elemSize(), source.step[0],
                           std::chrono::steady_clock::now());
        }
    }

  private:
    cv::Mat source;
    KST::FrameSink* sink = nullptr;
};

// Lists the bench camera; the device it creates is kept for the benchmark.
class BenchDevices : public KST::DeviceProvider {
  public:
    BenchDevices(int frameHeight, BenchCamera** out_opened) : height(frameHeight), opened(out_opened) {}
    void Enumerate(std::vector<KST::DeviceEntry>* out_entries) override {
        BenchCamera** slot = opened;
        const int rows = height;
        out_entries->push_back({"Bench Camera", "bench#vid_0001&pid_0002", [slot, rows] {
                                    auto device = std::make_unique<BenchCamera>(rows);
                                    *slot = device.get();
                                    return std::unique_ptr<KST::VideoDevice>(std::move(device));
                                }});
    }

  private:
    int height;
    BenchCamera** opened;
};

class BenchHeadset : public KST::HeadsetBackend {
  public:
    bool Connect(const std::string&, int32_t, KST::HeadsetLinkHost&) override { return true; }
    void Poll() override {}
    void Disconnect() override {}
    KST::HeadsetLinkState State() const override { return KST::HeadsetLinkState::kConnected; }
    bool RightControllerTracked() const override { return false; }
    KST::Pose LatestRawPose() const override { return {}; }
    KST::HeadsetPoses* Poses() override { return &poses; }

  private:
    KST::HeadsetPoses poses;
};

// The tool started in Tarsa mode (no runtime needed) with the camera open.
struct BenchTool {
    explicit BenchTool(int frameHeight) {
        KST::ToolDependencies deps;
        deps.runtime = KST::CreateAbsentRuntime();
        deps.makeCatalog = [this, frameHeight](const std::vector<std::string>&) {
            auto catalog = std::make_shared<KST::DeviceCatalog>();
            catalog->AddProvider(std::make_unique<BenchDevices>(frameHeight, &camera));
            return catalog;
        };
        deps.headset = std::make_unique<BenchHeadset>();
        deps.installCrashHandler = false;
        tool = std::make_unique<KST::CameraTool>(std::move(deps));
        platform = std::make_unique<KST::KstPlatform::SdlPlatformCore>(tool.get());
        const char* argv[] = {"app", "tarsa_ip=127.0.0.1"};
        started = tool->OnStartup(2, argv) == 0;
        if (started) {
            KST::ToolData& data = tool->Data();
            data.camera.flipImage = false;
            KST::CameraSource& capture = tool->Capture();
            capture.SelectCamera(0);
            capture.SetWantedSize(frameHeight * 16 / 9, frameHeight);
            // Opened as the panel opens it: the window laid out for the
            // camera and the view's picture memory made on the worker.
            bool opened = false;
            tool->OpenCamera(false, [&opened](bool ok) { opened = ok; });
            tool->WaitForCameraOpen();
            started = opened && camera != nullptr;
        }
    }
    ~BenchTool() {
        tool.reset();
        platform.reset();
    }
    // A new frame for the next pass.
    void Deliver() {
        if (camera != nullptr) {
            camera->Deliver();
        }
    }
    BenchCamera* camera = nullptr;
    std::unique_ptr<KST::CameraTool> tool;
    std::unique_ptr<KST::KstPlatform::SdlPlatformCore> platform;
    bool started = false;
};

// How a mode is entered before its passes are timed; false when it cannot be.
using EnterMode = bool (*)(BenchTool&);

bool EnterNothing(BenchTool&) { return true; }

bool EnterGuidedSampling(BenchTool& bench) {
    // The calibration settings file is read from the working folder, as in an
    // installed tool; the source tree's copy unless one is there.
    if (!std::filesystem::exists(KST::Calibration::kCalibrationSettingsFileName)) {
        std::filesystem::current_path(CT_ASSETS_DIR);
    }
    if (!bench.tool->EnterIntrinsics()) {
        return false;
    }
    bench.tool->Engines().intrinsic.StartSampling(true);
    return true;
}

bool EnterAlignment(BenchTool& bench) { return bench.tool->EnterExtrinsics(); }

double ProcessCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Argument: the camera's frame height (1080 or 2160).
void RunPasses(benchmark::State& state, int32_t page, EnterMode enter = EnterNothing) {
    if (std::getenv("DISPLAY") == nullptr) {
        state.SkipWithError("needs an X display (run under xvfb-run)");
        return;
    }
    KST::KstPlatform::SetMessageDialogHook(
        [](const std::string&, const std::string&) { return KST::KstPlatform::MessageDialogResult::kOk; });
    BenchTool bench(static_cast<int>(state.range(0)));
    if (!bench.started) {
        state.SkipWithError("the tool did not start");
        return;
    }
    if (!enter(bench)) {
        state.SkipWithError("the mode could not be entered");
        return;
    }
    bench.tool->Data().panel.panelPage = page;
    // A few passes first: the texture, its upload memory and the driver's shaders are made.
    for (int warm = 0; warm < 3; ++warm) {
        SDL_PumpEvents();
        bench.Deliver();
        bench.tool->OnIdle();
    }
    double passCpu = 0.0;
    double deliveryCpu = 0.0;
    for (auto _ : state) {
        SDL_PumpEvents();
        const double deliveryBegin = ProcessCpuSeconds();
        bench.Deliver();
        const double passBegin = ProcessCpuSeconds();
        bench.tool->OnIdle();
        const double passEnd = ProcessCpuSeconds();
        deliveryCpu += passBegin - deliveryBegin;
        passCpu += passEnd - passBegin;
    }
    // On a shared machine the wall clock measures the neighbours: the rate the
    // process's own CPU time allows (the GL driver's threads included, the X
    // server's share not) is the figure to compare with the goal.
    const double passes = static_cast<double>(state.iterations());
    state.counters["cpu_ms_per_pass"] = passCpu / passes * 1e3;
    state.counters["passes_per_cpu_s"] = passes / passCpu;
    state.counters["delivery_cpu_ms"] = deliveryCpu / passes * 1e3;
    state.counters["texture_rows"] = bench.tool->View().UploadedSize().height;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_MemcpyFrameBaseline(benchmark::State& state) {
    std::vector<uint8_t> source(static_cast<size_t>(kWidth) * kHeight * 4, 7);
    std::vector<uint8_t> destination(source.size());
    for (auto _ : state) {
        std::memcpy(destination.data(), source.data(), source.size());
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_OnIdleStartMode(benchmark::State& state) { RunPasses(state, KST::kPageStart); }

void BM_OnIdleIntrinsicsMode(benchmark::State& state) {
    RunPasses(state, KST::kPageIntrinsicSampling, EnterGuidedSampling);
}

void BM_OnIdleExtrinsicsMode(benchmark::State& state) { RunPasses(state, KST::kPageExtrinsicSampling, EnterAlignment); }

void BM_OnIdleManualMode(benchmark::State& state) { RunPasses(state, KST::kPageManualAdjust); }

void BM_OnIdleChromaKeyMode(benchmark::State& state) { RunPasses(state, KST::kPageChromaKey); }

// One pass's tracking read, as the tool makes it.
void ReadOnce(KST::Tracking::TrackingBackend& backend) {
    backend.Poll();
    KST::Calibration::ExtrinsicsFrameContext context;
    backend.Read(&context);
    benchmark::DoNotOptimize(context);
}

// Each iteration reads the kst_ stand-in once and OpenXR once, in alternating
// order; the counters are each read's CPU time and their ratio.
void BM_TrackingReadOpenXrToKst(benchmark::State& state) {
    KST::testing::TempFolder runtimeHome("ct_openxr_bench");
    std::string why;
    if (!KST::testing::UseTestOpenXrRuntime(runtimeHome.Path(), &why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    std::unique_ptr<KST::RuntimeApi> runtime = KST::CreateKstRuntimeApi();
    KST::RuntimeSession session;
    if (runtime->Initialize(
            0x10, 0, [](uintptr_t, int32_t, const char*) {}, 0, 0) != 0 ||
        runtime->Create(&session.session, &session.adapter) != 0) {
        state.SkipWithError("the kst_ runtime stand-in did not start");
        return;
    }
    std::unique_ptr<KST::Tracking::TrackingBackend> kst = KST::CreateKstTracking(*runtime, session);
    std::unique_ptr<KST::Tracking::TrackingBackend> openxr = KST::Tracking::CreateOpenXrBackend();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!openxr->Status().ok && std::chrono::steady_clock::now() < deadline) {
        openxr->Poll();
    }
    if (!openxr->Status().ok) {
        state.SkipWithError(("OpenXR did not start tracking: " + openxr->Status().text).c_str());
        return;
    }
    double kstSeconds = 0.0;
    double openxrSeconds = 0.0;
    bool kstFirst = true;
    for (auto _ : state) {
        KST::Tracking::TrackingBackend* order[2] = {kst.get(), openxr.get()};
        if (!kstFirst) {
            std::swap(order[0], order[1]);
        }
        for (KST::Tracking::TrackingBackend* backend : order) {
            const double begin = KST::Bench::ThreadSeconds();
            ReadOnce(*backend);
            (backend == kst.get() ? kstSeconds : openxrSeconds) += KST::Bench::ThreadSeconds() - begin;
        }
        kstFirst = !kstFirst;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["kst_read_us"] = kstSeconds / n * 1e6;
    state.counters["openxr_read_us"] = openxrSeconds / n * 1e6;
    state.counters["openxr_per_kst_read"] = kstSeconds > 0.0 ? openxrSeconds / kstSeconds : 0.0;
    openxr.reset();
    kst.reset();
    runtime->Destroy(session.session);
    runtime->Shutdown();
}

BENCHMARK(BM_MemcpyFrameBaseline)->UseRealTime();
BENCHMARK(BM_OnIdleStartMode)->Arg(1080)->Arg(2160)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OnIdleIntrinsicsMode)->Arg(1080)->Arg(2160)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OnIdleExtrinsicsMode)->Arg(1080)->Arg(2160)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OnIdleManualMode)->Arg(1080)->Arg(2160)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OnIdleChromaKeyMode)->Arg(1080)->Arg(2160)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrackingReadOpenXrToKst)->Unit(benchmark::kMicrosecond);

// The console table, then each mode's CPU time per 4K pass as a ratio to its
// 1080p pass of the same run.
class PassRatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const auto cpu = run.counters.find("cpu_ms_per_pass");
            if (run.error_occurred || cpu == run.counters.end()) {
                continue;
            }
            // "BM_OnIdleStartMode/2160/real_time": the mode, then the frame height.
            const std::string name = run.benchmark_name();
            const size_t slash = name.find('/');
            if (slash == std::string::npos) {
                continue;
            }
            const std::string mode = name.substr(0, slash);
            const int height = std::atoi(name.c_str() + slash + 1);
            if (perPass_.find(mode) == perPass_.end()) {
                order_.push_back(mode);
            }
            perPass_[mode][height] = cpu->second.value;
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf(
            "\nCPU time per pass (ms), 1080p and 4K camera, 4K as a ratio to 1080p, 4K passes per CPU second:\n");
        for (const std::string& mode : order_) {
            std::map<int, double>& heights = perPass_[mode];
            const double full = heights[1080];
            const double uhd = heights[2160];
            std::printf("  %-26s %8.2f %8.2f %7.2fx %8.1f\n", mode.c_str(), full, uhd, full > 0.0 ? uhd / full : 0.0,
                        uhd > 0.0 ? 1e3 / uhd : 0.0);
        }
    }

  private:
    std::vector<std::string> order_;
    std::map<std::string, std::map<int, double>> perPass_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    PassRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
