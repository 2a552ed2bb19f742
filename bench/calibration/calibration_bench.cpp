// Per-frame costs of the calibration engine at 1920 x 1080, each reported as a
// ratio ("x_memcpy") to copying the same output bytes, measured in the same run.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <opencv2/calib3d.hpp>
#include <thread>
#include <vector>

#include "bench/kernel/bench_clocks.h"
#include "calibration/board_search.h"
#include "calibration/chroma_key.h"
#include "calibration/direction_uncertainty.h"
#include "calibration/intrinsic_calibration.h"
#include "calibration/intrinsic_painter.h"
#include "calibration/picture_memory.h"
#include "calibration/undistort_view.h"
#include "sim/imaging/board_placement.h"
#include "sim/imaging/synthetic_imager.h"
#include "temp_folder.h"
#include "tests/calibration/test_cameras.h"

namespace {

namespace Cal = KST::Calibration;
namespace Sim = KST::SimImaging;
using Clock = std::chrono::steady_clock;

const cv::Size kSize(1920, 1080);

// OpenCV runs on this thread only (see main), so the thread's CPU time is all
// the work.
using KST::Bench::ClockSeconds;
using KST::Bench::ThreadSeconds;
// Page faults the calling thread has taken (first touches of memory).
long ThreadPageFaults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

// The three clocks a piece of work is read on: this thread's CPU, the whole
// process's CPU (work spread over OpenCV's threads) and the wall.
struct Clocks {
    double thread = ClockSeconds(CLOCK_THREAD_CPUTIME_ID);
    double process = ClockSeconds(CLOCK_PROCESS_CPUTIME_ID);
    double wall = ClockSeconds(CLOCK_MONOTONIC);

    void AddSince(const Clocks& start) {
        const Clocks now;
        thread += now.thread - start.thread;
        process += now.process - start.process;
        wall += now.wall - start.wall;
    }
};

// Runs `work` for the benchmark's iterations, each next to a copy of `bytes`
// under the same conditions, and reports the work's time as a multiple of
// the copy's: x_memcpy on this thread's CPU clock; where the work may run on
// several threads, also on the process's CPU clock and on the wall clock.
template <typename Prepare, typename Work>
void RunAgainstMemcpy(benchmark::State& state, size_t bytes, Prepare&& prepare, Work&& work) {
    std::vector<uint8_t> from(bytes, 1), to(bytes, 2);
    Clocks copyTotal{0.0, 0.0, 0.0};
    Clocks workTotal{0.0, 0.0, 0.0};
    for (auto _ : state) {
        prepare();  // untimed: setting up this iteration's input
        const Clocks copyStart;
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
        copyTotal.AddSince(copyStart);
        const Clocks workStart;
        work();
        workTotal.AddSince(workStart);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["x_memcpy"] = workTotal.thread / copyTotal.thread;
    state.counters["work_cpu_ms"] = workTotal.thread / n * 1e3;
    state.counters["memcpy_cpu_ms"] = copyTotal.thread / n * 1e3;
    if (cv::getNumThreads() > 1) {
        state.counters["x_memcpy_process_cpu"] = workTotal.process / copyTotal.process;
        state.counters["x_memcpy_wall"] = workTotal.wall / copyTotal.wall;
    }
}

template <typename Work>
void RunAgainstMemcpy(benchmark::State& state, size_t bytes, Work&& work) {
    RunAgainstMemcpy(
        state, bytes, [] {}, std::forward<Work>(work));
}

// A frame with the board filling `guide` as the tool wants (guide rectangle 0 unless told).
cv::Mat TestFrame(const cv::Rect2f& guide = cv::Rect2f(318, 162, 324, 216)) {
    const Sim::SyntheticImager imager(Cal::Testing::OffCentreCamera(), kSize);
    const Sim::BoardSpec board{Sim::BoardType::Chessboard, 9, 6, 0.025f};
    Sim::BoardPose pose;
    Sim::PlaceBoardInRect(Cal::Testing::OffCentreCamera(), board, {guide, 0.65, 0.2, 0.2}, &pose);
    Sim::ImagingOptions options;
    options.background = Sim::MakeClutterImage(kSize, 3);
    options.noiseSigma = 2.0;
    cv::Mat frame;
    imager.Render(board, pose, options, &frame);
    return frame;
}

// OpenCV on every core for the life of one benchmark, as the tool runs it.
class EveryCore {
  public:
    explicit EveryCore(bool on) {
        if (on) {
            cv::setNumThreads(cv::getNumberOfCPUs());
        }
    }
    ~EveryCore() { cv::setNumThreads(1); }
};

// avx2 0: four pixels a step even where the processor has AVX2. cores 1:
// OpenCV on every core, as in the tool (see EveryCore).
void BM_ChromaKeyPreview(benchmark::State& state) {
    cv::Mat frame = TestFrame();
    frame.rowRange(200, 800).colRange(300, 1500).setTo(cv::Scalar(20, 230, 30));
    Cal::ChromaKey key;
    key.allowAvx2 = state.range(0) != 0;
    const EveryCore cores(state.range(1) != 0);
    cv::Mat preview;
    RunAgainstMemcpy(state, kSize.area() * 4u, [&] { key.ChromaKeyPreview(frame, &preview); });
}
BENCHMARK(BM_ChromaKeyPreview)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"avx2", "cores"})
    ->Unit(benchmark::kMillisecond);

