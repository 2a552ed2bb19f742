#include "calibration/chroma_key.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/core/utility.hpp>
#include <vector>

namespace KST::Calibration {
namespace {

struct KeyChroma {
    float u;
    float v;
};

KeyChroma KeyOf(const ChromaKeySettings& s) {
    const float r = static_cast<float>(s.chromaKeyColorRed);
    const float g = static_cast<float>(s.chromaKeyColorGreen);
    const float b = static_cast<float>(s.chromaKeyColorBlue);
    return {(0.436f * b - 0.09991f * r - 0.33609f * g) / 255.0f, (0.615f * r - 0.55861f * g - 0.05639f * b) / 255.0f};
}

// One pixel's contribution to its neighbours' average: chroma distance to the
// key, plus up to 0.1 for very bright pixels. The /255 is folded into the
// weights (a multiply instead of a divide per pixel).
inline float Term(float b, float g, float r, KeyChroma key) {
    constexpr float k = 1.0f / 255.0f;
    const float y = (0.2126f * k) * r + (0.7152f * k) * g + (0.0722f * k) * b;
    const float u = (0.436f * k) * b - (0.09991f * k) * r - (0.33609f * k) * g;
    const float v = (0.615f * k) * r - (0.55861f * k) * g - (0.05639f * k) * b;
    const float du = u - key.u;
    const float dv = v - key.v;
    return std::sqrt(du * du + dv * dv) + std::min(1.0f, std::max(0.0f, y - 0.9f));
}

// clamp(x / range, 0, 1); a range of 0 is the limit of that ramp, a hard step
// at 0 (x exactly 0 stays transparent).
inline float Ramp(float x, float range, float inverseRange) {
    if (range == 0.0f) {
        return x > 0.0f ? 1.0f : 0.0f;
    }
    return std::min(1.0f, std::max(0.0f, x * inverseRange));
}

inline void WritePixel(const uint8_t* in, uint8_t* out, float avg, const ChromaKeySettings& s, float invSmooth,
                       float invSpill) {
    const float d = avg - s.chromaKeySimilarity;
    const float t = Ramp(d, s.chromaKeySmoothRange, invSmooth);
    const float smooth = t * t * (3.0f - 2.0f * t);
    const float alpha = smooth * smooth;
    const float u = Ramp(d, s.chromaKeySpillRange, invSpill);
    const float spillStep = u * u * (3.0f - 2.0f * u);
    const float spill = spillStep * spillStep * spillStep;
    const float b = in[0], g = in[1], r = in[2];
    const float lum = alpha * (0.2126f * r + 0.7152f * g + 0.0722f * b);
    out[0] = static_cast<uint8_t>(static_cast<int>((b - lum) * spill + lum));
    out[1] = static_cast<uint8_t>(static_cast<int>((g - lum) * spill + lum));
    out[2] = static_cast<uint8_t>(static_cast<int>((r - lum) * spill + lum));
    out[3] = static_cast<uint8_t>(static_cast<int>(alpha * 255.0f));
}

float Inverse(float range) { return range != 0.0f ? 1.0f / range : 0.0f; }

}  // namespace

namespace {

// Widens 16 bytes into four float vectors.
inline void StoreAsFloats(const cv::v_uint8x16& bytes, float* out) {
    cv::v_uint16x8 low, high;
    cv::v_expand(bytes, low, high);
    cv::v_uint32x4 a, b, c, d;
    cv::v_expand(low, a, b);
    cv::v_expand(high, c, d);
    cv::v_store(out, cv::v_cvt_f32(cv::v_reinterpret_as_s32(a)));
    cv::v_store(out + 4, cv::v_cvt_f32(cv::v_reinterpret_as_s32(b)));
    cv::v_store(out + 8, cv::v_cvt_f32(cv::v_reinterpret_as_s32(c)));
    cv::v_store(out + 12, cv::v_cvt_f32(cv::v_reinterpret_as_s32(d)));
}

// Reads a row of 8-bit pixels (3 or 4 channels) into three float planes.
void SplitRow(const uint8_t* in, int cols, int channels, float* out_b, float* out_g, float* out_r) {
    int x = 0;
    for (; x + 16 <= cols; x += 16) {
        cv::v_uint8x16 b, g, r, a;
        if (channels == 3) {
            cv::v_load_deinterleave(in + 3 * x, b, g, r);
        } else {
            cv::v_load_deinterleave(in + 4 * x, b, g, r, a);
        }
        StoreAsFloats(b, out_b + x);
        StoreAsFloats(g, out_g + x);
        StoreAsFloats(r, out_r + x);
    }
    for (; x < cols; ++x) {
        out_b[x] = in[x * channels];
        out_g[x] = in[x * channels + 1];
        out_r[x] = in[x * channels + 2];
    }
}

// One row of terms, summed over each pixel's three horizontal neighbours
// (the edge pixels repeated). Plain loops the compiler vectorises, once for
// each instruction set below.
__attribute__((always_inline)) inline void TermRowSumsBody(const float* b, const float* g, const float* r, int cols,
                                                           KeyChroma key, float* term, float* out_sums) {
    for (int x = 0; x < cols; ++x) {
        term[x] = Term(b[x], g[x], r[x], key);
    }
    if (cols == 1) {
        out_sums[0] = 3.0f * term[0];
        return;
    }
    out_sums[0] = 2.0f * term[0] + term[1];
    for (int x = 1; x < cols - 1; ++x) {
        out_sums[x] = term[x - 1] + term[x] + term[x + 1];
    }
    out_sums[cols - 1] = term[cols - 2] + 2.0f * term[cols - 1];
}

void TermRowSums(const float* b, const float* g, const float* r, int cols, KeyChroma key, float* term,
                 float* out_sums) {
    TermRowSumsBody(b, g, r, cols, key, term, out_sums);
}

// The smooth ramp clamp(d / range, 0, 1) on four values; a range of 0 is a
// hard step (see Ramp).
inline cv::v_float32x4 RampVector(const cv::v_float32x4& d, float range, float inverseRange) {
    const cv::v_float32x4 zero = cv::v_setzero_f32(), one = cv::v_setall_f32(1.0f);
    if (range == 0.0f) {
        return cv::v_select(d > zero, one, zero);
    }
    return cv::v_min(one, cv::v_max(zero, d * cv::v_setall_f32(inverseRange)));
}

// alpha and spill of a row from the three horizontal sums around it.
void AlphaSpillRow(const float* above, const float* here, const float* below, int cols, const ChromaKeySettings& s,
                   float* out_alpha, float* out_spill) {
    const float invSmooth = Inverse(s.chromaKeySmoothRange);
    const float invSpill = Inverse(s.chromaKeySpillRange);
    const cv::v_float32x4 ninth = cv::v_setall_f32(1.0f / 9.0f), similarity = cv::v_setall_f32(s.chromaKeySimilarity),
                          three = cv::v_setall_f32(3.0f), two = cv::v_setall_f32(2.0f);
    int x = 0;
    for (; x + 4 <= cols; x += 4) {
        const cv::v_float32x4 d =
            (cv::v_load(above + x) + cv::v_load(here + x) + cv::v_load(below + x)) * ninth - similarity;
        const cv::v_float32x4 t = RampVector(d, s.chromaKeySmoothRange, invSmooth);
        const cv::v_float32x4 smooth = t * t * (three - two * t);
        cv::v_store(out_alpha + x, smooth * smooth);
        const cv::v_float32x4 u = RampVector(d, s.chromaKeySpillRange, invSpill);
        const cv::v_float32x4 step = u * u * (three - two * u);
        cv::v_store(out_spill + x, step * step * step);
    }
    for (; x < cols; ++x) {
        const float d = (above[x] + here[x] + below[x]) * (1.0f / 9.0f) - s.chromaKeySimilarity;
        const float t = Ramp(d, s.chromaKeySmoothRange, invSmooth);
        const float smooth = t * t * (3.0f - 2.0f * t);
        out_alpha[x] = smooth * smooth;
        const float u = Ramp(d, s.chromaKeySpillRange, invSpill);
        const float step = u * u * (3.0f - 2.0f * u);
        out_spill[x] = step * step * step;
    }
}

// Truncates four float vectors and packs them into 16 bytes.
inline cv::v_uint8x16 PackTruncated(const cv::v_float32x4& a, const cv::v_float32x4& b, const cv::v_float32x4& c,
                                    const cv::v_float32x4& d) {
    return cv::v_pack_u(cv::v_pack(cv::v_trunc(a), cv::v_trunc(b)), cv::v_pack(cv::v_trunc(c), cv::v_trunc(d)));
}

// Writes a row of keyed BGRA pixels.
void WriteRow(const float* b, const float* g, const float* r, const float* alpha, const float* spill, int cols,
              uint8_t* out) {
    int x = 0;
    const cv::v_float32x4 wr = cv::v_setall_f32(0.2126f), wg = cv::v_setall_f32(0.7152f),
                          wb = cv::v_setall_f32(0.0722f), scale = cv::v_setall_f32(255.0f);
    for (; x + 16 <= cols; x += 16) {
        cv::v_float32x4 ob[4], og[4], orr[4], oa[4];
        for (int k = 0; k < 4; ++k) {
            const int i = x + 4 * k;
            const cv::v_float32x4 vb = cv::v_load(b + i), vg = cv::v_load(g + i), vr = cv::v_load(r + i);
            const cv::v_float32x4 va = cv::v_load(alpha + i), vs = cv::v_load(spill + i);
            const cv::v_float32x4 lum = va * (wr * vr + wg * vg + wb * vb);
            ob[k] = (vb - lum) * vs + lum;
            og[k] = (vg - lum) * vs + lum;
            orr[k] = (vr - lum) * vs + lum;
            oa[k] = va * scale;
        }
        cv::v_store_interleave(out + 4 * x, PackTruncated(ob[0], ob[1], ob[2], ob[3]),
                               PackTruncated(og[0], og[1], og[2], og[3]), PackTruncated(orr[0], orr[1], orr[2], orr[3]),
                               PackTruncated(oa[0], oa[1], oa[2], oa[3]));
    }
    for (; x < cols; ++x) {
        const float lum = alpha[x] * (0.2126f * r[x] + 0.7152f * g[x] + 0.0722f * b[x]);
        out[4 * x + 0] = static_cast<uint8_t>(static_cast<int>((b[x] - lum) * spill[x] + lum));
        out[4 * x + 1] = static_cast<uint8_t>(static_cast<int>((g[x] - lum) * spill[x] + lum));
        out[4 * x + 2] = static_cast<uint8_t>(static_cast<int>((r[x] - lum) * spill[x] + lum));
        out[4 * x + 3] = static_cast<uint8_t>(static_cast<int>(alpha[x] * 255.0f));
    }
}

// The same row steps eight pixels at a time, for processors with AVX2. Every
// operation is the one above in the same order (no fused multiply-add), so the
// keyed picture is identical; the tails go to the steps above.

__attribute__((target("avx2"))) void SplitRowAvx2(const uint8_t* in, int cols, int channels, float* out_b, float* out_g,
                                                  float* out_r) {
    // Each 128-bit lane holds four pixels; one in-lane shuffle per colour
    // widens its four bytes to 32 bits.
    const int step = channels;  // bytes per pixel
    const __m256i pickB = channels == 3
                              ? _mm256_setr_epi8(0, -1, -1, -1, 3, -1, -1, -1, 6, -1, -1, -1, 9, -1, -1, -1,  //
                                                 0, -1, -1, -1, 3, -1, -1, -1, 6, -1, -1, -1, 9, -1, -1, -1)
                              : _mm256_setr_epi8(0, -1, -1, -1, 4, -1, -1, -1, 8, -1, -1, -1, 12, -1, -1, -1,  //
                                                 0, -1, -1, -1, 4, -1, -1, -1, 8, -1, -1, -1, 12, -1, -1, -1);
    // Green and red sit one and two bytes on: 1 added to each element's low
    // (index) byte, the zeroing -1 bytes left alone.
    const __m256i nextByte = _mm256_set1_epi32(1);
    const __m256i pickG = _mm256_add_epi8(pickB, nextByte);
    const __m256i pickR = _mm256_add_epi8(pickG, nextByte);
    // A 16-byte load per lane: with three bytes a pixel the second one ends
    // four bytes past the eight pixels, which must still be inside the row.
    const int reach = channels == 3 ? 10 : 8;
    int x = 0;
    for (; x + reach <= cols; x += 8) {
        const uint8_t* p = in + step * x;
        const __m256i both =
            _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
                                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4 * step)), 1);
        _mm256_storeu_ps(out_b + x, _mm256_cvtepi32_ps(_mm256_shuffle_epi8(both, pickB)));
        _mm256_storeu_ps(out_g + x, _mm256_cvtepi32_ps(_mm256_shuffle_epi8(both, pickG)));
        _mm256_storeu_ps(out_r + x, _mm256_cvtepi32_ps(_mm256_shuffle_epi8(both, pickR)));
    }
    SplitRow(in + step * x, cols - x, channels, out_b + x, out_g + x, out_r + x);
}

