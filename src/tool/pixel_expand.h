#pragma once

#include <cstddef>
#include <cstdint>

namespace KST {

// True when the processor has SSSE3 (asked once per process).
bool CpuHasSsse3();

// Copies `pixelCount` three-byte pixels into four-byte pixels, order unchanged.
// The scalar path leaves each fourth byte as it is; the vector path, taken when
// the count is a multiple of 4 and the processor has SSSE3, sets it to 255. The
// destination is prepared with 255 alpha, so both give the same picture. Never
// reads past the last source pixel.
void ExpandThreeToFour(const uint8_t* source, uint8_t* destination, size_t pixelCount);

// The two paths on their own, for tests and benchmarks.
void ExpandThreeToFourScalar(const uint8_t* source, uint8_t* destination, size_t pixelCount);
void ExpandThreeToFourSsse3(const uint8_t* source, uint8_t* destination, size_t pixelCount);

}  // namespace KST