void BM_ChromaKeyPreviewPlain(benchmark::State& state) {
    cv::Mat frame = TestFrame();
    frame.rowRange(200, 800).colRange(300, 1500).setTo(cv::Scalar(20, 230, 30));
    const Cal::ChromaKeySettings settings;
    cv::Mat preview;
    RunAgainstMemcpy(state, kSize.area() * 4u, [&] { Cal::ChromaKeyPreviewReference(settings, frame, &preview); });
}
BENCHMARK(BM_ChromaKeyPreviewPlain)->Unit(benchmark::kMillisecond)->Iterations(5);

Cal::CameraIntrinsics CameraFor(bool fisheye) {
    Cal::CameraIntrinsics camera;
    camera.imageWidth = kSize.width;
    camera.imageHeight = kSize.height;
    camera.cameraMatrix = (cv::Mat_<double>(3, 3) << 1400, 0, 962, 0, 1390, 538, 0, 0, 1);
    if (fisheye) {
        camera.distCoeffs = (cv::Mat_<double>(4, 1) << 0.05, -0.02, 0.01, -0.003);
    } else {
        camera.distCoeffs = (cv::Mat_<double>(8, 1) << -0.2, 0.08, 0, 0, 0, 0, 0, 0);
    }
    camera.fisheye = fisheye;
    return camera;
}

// shown 0: the picture at the frame's size; 1: at 1280 x 720, the size the
// tool shows a 1080p camera at on a 1920 x 1080 screen beside its panel. The
// baseline is a copy of the frame either way. cores 1: OpenCV on every core
// (x_memcpy then counts only this thread's share; see the process and wall
// ratios).
void BM_UndistortedView(benchmark::State& state) {
    const cv::Mat frame = TestFrame();
    Cal::UndistortView view;
    view.BuildMaps(CameraFor(state.range(0) != 0), state.range(1) != 0 ? cv::Size(1280, 720) : cv::Size());
    const EveryCore cores(state.range(2) != 0);
    // Straight from the frame into the display the view keeps.
    cv::Mat display;
    RunAgainstMemcpy(state, frame.total() * frame.elemSize(), [&] { view.Apply(frame, &display); });
}
BENCHMARK(BM_UndistortedView)
    ->ArgsProduct({{0, 1}, {0, 1}, {0, 1}})
    ->ArgNames({"fisheye", "shown", "cores"})
    ->Unit(benchmark::kMillisecond);

// The fisheye view rebuilt every frame, as a per-frame undistortImage call does.
void BM_FisheyeUndistortImagePerFrame(benchmark::State& state) {
    const cv::Mat frame = TestFrame();
    const Cal::CameraIntrinsics camera = CameraFor(true);
    cv::Mat out;
    RunAgainstMemcpy(state, frame.total() * frame.elemSize(), [&] {
        cv::fisheye::undistortImage(frame, out, camera.cameraMatrix, camera.distCoeffs, camera.cameraMatrix);
    });
}
BENCHMARK(BM_FisheyeUndistortImagePerFrame)->Unit(benchmark::kMillisecond);