__attribute__((target("avx2"))) void TermRowSumsAvx2(const float* b, const float* g, const float* r, int cols,
                                                     KeyChroma key, float* term, float* out_sums) {
    TermRowSumsBody(b, g, r, cols, key, term, out_sums);
}

__attribute__((target("avx2"))) inline __m256 RampAvx2(__m256 d, float range, float inverseRange) {
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
    if (range == 0.0f) {
        return _mm256_and_ps(_mm256_cmp_ps(d, zero, _CMP_GT_OQ), one);
    }
    return _mm256_min_ps(one, _mm256_max_ps(zero, _mm256_mul_ps(d, _mm256_set1_ps(inverseRange))));
}

__attribute__((target("avx2"))) inline __m256 SmoothStepAvx2(__m256 t) {
    return _mm256_mul_ps(_mm256_mul_ps(t, t),
                         _mm256_sub_ps(_mm256_set1_ps(3.0f), _mm256_mul_ps(_mm256_set1_ps(2.0f), t)));
}

__attribute__((target("avx2"))) void AlphaSpillRowAvx2(const float* above, const float* here, const float* below,
                                                       int cols, const ChromaKeySettings& s, float* out_alpha,
                                                       float* out_spill) {
    const float invSmooth = Inverse(s.chromaKeySmoothRange);
    const float invSpill = Inverse(s.chromaKeySpillRange);
    const __m256 ninth = _mm256_set1_ps(1.0f / 9.0f), similarity = _mm256_set1_ps(s.chromaKeySimilarity);
    int x = 0;
    for (; x + 8 <= cols; x += 8) {
        const __m256 sum = _mm256_add_ps(_mm256_add_ps(_mm256_loadu_ps(above + x), _mm256_loadu_ps(here + x)),
                                         _mm256_loadu_ps(below + x));
        const __m256 d = _mm256_sub_ps(_mm256_mul_ps(sum, ninth), similarity);
        const __m256 smooth = SmoothStepAvx2(RampAvx2(d, s.chromaKeySmoothRange, invSmooth));
        _mm256_storeu_ps(out_alpha + x, _mm256_mul_ps(smooth, smooth));
        const __m256 step = SmoothStepAvx2(RampAvx2(d, s.chromaKeySpillRange, invSpill));
        _mm256_storeu_ps(out_spill + x, _mm256_mul_ps(_mm256_mul_ps(step, step), step));
    }
    AlphaSpillRow(above + x, here + x, below + x, cols - x, s, out_alpha + x, out_spill + x);
}

