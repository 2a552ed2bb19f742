// The headless calibration's board search over a 1080p recording of 300
// frames: frames per second with one worker per core, as a ratio to one
// worker searching the same frames, both measured in the same iteration.
// The frames are 30 renderings of the board in different poses, each handed
// out ten times from memory, so that decoding does not enter the figure.
// BM_VideoBoardSearch does the same on the frames written as a motion-JPEG
// video, as `calibrate video:FILE` reads them: the baseline is one thread
// that decodes and searches each frame in turn, the run under test the
// command's own pool (decoding on the caller's thread, a searcher per core);
// the one-searcher pool is reported beside them.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <opencv2/videoio.hpp>
#include <thread>

#include "batch/board_detection_pool.h"
#include "batch/frame_reader.h"
#include "batch/view_selection.h"
#include "calibration/calibration_settings.h"
#include "calibration/intrinsic_calibration.h"
#include "sim/imaging/board_placement.h"
#include "sim/imaging/synthetic_imager.h"
#include "tests/calibration/test_cameras.h"

namespace {

namespace Sim = KST::SimImaging;
using Clock = std::chrono::steady_clock;

const cv::Size kSize = KST::Calibration::Testing::kTestImageSize;
const cv::Size kBoard(9, 6);
constexpr int32_t kRepeats = 10;

std::vector<cv::Mat> BoardFrames() {
    const Sim::CameraModel camera = KST::Calibration::Testing::OffCentreCamera();
    const Sim::BoardSpec board{Sim::BoardType::Chessboard, kBoard.width, kBoard.height, 0.025f};
    const Sim::SyntheticImager imager(camera, kSize);
    std::vector<cv::Point2f> topLeft;
    std::vector<cv::Point2f> bottomRight;
    KST::Calibration::BuildGuideRectangles(kSize.width, kSize.height, kBoard.width, kBoard.height, &topLeft,
                                           &bottomRight);
    std::vector<cv::Mat> frames;
    for (size_t i = 0; frames.size() < 30; ++i) {
        const size_t guide = i % topLeft.size();
        const double tilt = i < topLeft.size() ? 0.3 : -0.4;
        Sim::BoardPose pose;
        if (!Sim::PlaceBoardInRect(camera, board, {cv::Rect2f(topLeft[guide], bottomRight[guide]), 0.7, tilt, tilt},
                                   &pose)) {
            continue;
        }
        Sim::ImagingOptions options;
        options.noiseSigma = 2.0;
        options.noiseSeed = i + 1;
        cv::Mat frame;
        imager.Render(board, pose, options, &frame);
        frames.push_back(frame);
    }
    return frames;
}

double SearchSeconds(const std::vector<cv::Mat>& frames, int32_t workers, int32_t* out_found) {
    std::unique_ptr<KST::Batch::FrameReader> reader = KST::Batch::MemoryFrames(frames, kRepeats, 30.0);
    const Clock::time_point start = Clock::now();
    const std::vector<KST::Batch::FrameDetection> results =
        KST::Batch::DetectInAllFrames(*reader, KST::Calibration::Chessboard, kBoard, workers);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    *out_found = 0;
    for (const KST::Batch::FrameDetection& r : results) {
        *out_found += r.found ? 1 : 0;
    }
    return seconds;
}

void BM_RecordingBoardSearch(benchmark::State& state) {
    const std::vector<cv::Mat> frames = BoardFrames();
    const int32_t cores = KST::Batch::DefaultWorkerCount();
    const double count = static_cast<double>(frames.size() * kRepeats);
    double single = 0.0;
    double pooled = 0.0;
    int32_t found = 0;
    int32_t iteration = 0;
    for (auto _ : state) {
        // The order alternates, so that neither run always meets the machine warmer.
        const bool singleFirst = iteration++ % 2 == 0;
        if (singleFirst) {
            single += SearchSeconds(frames, 1, &found);
        }
        pooled += SearchSeconds(frames, cores, &found);
        if (!singleFirst) {
            single += SearchSeconds(frames, 1, &found);
        }
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["frames"] = count;
    state.counters["found"] = found;
    state.counters["workers"] = cores;
    state.counters["single_fps"] = count * iterations / single;
    state.counters["pooled_fps"] = count * iterations / pooled;
    state.counters["x_single"] = single / pooled;
}
BENCHMARK(BM_RecordingBoardSearch)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

// The process's CPU seconds so far, every thread's. CPU over wall time says
// how many cores a run was given: on a shared machine the scheduler may give
// the whole process one core's share however many threads it runs.
double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// The 30 frames ten times over as a motion-JPEG video (as a camera records).
std::string WriteVideo(const std::vector<cv::Mat>& frames) {
    char path[] = "/tmp/ct_batch_bench_XXXXXX.avi";
    const int fd = mkstemps(path, 4);
    if (fd >= 0) {
        close(fd);
    }
    cv::VideoWriter writer(path, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 30.0, kSize);
    for (int32_t r = 0; r < kRepeats; ++r) {
        for (const cv::Mat& frame : frames) {
            writer.write(frame);
        }
    }
    return path;
}

std::unique_ptr<KST::Batch::FrameReader> OpenVideo(const std::string& path) {
    std::unique_ptr<KST::Batch::FrameReader> reader;
    std::string error;
    if (!KST::Batch::OpenVideoFile(path, &reader, &error)) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
        std::abort();
    }
    return reader;
}

// One thread: each frame decoded, then searched as a pool worker searches it.
double SerialVideoSeconds(const std::string& path, int32_t* out_found) {
    const int saved = cv::getNumThreads();
    cv::setNumThreads(1);
    std::unique_ptr<KST::Batch::FrameReader> reader = OpenVideo(path);
    *out_found = 0;
    const Clock::time_point start = Clock::now();
    KST::Batch::RecordedFrame frame;
    while (reader->Next(&frame)) {
        std::vector<cv::Point2f> points;
        if (KST::Calibration::DetectBoard(frame.image, KST::Calibration::Chessboard, kBoard, &points)) {
            benchmark::DoNotOptimize(KST::Batch::BoardSharpness(frame.image, points, kBoard));
            ++*out_found;
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    cv::setNumThreads(saved);
    return seconds;
}

double PooledVideoSeconds(const std::string& path, int32_t workers, int32_t* out_found) {
    std::unique_ptr<KST::Batch::FrameReader> reader = OpenVideo(path);
    const Clock::time_point start = Clock::now();
    const std::vector<KST::Batch::FrameDetection> results =
        KST::Batch::DetectInAllFrames(*reader, KST::Calibration::Chessboard, kBoard, workers);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    *out_found = 0;
    for (const KST::Batch::FrameDetection& r : results) {
        *out_found += r.found ? 1 : 0;
    }
    return seconds;
}

void BM_VideoBoardSearch(benchmark::State& state) {
    const std::string path = WriteVideo(BoardFrames());
    const int32_t cores = KST::Batch::DefaultWorkerCount();
    const double count = 30.0 * kRepeats;
    double serial = 0.0;
    double oneWorker = 0.0;
    double pooled = 0.0;
    int32_t found = 0;
    int32_t iteration = 0;
    double serialCpu = 0.0;
    double pooledCpu = 0.0;
    for (auto _ : state) {
        // The order turns round each iteration, so that no run always meets the machine warmer.
        const int32_t turn = iteration++ % 3;
        for (int32_t i = 0; i < 3; ++i) {
            const double cpu = ProcessCpuSeconds();
            switch ((turn + i) % 3) {
                case 0:
                    serial += SerialVideoSeconds(path, &found);
                    serialCpu += ProcessCpuSeconds() - cpu;
                    break;
                case 1:
                    oneWorker += PooledVideoSeconds(path, 1, &found);
                    break;
                default:
                    pooled += PooledVideoSeconds(path, cores, &found);
                    pooledCpu += ProcessCpuSeconds() - cpu;
                    break;
            }
        }
    }
    state.counters["serial_cores"] = serialCpu / serial;
    state.counters["pooled_cores"] = pooledCpu / pooled;
    std::remove(path.c_str());
    const double iterations = static_cast<double>(state.iterations());
    state.counters["frames"] = count;
    state.counters["found"] = found;
    state.counters["workers"] = cores;
    state.counters["serial_fps"] = count * iterations / serial;
    state.counters["one_worker_fps"] = count * iterations / oneWorker;
    state.counters["pooled_fps"] = count * iterations / pooled;
    state.counters["x_serial"] = serial / pooled;
    state.counters["x_one_worker"] = oneWorker / pooled;
}
BENCHMARK(BM_VideoBoardSearch)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
