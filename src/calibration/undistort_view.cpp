#include "calibration/undistort_view.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <opencv2/calib3d.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

namespace KST::Calibration {

namespace {

// The output camera scaled from the image's pixels to the output's.
cv::Mat ScaledCamera(const cv::Mat& cameraMatrix, cv::Size image, cv::Size output) {
    cv::Mat scaled;
    cameraMatrix.convertTo(scaled, CV_64F);
    const double sx = static_cast<double>(output.width) / image.width;
    const double sy = static_cast<double>(output.height) / image.height;
    scaled.row(0) *= sx;
    scaled.row(1) *= sy;
    // Pixel centres, not corners, scale about the image's corner.
    scaled.at<double>(0, 2) += 0.5 * sx - 0.5;
    scaled.at<double>(1, 2) += 0.5 * sy - 0.5;
    return scaled;
}

using Footprint = UndistortView::Footprint;

constexpr int kFractionBits = 5;  // the fixed-point maps' sub-pixel steps: 1/32
constexpr int kOne = 1 << kFractionBits;
constexpr int kRound = 1 << (2 * kFractionBits - 1);

// Two neighbouring source lines `first` and `first` + 1 weighed w0 and w1, in
// a frame `count` lines long (at least 2), as two lines inside the frame: the
// lines of the pair that are inside keep their weights, the others weigh 0.
struct Lines {
    int first;
    int w0, w1;
};
Lines FoldInside(int first, int w0, int w1, int count) {
    const auto weightOf = [&](int line) { return line == first ? w0 : line == first + 1 ? w1 : 0; };
    const int inside = std::clamp(first, 0, count - 2);
    return {inside, weightOf(inside), weightOf(inside + 1)};
}

// The footprints of the fixed-point maps for a continuous 8-bit, 3-channel
// frame of `source` pixels.
std::vector<Footprint> FootprintsOf(const cv::Mat& map1, const cv::Mat& map2, cv::Size source) {
    std::vector<Footprint> footprints(map1.total());
    const int step = source.width * 3;
    Footprint* out = footprints.data();
    for (int y = 0; y < map1.rows; ++y) {
        const cv::Vec2s* xy = map1.ptr<cv::Vec2s>(y);
        const uint16_t* fraction = map2.ptr<uint16_t>(y);
        for (int x = 0; x < map1.cols; ++x, ++out) {
            const int fx = fraction[x] & (kOne - 1);
            const int fy = (fraction[x] >> kFractionBits) & (kOne - 1);
            const Lines columns = FoldInside(xy[x][0], kOne - fx, fx, source.width);
            const Lines rows = FoldInside(xy[x][1], kOne - fy, fy, source.height);
            if (columns.w0 + columns.w1 == 0 || rows.w0 + rows.w1 == 0) {
                *out = {0, 0};  // sees nothing: black
                continue;
            }
            out->offset = rows.first * step + columns.first * 3;
            out->weights = static_cast<uint32_t>(columns.w0) | static_cast<uint32_t>(columns.w1) << 8 |
                           static_cast<uint32_t>(rows.w0) << 16 | static_cast<uint32_t>(rows.w1) << 24;
        }
    }
    return footprints;
}

// One output row, pixel by pixel: each channel mixed along the two columns,
// then along the two rows, rounded as the fixed-point maps round.
void RemapRowScalar(const uint8_t* frame, size_t step, const Footprint* footprints, int count, uint8_t* out) {
    for (int i = 0; i < count; ++i, out += 3) {
        const uint8_t* top = frame + footprints[i].offset;
        const uint8_t* bottom = top + step;
        const uint32_t w = footprints[i].weights;
        const int wx0 = w & 0xff, wx1 = (w >> 8) & 0xff, wy0 = (w >> 16) & 0xff, wy1 = w >> 24;
        for (int c = 0; c < 3; ++c) {
            const int upper = top[c] * wx0 + top[c + 3] * wx1;
            const int lower = bottom[c] * wx0 + bottom[c + 3] * wx1;
            out[c] = static_cast<uint8_t>((upper * wy0 + lower * wy1 + kRound) >> (2 * kFractionBits));
        }
    }
}

// One output pixel in SSSE3: the two rows' pixel pairs in one register (the
// lower row read from two bytes before its pair, so that no read runs past
// the frame's last pixel), mixed along the columns by byte multiplies and
// along the rows by word multiplies. Gives the channels as 32-bit B, G, R, 0.
__attribute__((target("ssse3"))) inline __m128i MixSsse3(const uint8_t* frame, size_t step, Footprint footprint) {
    const __m128i pairs = _mm_setr_epi8(0, 3, 10, 13, 1, 4, 11, 14, 2, 5, 12, 15, -1, -1, -1, -1);
    const __m128i columnWeights = _mm_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1);
    const __m128i rowWeights = _mm_setr_epi8(2, -1, 3, -1, 2, -1, 3, -1, 2, -1, 3, -1, 2, -1, 3, -1);
    const uint8_t* top = frame + footprint.offset;
    const __m128i upper = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(top));
    const __m128i lower = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(top + step - 2));
    const __m128i bytes = _mm_shuffle_epi8(_mm_unpacklo_epi64(upper, lower), pairs);
    const __m128i weights = _mm_cvtsi32_si128(static_cast<int>(footprint.weights));
    const __m128i alongColumns = _mm_maddubs_epi16(bytes, _mm_shuffle_epi8(weights, columnWeights));
    return _mm_madd_epi16(alongColumns, _mm_shuffle_epi8(weights, rowWeights));
}