// One colour of eight keyed pixels, truncated to integers.
__attribute__((target("avx2"))) inline __m256i KeyedAvx2(__m256 c, __m256 lum, __m256 spill) {
    return _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(c, lum), spill), lum));
}

__attribute__((target("avx2"))) void WriteRowAvx2(const float* b, const float* g, const float* r, const float* alpha,
                                                  const float* spill, int cols, uint8_t* out) {
    const __m256 wr = _mm256_set1_ps(0.2126f), wg = _mm256_set1_ps(0.7152f), wb = _mm256_set1_ps(0.0722f),
                 scale = _mm256_set1_ps(255.0f);
    // After the packs each lane holds its four pixels as bbbb gggg rrrr aaaa.
    const __m256i interleave = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15,  //
                                                0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    int x = 0;
    for (; x + 8 <= cols; x += 8) {
        const __m256 vb = _mm256_loadu_ps(b + x), vg = _mm256_loadu_ps(g + x), vr = _mm256_loadu_ps(r + x);
        const __m256 va = _mm256_loadu_ps(alpha + x), vs = _mm256_loadu_ps(spill + x);
        const __m256 lum = _mm256_mul_ps(
            va, _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(wr, vr), _mm256_mul_ps(wg, vg)), _mm256_mul_ps(wb, vb)));
        const __m256i bg = _mm256_packs_epi32(KeyedAvx2(vb, lum, vs), KeyedAvx2(vg, lum, vs));
        const __m256i ra = _mm256_packs_epi32(KeyedAvx2(vr, lum, vs), _mm256_cvttps_epi32(_mm256_mul_ps(va, scale)));
        const __m256i pixels = _mm256_shuffle_epi8(_mm256_packus_epi16(bg, ra), interleave);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * x), pixels);
    }
    WriteRow(b + x, g + x, r + x, alpha + x, spill + x, cols - x, out + 4 * x);
}

