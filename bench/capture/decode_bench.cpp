// Turning camera samples into BGR on the capture thread: motion JPEG decoded
// whole and at the fractions the window shows, YUYV and NV12 converted whole
// and at half size (the size a 1080p frame is shown at in a window below
// 1920 x 1080), all against a memcpy of the 1080p BGR frame measured in the
// same run (the ratios follow the table).
//
// Two pictures. "Camera": what a webcam sends, the simulated world's room and
// calibration board as its camera renders them, with that camera's sensor
// noise (sigma 2 grey levels), compressed at quality 85 with 4:2:2 chroma, as
// webcams compress their MJPEG. "NoisyChessboard": the worst case, a
// chessboard under a gradient with stronger noise at quality 90, where the
// entropy-coded data is large and its decoding dominates.
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <opencv2/imgproc.hpp>
#include <string>
#include <tuple>
#include <vector>

#include "bench/kernel/ratio_reporter.h"
#include "capture/jpeg_codec.h"
#include "capture/sample_decoder.h"
#include "sim/camera/scene_view.h"
#include "sim/world/world.h"

namespace {

enum Picture : int64_t { kCamera = 0, kNoisyChessboard = 1 };

// The simulated world's camera at `width` x `height` (the same lens at any
// size), the board held in front of it, the devices behind.
cv::Mat CameraPicture(int width, int height) {
    const double focal = 1400.0 * width / 1920.0;
    const std::string scenario = cv::format(
        "%%YAML:1.0\n"
        "camera: { width: %d, height: %d, fx: %.1f, fy: %.1f, cx: %.1f, cy: %.1f, noise: 2.0, "
        "distortion: [ -0.08, 0.03, 0.0005, -0.0003, 0.0 ] }\n"
        "mount: { device: static, pose: [ 0, 0, 0, 1, 0, 1.2, 0.5 ] }\n"
        "board: { carried_by: right, pose: [ 1, 0, 0, 0, -0.1, 0.05, -0.05 ] }\n"
        "devices:\n"
        "  head: { pose: [ 0, 1, 0, 0, 0.3, 1.5, -1.2 ] }\n"
        "  left: { pose: [ 0, 0, 0, 1, -0.3, 1.1, -0.9 ] }\n"
        "  right: { pose: [ 0, 0, 0, 1, 0.1, 1.2, -0.8 ] }\n",
        width, height, focal, focal, width / 2.0, height / 2.0);
    std::string error;
    KST::Sim::World* world = KST::Sim::World::Acquire(&error);
    if (world == nullptr || !world->LoadScenarioText(scenario, &error)) {
        return cv::Mat();
    }
    SceneView view(cv::Size(width, height));
    cv::Mat frame;
    if (!view.Connect(&error)) {
        return cv::Mat();
    }
    view.Render(&frame);
    return frame;
}

// A chessboard under a light gradient, with strong sensor noise.
cv::Mat NoisyChessboard(int width, int height) {
    cv::Mat scene(height, width, CV_8UC3);
    const int square = height / 12;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool dark = ((x / square) + (y / square)) % 2 == 0;
            const int light = 60 + (x * 120) / width;
            scene.at<cv::Vec3b>(y, x) = dark ? cv::Vec3b(30, 35, 40)
                                             : cv::Vec3b(static_cast<uint8_t>(light), static_cast<uint8_t>(light + 40),
                                                         static_cast<uint8_t>(light + 60));
        }
    }
    cv::Mat noise(height, width, CV_8UC3);
    cv::randn(noise, cv::Scalar::all(0), cv::Scalar::all(4));
    cv::add(scene, noise, scene);
    return scene;
}

// Each picture made once per size.
const cv::Mat& Scene(Picture picture, int width, int height) {
    static std::map<std::tuple<int64_t, int, int>, cv::Mat> made;
    cv::Mat& scene = made[{picture, width, height}];
    if (scene.empty()) {
        scene = picture == kCamera ? CameraPicture(width, height) : NoisyChessboard(width, height);
    }
    return scene;
}

std::vector<uint8_t> Jpeg(Picture picture, int width, int height) {
    std::vector<uint8_t> bytes;
    const cv::Mat& scene = Scene(picture, width, height);
    KST::JpegEncoder encoder;
    if (scene.empty() || !encoder.Encode(scene, picture == kCamera ? 85 : 90, &bytes)) {
        bytes.clear();
    }
    return bytes;
}