__attribute__((target("ssse3"))) inline __m128i RoundSsse3(__m128i sum) {
    return _mm_srai_epi32(_mm_add_epi32(sum, _mm_set1_epi32(kRound)), 2 * kFractionBits);
}

// Four pixels a step, packed to 12 bytes; the rest pixel by pixel.
__attribute__((target("ssse3"))) void RemapRowSsse3(const uint8_t* frame, size_t step, const Footprint* footprints,
                                                    int count, uint8_t* out) {
    const __m128i packed = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    int i = 0;
    for (; i + 4 <= count; i += 4, out += 12) {
        const __m128i p0 = RoundSsse3(MixSsse3(frame, step, footprints[i]));
        const __m128i p1 = RoundSsse3(MixSsse3(frame, step, footprints[i + 1]));
        const __m128i p2 = RoundSsse3(MixSsse3(frame, step, footprints[i + 2]));
        const __m128i p3 = RoundSsse3(MixSsse3(frame, step, footprints[i + 3]));
        const __m128i words = _mm_packus_epi16(_mm_packs_epi32(p0, p1), _mm_packs_epi32(p2, p3));
        const __m128i twelve = _mm_shuffle_epi8(words, packed);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), twelve);
        const int last = _mm_cvtsi128_si32(_mm_srli_si128(twelve, 8));
        std::memcpy(out + 8, &last, 4);
    }
    RemapRowScalar(frame, step, footprints + i, count - i, out);
}

// Two pixels a register in AVX2, as in MixSsse3: the first pixel in the low
// half, the second in the high half.
__attribute__((target("avx2"))) inline __m256i MixPairAvx2(const uint8_t* frame, size_t step,
                                                           const Footprint* footprints) {
    const __m256i pairs = _mm256_setr_epi8(0, 3, 10, 13, 1, 4, 11, 14, 2, 5, 12, 15, -1, -1, -1, -1, 0, 3, 10, 13, 1, 4,
                                           11, 14, 2, 5, 12, 15, -1, -1, -1, -1);
    const __m256i columnWeights = _mm256_setr_epi8(4, 5, 4, 5, 4, 5, 4, 5, 4, 5, 4, 5, 4, 5, 4, 5, 12, 13, 12, 13, 12,
                                                   13, 12, 13, 12, 13, 12, 13, 12, 13, 12, 13);
    const __m256i rowWeights = _mm256_setr_epi8(6, -1, 7, -1, 6, -1, 7, -1, 6, -1, 7, -1, 6, -1, 7, -1, 14, -1, 15, -1,
                                                14, -1, 15, -1, 14, -1, 15, -1, 14, -1, 15, -1);
    const uint8_t* first = frame + footprints[0].offset;
    const uint8_t* second = frame + footprints[1].offset;
    const __m128i low = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(first)),
                                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(first + step - 2)));
    const __m128i high = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(second)),
                                            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(second + step - 2)));
    const __m256i bytes = _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1), pairs);
    const __m256i weights = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(footprints)));
    const __m256i alongColumns = _mm256_maddubs_epi16(bytes, _mm256_shuffle_epi8(weights, columnWeights));
    const __m256i sums = _mm256_madd_epi16(alongColumns, _mm256_shuffle_epi8(weights, rowWeights));
    return _mm256_srai_epi32(_mm256_add_epi32(sums, _mm256_set1_epi32(kRound)), 2 * kFractionBits);
}