// The row steps keying is made of, chosen once for the processor.
struct RowSteps {
    void (*splitRow)(const uint8_t*, int, int, float*, float*, float*);
    void (*termRowSums)(const float*, const float*, const float*, int, KeyChroma, float*, float*);
    void (*alphaSpillRow)(const float*, const float*, const float*, int, const ChromaKeySettings&, float*, float*);
    void (*writeRow)(const float*, const float*, const float*, const float*, const float*, int, uint8_t*);
};

const RowSteps& StepsFor(bool allowAvx2) {
    static const RowSteps sse{SplitRow, TermRowSums, AlphaSpillRow, WriteRow};
    static const RowSteps avx2{SplitRowAvx2, TermRowSumsAvx2, AlphaSpillRowAvx2, WriteRowAvx2};
    static const bool hasAvx2 = __builtin_cpu_supports("avx2");
    return allowAvx2 && hasAvx2 ? avx2 : sse;
}
}  // namespace

namespace {

// Keys rows [yBegin, yEnd) of the frame into out. Each pixel's term is
// computed once and summed in two passes (three across, then three down) while
// streaming down the rows: only three rows of sums and three rows of colour
// planes are kept in `buffers` (15 rows of the frame's width), so everything but the
// frame and the output stays in cache.
void KeyRows(const cv::Mat& frameImage, int yBegin, int yEnd, const ChromaKeySettings& settings, const RowSteps& steps,
             float* buffers, cv::Mat* out_chromaPreview) {
    const int rows = frameImage.rows;
    const int cols = frameImage.cols;
    const int channels = frameImage.channels();
    const KeyChroma key = KeyOf(settings);
    const size_t width = static_cast<size_t>(cols);
    float* planes[3][3];  // [ring slot][b, g, r]
    float* sums[3];
    for (int slot = 0; slot < 3; ++slot) {
        for (int c = 0; c < 3; ++c) {
            planes[slot][c] = buffers + width * static_cast<size_t>(slot * 4 + c);
        }
        sums[slot] = buffers + width * static_cast<size_t>(slot * 4 + 3);
    }
    float* term = buffers + width * 12;
    float* alpha = buffers + width * 13;
    float* spill = buffers + width * 14;

    // Rows outside the frame repeat its edge rows.
    auto loadRow = [&](int y, int slot) {
        const uint8_t* in = frameImage.ptr<uint8_t>(std::clamp(y, 0, rows - 1));
        steps.splitRow(in, cols, channels, planes[slot][0], planes[slot][1], planes[slot][2]);
        steps.termRowSums(planes[slot][0], planes[slot][1], planes[slot][2], cols, key, term, sums[slot]);
    };
    // Slots hold rows y - 1, y and y + 1 by rotation.
    int above = 0, here = 1, below = 2;
    loadRow(yBegin - 1, above);
    loadRow(yBegin, here);
    loadRow(yBegin + 1, below);
    for (int y = yBegin; y < yEnd; ++y) {
        steps.alphaSpillRow(sums[above], sums[here], sums[below], cols, settings, alpha, spill);
        steps.writeRow(planes[here][0], planes[here][1], planes[here][2], alpha, spill, cols,
                       out_chromaPreview->ptr<uint8_t>(y));
        std::swap(above, here);  // above <- here
        std::swap(here, below);  // here <- below; below now holds the old above, free to reuse
        if (y + 1 < yEnd) {
            loadRow(y + 2, below);
        }
    }
}

// Bands shorter than this are not worth a thread.
constexpr int kMinBandRows = 16;

}  // namespace

