#pragma once

#include <cstddef>
#include <cstdint>

namespace KST {

// True when the processor has SSSE3 / AVX2 (asked once per process).
bool CpuHasSsse3();
bool CpuHasAvx2();

// Copies `pixelCount` three-byte pixels into four-byte pixels, order unchanged,
// each fourth byte set to 255. Takes the widest path the processor has. Every
// path writes every destination byte, so the destination may be fresh memory
// (a just-mapped upload buffer), and none reads past the last source pixel.
void ExpandThreeToFour(const uint8_t* source, uint8_t* destination, size_t pixelCount);

// The paths on their own, for tests and benchmarks. The vector paths need the
// processor feature in their name.
void ExpandThreeToFourScalar(const uint8_t* source, uint8_t* destination, size_t pixelCount);
void ExpandThreeToFourSsse3(const uint8_t* source, uint8_t* destination, size_t pixelCount);
void ExpandThreeToFourAvx2(const uint8_t* source, uint8_t* destination, size_t pixelCount);

}  // namespace KST
