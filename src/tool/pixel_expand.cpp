#include "tool/pixel_expand.h"

#include <cpuid.h>
#include <tmmintrin.h>

#include <cstring>

namespace KST {

bool CpuHasSsse3() {
    static const bool hasSsse3 = [] {
        unsigned int eax = 0;
        unsigned int ebx = 0;
        unsigned int ecx = 0;
        unsigned int edx = 0;
        if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) {
            return false;
        }
        return (ecx & (1u << 9)) != 0;
    }();
    return hasSsse3;
}

void ExpandThreeToFourScalar(const uint8_t* source, uint8_t* destination, size_t pixelCount) {
    for (size_t i = 0; i < pixelCount; ++i) {
        destination[0] = source[0];
        destination[1] = source[1];
        destination[2] = source[2];
        source += 3;
        destination += 4;
    }
}

__attribute__((target("ssse3"))) void ExpandThreeToFourSsse3(const uint8_t* source, uint8_t* destination,
                                                               size_t pixelCount) {
    const __m128i shuffle = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    const size_t groups = pixelCount / 4;
    // The last group's 16-byte load would run 4 bytes past the image: it is read
    // from a 12-byte copy instead.
    const size_t directGroups = groups > 0 ? groups - 1 : 0;
    for (size_t g = 0; g < directGroups; ++g) {
        const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination), _mm_or_si128(_mm_shuffle_epi8(in, shuffle), alpha));
        source += 12;
        destination += 16;
    }
    if (groups > 0) {
        alignas(16) uint8_t last[16] = {};
        std::memcpy(last, source, 12);
        const __m128i in = _mm_load_si128(reinterpret_cast<const __m128i*>(last));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination), _mm_or_si128(_mm_shuffle_epi8(in, shuffle), alpha));
        source += 12;
        destination += 16;
    }
    ExpandThreeToFourScalar(source, destination, pixelCount % 4);
}

void ExpandThreeToFour(const uint8_t* source, uint8_t* destination, size_t pixelCount) {
    if (pixelCount % 4 == 0 && CpuHasSsse3()) {
        ExpandThreeToFourSsse3(source, destination, pixelCount);
    } else {
        ExpandThreeToFourScalar(source, destination, pixelCount);
    }
}

}  // namespace KST