// One virtual-camera frame: a board over a cluttered background, with noise.
void BM_SyntheticFrame(benchmark::State& state) {
    const Sim::SyntheticImager imager(Cal::Testing::OffCentreCamera(), kSize);
    const Sim::BoardSpec board{Sim::BoardType::Chessboard, 9, 6, 0.025f};
    Sim::BoardPose pose;
    Sim::PlaceBoardInRect(Cal::Testing::OffCentreCamera(), board, {cv::Rect2f(500, 200, 900, 640), 0.7, 0.2, 0.1},
                          &pose);
    Sim::ImagingOptions options;
    options.background = Sim::MakeClutterImage(kSize, 3);
    options.noiseSigma = 2.0;
    cv::Mat frame;
    RunAgainstMemcpy(state, kSize.area() * 3u, [&] { imager.Render(board, pose, options, &frame); });
}
BENCHMARK(BM_SyntheticFrame)->Unit(benchmark::kMillisecond);

// The board search on a guide rectangle with a board in it: the smallest (0)
// and the largest (19).
void BM_BoardSearchOnGuide(benchmark::State& state) {
    std::vector<cv::Point2f> topLeft, bottomRight;
    Cal::BuildGuideRectangles(kSize.width, kSize.height, 9, 6, &topLeft, &bottomRight);
    const size_t index = static_cast<size_t>(state.range(0));
    const cv::Rect2f guide(topLeft[index], bottomRight[index]);
    const cv::Mat frame = TestFrame(guide);
    const cv::Mat region = frame(cv::Rect(guide) & cv::Rect(cv::Point(), kSize));
    std::vector<cv::Point2f> corners;
    bool found = false;
    RunAgainstMemcpy(state, frame.total() * frame.elemSize(),
                     [&] { found = Cal::DetectBoard(region, Cal::Chessboard, cv::Size(9, 6), &corners); });
    state.counters["found"] = found ? 1 : 0;
}
BENCHMARK(BM_BoardSearchOnGuide)->Arg(0)->Arg(19)->ArgName("guide")->Unit(benchmark::kMillisecond);

// The search on a whole cluttered frame without a board: what the worker
// thread absorbs.
void BM_BoardSearchOnClutter(benchmark::State& state) {
    const cv::Mat frame = Sim::MakeClutterImage(kSize, 5);
    std::vector<cv::Point2f> corners;
    RunAgainstMemcpy(state, frame.total() * frame.elemSize(),
                     [&] { Cal::DetectBoard(frame, Cal::Chessboard, cv::Size(9, 6), &corners); });
}
BENCHMARK(BM_BoardSearchOnClutter)->Unit(benchmark::kMillisecond)->Iterations(3);