// Four pixels a step, packed to 12 bytes; the rest pixel by pixel.
__attribute__((target("avx2"))) void RemapRowAvx2(const uint8_t* frame, size_t step, const Footprint* footprints,
                                                  int count, uint8_t* out) {
    // The packed words hold the pixels in the order 0, 2, 1, 3.
    const __m128i packed = _mm_setr_epi8(0, 1, 2, 8, 9, 10, 4, 5, 6, 12, 13, 14, -1, -1, -1, -1);
    int i = 0;
    for (; i + 4 <= count; i += 4, out += 12) {
        const __m256i words =
            _mm256_packs_epi32(MixPairAvx2(frame, step, footprints + i), MixPairAvx2(frame, step, footprints + i + 2));
        const __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
        const __m128i twelve = _mm_shuffle_epi8(bytes, packed);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), twelve);
        const int last = _mm_cvtsi128_si32(_mm_srli_si128(twelve, 8));
        std::memcpy(out + 8, &last, 4);
    }
    RemapRowScalar(frame, step, footprints + i, count - i, out);
}

using RemapRow = void (*)(const uint8_t*, size_t, const Footprint*, int, uint8_t*);

RemapRow ChosenRemapRow(UndistortView::InstructionSet widest) {
    using Set = UndistortView::InstructionSet;
    static const bool hasSsse3 = __builtin_cpu_supports("ssse3");
    static const bool hasAvx2 = __builtin_cpu_supports("avx2");
    if (widest >= Set::Avx2 && hasAvx2) {
        return RemapRowAvx2;
    }
    return widest >= Set::Ssse3 && hasSsse3 ? RemapRowSsse3 : RemapRowScalar;
}

}  // namespace

cv::Mat UndistortedCameraMatrix(const CameraIntrinsics& camera) {
    if (camera.fisheye) {
        return camera.cameraMatrix.clone();
    }
    const cv::Size size(camera.imageWidth, camera.imageHeight);
    return cv::getOptimalNewCameraMatrix(camera.cameraMatrix, camera.distCoeffs, size, 1.0, size, nullptr, false);
}

void UndistortView::BuildMaps(const CameraIntrinsics& camera, cv::Size outputSize) {
    const cv::Size size(camera.imageWidth, camera.imageHeight);
    const cv::Size output = outputSize.empty() ? size : outputSize;
    sourceSize_ = size;
    // The fisheye tables need an explicit output camera: left out, the output
    // would be drawn with focal length 1 and show a black frame.
    const cv::Mat undistorted = UndistortedCameraMatrix(camera);
    const cv::Mat newK = output == size ? undistorted : ScaledCamera(undistorted, size, output);
    if (camera.fisheye) {
        cv::fisheye::initUndistortRectifyMap(camera.cameraMatrix, camera.distCoeffs, cv::Matx33d::eye(), newK, output,
                                             CV_16SC2, undistortMap1, undistortMap2);
    } else {
        cv::initUndistortRectifyMap(camera.cameraMatrix, camera.distCoeffs, cv::Mat(), newK, output, CV_16SC2,
                                    undistortMap1, undistortMap2);
    }
    // Frames too small to hold a 2 x 2 neighbourhood, or too large for the
    // offsets, are left to cv::remap.
    const bool fits = size.width >= 2 && size.height >= 2 &&
                      static_cast<double>(size.area()) * 3 < std::numeric_limits<int32_t>::max();
    footprints_ = fits ? FootprintsOf(undistortMap1, undistortMap2, size) : std::vector<Footprint>();
}

cv::Size ShownPictureSize(cv::Size image, cv::Size shown) {
    if (shown.empty() || image.empty() || (shown.width >= image.width && shown.height >= image.height)) {
        return image;
    }
    const double scale =
        std::min(static_cast<double>(shown.width) / image.width, static_cast<double>(shown.height) / image.height);
    return cv::Size(std::max(1, cvRound(image.width * scale)), std::max(1, cvRound(image.height * scale)));
}

bool UndistortView::Apply(const cv::Mat& frame, cv::Mat* out_display) const {
    if (!HasMaps() || frame.size() != sourceSize_ || out_display->data == frame.data) {
        return false;
    }
    if (footprints_.empty() || frame.type() != CV_8UC3 || !frame.isContinuous()) {
        cv::remap(frame, *out_display, undistortMap1, undistortMap2, cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                  cv::Scalar());
        return true;
    }
    const cv::Size output = OutputSize();
    out_display->create(output, CV_8UC3);
    const RemapRow remapRow = ChosenRemapRow(widest_);
    const uint8_t* source = frame.data;
    const size_t step = frame.step;
    const Footprint* footprints = footprints_.data();
    cv::Mat& display = *out_display;
    cv::parallel_for_(
        cv::Range(0, output.height),
        [&](const cv::Range& rows) {
            for (int y = rows.start; y < rows.end; ++y) {
                remapRow(source, step, footprints + static_cast<size_t>(y) * output.width, output.width,
                         display.ptr<uint8_t>(y));
            }
        },
        std::max(1.0, static_cast<double>(output.area()) / (1 << 16)));
    return true;
}

}  // namespace KST::Calibration
