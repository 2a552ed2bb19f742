// Turning camera samples into BGR on the capture thread: motion JPEG decoded
// whole and at the fractions the window shows, YUYV and NV12 converted, all
// against a memcpy of the 1080p BGR frame measured in the same run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "capture/jpeg_codec.h"
#include "capture/sample_decoder.h"

namespace {

// A camera-like picture: a chessboard under a light gradient, with sensor noise.
cv::Mat Scene(int width, int height) {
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

std::vector<uint8_t> Jpeg(int width, int height) {
    std::vector<uint8_t> bytes;
    KST::JpegEncoder encoder;
    encoder.Encode(Scene(width, height), 90, &bytes);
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

// Arguments: width, height, scale denominator.
void BM_MjpegDecode(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const int denominator = static_cast<int>(state.range(2));
    const std::vector<uint8_t> jpeg = Jpeg(width, height);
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
BENCHMARK(BM_MjpegDecode)
    ->Args({1920, 1080, 1})
    ->Args({1920, 1080, 2})
    ->Args({3840, 2160, 1})
    ->Args({3840, 2160, 2})
    ->Args({3840, 2160, 4});

void Convert(benchmark::State& state, KST::SampleFormat format) {
    const int width = 1920;
    const int height = 1080;
    const cv::Mat scene = Scene(width, height);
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
        if (!decoder.Decode(sample.data(), sample.size(), stride, &bgr, &error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        benchmark::DoNotOptimize(bgr.data);
    }
}

void BM_Yuyv1080pToBgr(benchmark::State& state) { Convert(state, KST::SampleFormat::Yuyv); }
BENCHMARK(BM_Yuyv1080pToBgr);

void BM_Nv12_1080pToBgr(benchmark::State& state) { Convert(state, KST::SampleFormat::Nv12); }
BENCHMARK(BM_Nv12_1080pToBgr);

}  // namespace

BENCHMARK_MAIN();