// The intrinsic step on the tool's thread over cluttered frames, with the
// search on its worker: reports the longest step, the first frames after
// entering included (the search is warmed on entry), also as a multiple of
// copying one 1080p frame.
void BM_IntrinsicsStepOnClutter(benchmark::State& state) {
    const KST::testing::TempFolder temp("ct_calibration_bench");
    const std::filesystem::path folder = temp.Path();
    std::ofstream(folder / "in_VID5.xml")
        << "<?xml version=\"1.0\"?><opencv_storage><Settings><BoardSize_Width>9</BoardSize_Width>"
           "<BoardSize_Height>6</BoardSize_Height><Calibrate_Pattern>\"CHESSBOARD\"</Calibrate_Pattern>"
           "<Square_Size>25</Square_Size><Calibrate_NrOfFrameToUse>20</Calibrate_NrOfFrameToUse>"
           "<Input>\"0\"</Input></Settings></opencv_storage>";
    Cal::IntrinsicCalibration calibration;
    Cal::CameraIntrinsics camera;
    camera.imageWidth = kSize.width;
    camera.imageHeight = kSize.height;
    calibration.EnterIntrinsics((folder / "Scene.xml").string(), 0, camera);
    calibration.StartSampling(true);
    // Start at the largest guide rectangle: the most clutter to search.
    calibration.GoToGuide(19);
    std::vector<cv::Mat> clutter;
    for (uint64_t seed = 1; seed <= 4; ++seed) {
        clutter.push_back(Sim::MakeClutterImage(kSize, seed));
    }
    double longest = 0.0;
    double longestCpu = 0.0;
    double longestWarmCpu = 0.0;
    long longestFaults = 0;  // page faults taken during the longest step
    constexpr size_t kWarmUpFrames = 3;
    size_t frameIndex = 0;
    // The view's picture, in memory made when the camera opened, as the view
    // keeps it.
    Cal::PictureMemory memory;
    memory.Adopt(Cal::TouchedBlock::Make(Cal::TouchedBlock::ForFrames(kSize.width, kSize.height)));
    cv::Mat display;
    display.allocator = &memory;
    Cal::IntrinsicPainter painter;
    RunAgainstMemcpy(state, kSize.area() * 3u, [&] {
        const cv::Mat& frame = clutter[frameIndex++ % clutter.size()];
        const auto start = Clock::now();
        const double startCpu = ThreadSeconds();
        const long startFaults = ThreadPageFaults();
        // The step, then the guide drawn on the view's copy, as the tool runs them.
        calibration.IntrinsicsStep(frame, {true, {}}, &camera);
        painter.Paint(calibration, frame, &display);
        const double stepCpu = ThreadSeconds() - startCpu;
        if (stepCpu > longestCpu) {
            longestCpu = stepCpu;
            longestFaults = ThreadPageFaults() - startFaults;
        }
        // The first frames pay for first-touch of buffers and code.
        if (frameIndex > kWarmUpFrames) {
            longestWarmCpu = std::max(longestWarmCpu, stepCpu);
        }
        longest = std::max(longest, std::chrono::duration<double>(Clock::now() - start).count());
        // Frames arrive at camera rate, about 30 a second.
        std::this_thread::sleep_for(std::chrono::milliseconds(33));
    });
    state.counters["longest_step_ms"] = longest * 1e3;
    state.counters["longest_step_x_memcpy"] = longestCpu * 1e3 / state.counters["memcpy_cpu_ms"];
    state.counters["longest_step_cpu_ms"] = longestCpu * 1e3;
    state.counters["longest_warm_step_cpu_ms"] = longestWarmCpu * 1e3;
    state.counters["longest_step_page_faults"] = static_cast<double>(longestFaults);
    state.counters["pictures_outside_memory"] = static_cast<double>(memory.Missed());
}
BENCHMARK(BM_IntrinsicsStepOnClutter)->Unit(benchmark::kMillisecond)->Iterations(60);

// The 20 guides' points projected through the off-centre camera, with
// 0.1 px of noise, as the calibration after the guides gets them.
std::vector<std::vector<cv::Point2f>> NoisyGuideViews() {
    cv::RNG rng(5);
    return Cal::Testing::WithNoise(
        Cal::Testing::GuideViews(Cal::Testing::OffCentreCamera(), Cal::Testing::GuideBoard()), 0.1, &rng);
}

// One plain solve of the guides' points: what the calibration after the
// guides cost before it gave uncertainties. The baseline of the two below.
struct SingleSolve {
    explicit SingleSolve(const std::vector<std::vector<cv::Point2f>>& views)
        : views(views), object(views.size(), Sim::BoardPoints(Cal::Testing::GuideBoard())) {}
    // Solves from scratch; the thread's CPU seconds it took.
    double Seconds(int32_t flags) {
        cv::Mat cameraMatrix = cv::Mat::eye(3, 3, CV_64F);
        cv::Mat distCoeffs = cv::Mat::zeros(8, 1, CV_64F);
        const double start = ThreadSeconds();
        cv::calibrateCamera(object, views, kSize, cameraMatrix, distCoeffs, rvecs, tvecs, flags,
                            cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 30, DBL_EPSILON));
        return ThreadSeconds() - start;
    }
    std::vector<std::vector<cv::Point2f>> views;
    std::vector<std::vector<cv::Point3f>> object;
    std::vector<cv::Mat> rvecs, tvecs;
};