void ChromaKey::ChromaKeyPreview(const cv::Mat& frameImage, cv::Mat* out_chromaPreview) {
    CV_Assert(frameImage.depth() == CV_8U && (frameImage.channels() == 3 || frameImage.channels() == 4));
    const int rows = frameImage.rows;
    out_chromaPreview->create(rows, frameImage.cols, CV_8UC4);
    if (rows == 0 || frameImage.cols == 0) {
        return;
    }
    const RowSteps& steps = StepsFor(allowAvx2);
    // Bands of rows keyed side by side on OpenCV's threads, each with its own
    // row buffers; a band reads one row past each of its ends, so the picture
    // is the same however the frame is cut.
    const int bands = std::clamp(std::min(cv::getNumThreads(), rows / kMinBandRows), 1, rows);
    const size_t bandFloats = static_cast<size_t>(frameImage.cols) * kRowBufferCount;
    rowBuffers_.resize(bandFloats * static_cast<size_t>(bands));
    cv::parallel_for_(
        cv::Range(0, bands),
        [&](const cv::Range& range) {
            for (int band = range.start; band < range.end; ++band) {
                KeyRows(frameImage, rows * band / bands, rows * (band + 1) / bands, settings_, steps,
                        rowBuffers_.data() + bandFloats * static_cast<size_t>(band), out_chromaPreview);
            }
        },
        bands);
}

