#include "tool/pixel_expand.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

namespace KST {

namespace {

// Frames at least this large are written with streaming stores: the bytes go
// to memory without first being read into the cache, which is what makes the
// expansion cost no more than a plain copy of its output. Small images stay in
// the cache for whoever reads them next.
constexpr size_t kStreamingBytes = 1u << 20;

__attribute__((target("avx2"))) inline __m256i ExpandEight(const uint8_t* in, __m256i shuffle, __m256i alpha) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 12));
    const __m256i both = _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
    return _mm256_or_si256(_mm256_shuffle_epi8(both, shuffle), alpha);
}

}  // namespace

bool CpuHasSsse3() {
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}

bool CpuHasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

void ExpandThreeToFourScalar(const uint8_t* source, uint8_t* destination, size_t pixelCount) {
    for (size_t i = 0; i < pixelCount; ++i) {
        destination[0] = source[0];
        destination[1] = source[1];
        destination[2] = source[2];
        destination[3] = 255;
        source += 3;
        destination += 4;
    }
}

__attribute__((target("ssse3"))) void ExpandThreeToFourSsse3(const uint8_t* source, uint8_t* destination,
                                                             size_t pixelCount) {
    const __m128i shuffle = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    // Each 16-byte load uses 12 bytes: groups stop while the load still ends
    // inside the image, the rest goes to the scalar loop.
    const size_t sourceBytes = pixelCount * 3;
    const size_t groups = sourceBytes >= 4 ? (sourceBytes - 4) / 12 : 0;
    for (size_t g = 0; g < groups; ++g) {
        const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination), _mm_or_si128(_mm_shuffle_epi8(in, shuffle), alpha));
        source += 12;
        destination += 16;
    }
    ExpandThreeToFourScalar(source, destination, pixelCount - groups * 4);
}

__attribute__((target("avx2"))) void ExpandThreeToFourAvx2(const uint8_t* source, uint8_t* destination,
                                                           size_t pixelCount) {
    // Eight pixels a step: two 12-byte runs, one in each 128-bit lane, spread
    // by the same in-lane shuffle.
    const __m256i shuffle = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,  //
                                             0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    const bool streaming = pixelCount * 4 >= kStreamingBytes && reinterpret_cast<uintptr_t>(destination) % 4 == 0;
    if (streaming) {
        // Streaming stores need 32-byte aligned addresses.
        const size_t head = ((32 - reinterpret_cast<uintptr_t>(destination) % 32) % 32) / 4;
        ExpandThreeToFourScalar(source, destination, head);
        source += head * 3;
        destination += head * 4;
        pixelCount -= head;
    }
    // The second load of a step reads four bytes past its pixels: steps stop
    // while that load still ends inside the image, the rest goes to the
    // narrower path.
    const size_t sourceBytes = pixelCount * 3;
    const size_t steps = sourceBytes >= 4 ? (sourceBytes - 4) / 24 : 0;
    if (streaming) {
        for (size_t s = 0; s < steps; ++s) {
            _mm256_stream_si256(reinterpret_cast<__m256i*>(destination), ExpandEight(source, shuffle, alpha));
            source += 24;
            destination += 32;
        }
        _mm_sfence();
    } else {
        for (size_t s = 0; s < steps; ++s) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination), ExpandEight(source, shuffle, alpha));
            source += 24;
            destination += 32;
        }
    }
    ExpandThreeToFourSsse3(source, destination, pixelCount - steps * 8);
}

namespace {

void ReverseFourBytePixelsScalar(const uint8_t* source, uint8_t* destination, size_t pixelCount) {
    for (size_t i = 0; i < pixelCount; ++i) {
        std::memcpy(destination + (pixelCount - 1 - i) * 4, source + i * 4, 4);
    }
}

__attribute__((target("avx2"))) void ReverseFourBytePixelsAvx2(const uint8_t* source, uint8_t* destination,
                                                               size_t pixelCount) {
    const __m256i reverse = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
    const size_t steps = pixelCount / 8;
    for (size_t s = 0; s < steps; ++s) {
        const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + s * 32));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + (pixelCount - 8 * (s + 1)) * 4),
                            _mm256_permutevar8x32_epi32(in, reverse));
    }
    const size_t done = steps * 8;
    ReverseFourBytePixelsScalar(source + done * 4, destination, pixelCount - done);
}

}  // namespace

void ReverseFourBytePixels(const uint8_t* source, uint8_t* destination, size_t pixelCount) {
    if (CpuHasAvx2()) {
        ReverseFourBytePixelsAvx2(source, destination, pixelCount);
    } else {
        ReverseFourBytePixelsScalar(source, destination, pixelCount);
    }
}

void WriteFourByteRows(const uint8_t* source, size_t sourceStride, int32_t channels, int32_t width, int32_t height,
                       bool mirrored, uint8_t* rows, size_t rowPitch) {
    const size_t rowPixels = static_cast<size_t>(width);
    const size_t sourceRowBytes = rowPixels * static_cast<size_t>(channels);
    if (!mirrored) {
        if (channels == 4 && sourceStride == sourceRowBytes && rowPitch == rowPixels * 4) {
            std::memcpy(rows, source, sourceRowBytes * static_cast<size_t>(height));
            return;
        }
        if (channels == 3 && sourceStride == sourceRowBytes && rowPitch == rowPixels * 4) {
            ExpandThreeToFour(source, rows, rowPixels * static_cast<size_t>(height));
            return;
        }
    }
    // Mirrored rows go through a run of pixels small enough to stay in the
    // first-level cache: expanded there, then written out reversed.
    constexpr size_t kRun = 512;
    alignas(32) uint8_t run[kRun * 4];
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* in = source + sourceStride * static_cast<size_t>(y);
        uint8_t* out = rows + rowPitch * static_cast<size_t>(y);
        if (!mirrored) {
            if (channels == 4) {
                std::memcpy(out, in, sourceRowBytes);
            } else {
                ExpandThreeToFour(in, out, rowPixels);
            }
            continue;
        }
        for (size_t x = 0; x < rowPixels; x += kRun) {
            const size_t n = std::min(kRun, rowPixels - x);
            const uint8_t* pixels = in + x * static_cast<size_t>(channels);
            if (channels == 3) {
                ExpandThreeToFour(pixels, run, n);
                pixels = run;
            }
            ReverseFourBytePixels(pixels, out + (rowPixels - x - n) * 4, n);
        }
    }
}

void ExpandThreeToFour(const uint8_t* source, uint8_t* destination, size_t pixelCount) {
    if (CpuHasAvx2()) {
        ExpandThreeToFourAvx2(source, destination, pixelCount);
    } else if (CpuHasSsse3()) {
        ExpandThreeToFourSsse3(source, destination, pixelCount);
    } else {
        ExpandThreeToFourScalar(source, destination, pixelCount);
    }
}

}  // namespace KST