// The calibration after the 20 guides, as the tool runs it: the extended
// solve (every parameter's deviation), the per-view errors and the viewing
// directions' expected error. Arg 0: the settings fix k3 (one solve); arg 1:
// k3 is free, and dropped when the solve cannot tell it from 0 (a second
// solve). Reported as a multiple of one plain solve under the same flags.
void BM_CalibrateGuides(benchmark::State& state) {
    const KST::testing::TempFolder temp("ct_calibration_bench_solve");
    const std::filesystem::path folder = temp.Path();
    std::ofstream(folder / "in_VID5.xml")
        << "<?xml version=\"1.0\"?><opencv_storage><Settings><BoardSize_Width>9</BoardSize_Width>"
           "<BoardSize_Height>6</BoardSize_Height><Calibrate_Pattern>\"CHESSBOARD\"</Calibrate_Pattern>"
           "<Square_Size>25</Square_Size><Calibrate_NrOfFrameToUse>20</Calibrate_NrOfFrameToUse>"
           "<Input>\"0\"</Input><Fix_K3>"
        << (state.range(0) == 0 ? 1 : 0) << "</Fix_K3></Settings></opencv_storage>";
    Cal::IntrinsicCalibration calibration;
    Cal::CameraIntrinsics camera;
    camera.imageWidth = kSize.width;
    camera.imageHeight = kSize.height;
    calibration.EnterIntrinsics((folder / "Scene.xml").string(), 0, camera);
    calibration.SetViews(NoisyGuideViews());
    SingleSolve single(calibration.Views());
    double singleTotal = 0.0;
    bool ok = false;
    // The baseline runs before each iteration, outside the work's clock.
    RunAgainstMemcpy(
        state, kSize.area() * 3u, [&] { singleTotal += single.Seconds(calibration.Settings().calibrationFlags); },
        [&] { ok = calibration.RunCalibration(&camera); });
    const double singleMs = singleTotal / static_cast<double>(state.iterations()) * 1e3;
    state.counters["single_solve_cpu_ms"] = singleMs;
    state.counters["x_single_solve"] = state.counters["work_cpu_ms"] / singleMs;
    state.counters["ok"] = ok ? 1 : 0;
    state.counters["k3_fixed"] = calibration.Quality().deviations[Cal::kD4] == 0.0 ? 1 : 0;
    state.counters["fx"] = calibration.Quality().values[Cal::kFx];
    state.counters["viewing_direction_px"] = calibration.Quality().viewingDirectionDeviation;
}
BENCHMARK(BM_CalibrateGuides)->Arg(0)->Arg(1)->ArgName("k3_free")->Unit(benchmark::kMillisecond)->Iterations(5);

// The viewing directions' expected error after a solve of the guides: the
// parameters' covariance from the reprojection Jacobian of every view, then
// carried to a grid over the image. As a multiple of one plain solve.
void BM_ViewingDirectionUncertainty(benchmark::State& state) {
    const std::vector<std::vector<cv::Point2f>> views = NoisyGuideViews();
    SingleSolve single(views);
    const int32_t flags = cv::CALIB_FIX_K3;
    double singleSeconds = 0.0;
    for (int i = 0; i < 3; ++i) {
        singleSeconds += single.Seconds(flags) / 3.0;
    }
    cv::Mat cameraMatrix = cv::Mat::eye(3, 3, CV_64F);
    cv::Mat distCoeffs = cv::Mat::zeros(8, 1, CV_64F);
    std::vector<cv::Mat> rvecs, tvecs;
    cv::calibrateCamera(single.object, views, kSize, cameraMatrix, distCoeffs, rvecs, tvecs, flags);
    cv::Mat covariance;
    double deviation = 0.0;
    RunAgainstMemcpy(state, kSize.area() * 3u, [&] {
        Cal::PinholeCovariance(single.object, views, rvecs, tvecs, cameraMatrix, distCoeffs, flags, &covariance);
        deviation = Cal::ViewingDirectionDeviation(covariance, cameraMatrix, distCoeffs, kSize);
    });
    state.counters["single_solve_cpu_ms"] = singleSeconds * 1e3;
    state.counters["x_single_solve"] = state.counters["work_cpu_ms"] / (singleSeconds * 1e3);
    state.counters["viewing_direction_px"] = deviation;
}
BENCHMARK(BM_ViewingDirectionUncertainty)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
int main(int argc, char** argv) {
    // One core: the goals are per core, and the thread CPU clock then sees all of it.
    cv::setNumThreads(1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