void BM_Memcpy1080pBgr(benchmark::State& state) {
    const size_t bytes = 1920 * 1080 * 3;
    std::vector<uint8_t> source(bytes, 7);
    std::vector<uint8_t> destination(bytes);
    for (auto _ : state) {
        std::memcpy(destination.data(), source.data(), bytes);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Memcpy1080pBgr);

// Arguments: width, height, scale denominator. At 1/8 the decoder keeps only
// each block's mean: what is left is about the entropy decoding, the floor
// that no scale goes below.
void MjpegDecode(benchmark::State& state, Picture picture) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const int denominator = static_cast<int>(state.range(2));
    const std::vector<uint8_t> jpeg = Jpeg(picture, width, height);
    if (jpeg.empty()) {
        state.SkipWithError("the picture could not be made");
        return;
    }
    KST::JpegDecoder decoder;
    cv::Mat bgr;
    std::string error;
    for (auto _ : state) {
        if (!decoder.Decode(jpeg.data(), jpeg.size(), KST::FrameSize{width, height}, denominator, &bgr, &error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        benchmark::DoNotOptimize(bgr.data);
    }
    state.counters["jpeg_kB"] = static_cast<double>(jpeg.size()) / 1000.0;
}

void BM_MjpegDecodeCamera(benchmark::State& state) { MjpegDecode(state, kCamera); }
void BM_MjpegDecodeNoisyChessboard(benchmark::State& state) { MjpegDecode(state, kNoisyChessboard); }

#define CT_DECODE_SIZES(bench)  \
    BENCHMARK(bench)            \
        ->Args({1920, 1080, 1}) \
        ->Args({1920, 1080, 2}) \
        ->Args({3840, 2160, 1}) \
        ->Args({3840, 2160, 2}) \
        ->Args({3840, 2160, 4}) \
        ->Args({1920, 1080, 8}) \
        ->Args({3840, 2160, 8})
CT_DECODE_SIZES(BM_MjpegDecodeCamera);
CT_DECODE_SIZES(BM_MjpegDecodeNoisyChessboard);

// At 1 / `denominator` of the size.
void Convert(benchmark::State& state, KST::SampleFormat format, int denominator) {
    const int width = 1920;
    const int height = 1080;
    const cv::Mat& scene = Scene(kCamera, width, height);
    if (scene.empty()) {
        state.SkipWithError("the picture could not be made");
        return;
    }
    std::vector<uint8_t> sample;
    size_t stride = 0;
    if (format == KST::SampleFormat::Yuyv) {
        stride = width * 2;
        sample.assign(stride * height, 0);
        cv::Mat yuv;
        cv::cvtColor(scene, yuv, cv::COLOR_BGR2YUV);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const cv::Vec3b p = yuv.at<cv::Vec3b>(y, x);
                sample[y * stride + x * 2] = p[0];
                sample[y * stride + x * 2 + 1] = (x % 2 == 0) ? p[1] : p[2];
            }
        }
    } else {
        stride = width;
        cv::Mat i420;
        cv::cvtColor(scene, i420, cv::COLOR_BGR2YUV_I420);
        sample.assign(i420.data, i420.data + i420.total());
        // I420's separate U and V planes interleaved into NV12's one.
        const size_t luma = static_cast<size_t>(width) * height;
        const size_t quarter = luma / 4;
        for (size_t i = 0; i < quarter; ++i) {
            sample[luma + 2 * i] = i420.data[luma + i];
            sample[luma + 2 * i + 1] = i420.data[luma + quarter + i];
        }
    }
    KST::SampleDecoder decoder(format, KST::FrameSize{width, height});
    cv::Mat bgr;
    std::string error;
    for (auto _ : state) {
        if (!decoder.DecodeScaled(sample.data(), sample.size(), stride, denominator, &bgr, &error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        benchmark::DoNotOptimize(bgr.data);
    }
}

void BM_Yuyv1080pToBgr(benchmark::State& state) { Convert(state, KST::SampleFormat::Yuyv, 1); }
BENCHMARK(BM_Yuyv1080pToBgr);

void BM_Yuyv1080pToBgrHalfSize(benchmark::State& state) { Convert(state, KST::SampleFormat::Yuyv, 2); }
BENCHMARK(BM_Yuyv1080pToBgrHalfSize);

void BM_Nv12_1080pToBgr(benchmark::State& state) { Convert(state, KST::SampleFormat::Nv12, 1); }
BENCHMARK(BM_Nv12_1080pToBgr);

void BM_Nv12_1080pToBgrHalfSize(benchmark::State& state) { Convert(state, KST::SampleFormat::Nv12, 2); }
BENCHMARK(BM_Nv12_1080pToBgrHalfSize);

}  // namespace

CT_BENCHMARK_MAIN_WITH_BASELINE("BM_Memcpy1080pBgr")