void ChromaKeyPreviewReference(const ChromaKeySettings& settings, const cv::Mat& frameImage,
                               cv::Mat* out_chromaPreview) {
    const int rows = frameImage.rows;
    const int cols = frameImage.cols;
    const int channels = frameImage.channels();
    const KeyChroma key = KeyOf(settings);
    // Y, U, V per pixel, then nine neighbour lookups per pixel.
    std::vector<float> yuv(static_cast<size_t>(rows) * static_cast<size_t>(cols) * 3);
    for (int y = 0; y < rows; ++y) {
        const uint8_t* in = frameImage.ptr<uint8_t>(y);
        for (int x = 0; x < cols; ++x) {
            const float b = in[x * channels], g = in[x * channels + 1], r = in[x * channels + 2];
            float* p = &yuv[(static_cast<size_t>(y) * cols + x) * 3];
            p[0] = (0.2126f * r + 0.7152f * g + 0.0722f * b) / 255.0f;
            p[1] = (0.436f * b - 0.09991f * r - 0.33609f * g) / 255.0f;
            p[2] = (0.615f * r - 0.55861f * g - 0.05639f * b) / 255.0f;
        }
    }
    out_chromaPreview->create(rows, cols, CV_8UC4);
    const float invSmooth = Inverse(settings.chromaKeySmoothRange);
    const float invSpill = Inverse(settings.chromaKeySpillRange);
    for (int y = 0; y < rows; ++y) {
        const uint8_t* in = frameImage.ptr<uint8_t>(y);
        uint8_t* out = out_chromaPreview->ptr<uint8_t>(y);
        for (int x = 0; x < cols; ++x) {
            float sum = 0.0f;
            for (int i = y - 1; i <= y + 1; ++i) {
                for (int j = x - 1; j <= x + 1; ++j) {
                    const int ci = std::clamp(i, 0, rows - 1);
                    const int cj = std::clamp(j, 0, cols - 1);
                    const float* p = &yuv[(static_cast<size_t>(ci) * cols + cj) * 3];
                    const float du = p[1] - key.u;
                    const float dv = p[2] - key.v;
                    sum += std::sqrt(du * du + dv * dv) + std::min(1.0f, std::max(0.0f, p[0] - 0.9f));
                }
            }
            WritePixel(in + x * channels, out + x * 4, sum / 9.0f, settings, invSmooth, invSpill);
        }
    }
}

}  // namespace KST::Calibration
