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

// Writes an image of `width` × `height` 8-bit pixels of `channels` bytes (3 or
// 4; source rows `sourceStride` bytes apart) into four-byte pixels, rows
// `rowPitch` bytes apart: three-byte pixels expanded as above, four-byte ones
// copied; reversed left to right within each row when `mirrored`. Every
// destination pixel of the image is written.
void WriteFourByteRows(const uint8_t* source, size_t sourceStride, int32_t channels, int32_t width, int32_t height,
                       bool mirrored, uint8_t* rows, size_t rowPitch);

// Copies `pixelCount` four-byte pixels in reverse order: the first source
// pixel becomes the last destination pixel.
void ReverseFourBytePixels(const uint8_t* source, uint8_t* destination, size_t pixelCount);

// The paths on their own, for tests and benchmarks. The vector paths need the
// processor feature in their name.
void ExpandThreeToFourScalar(const uint8_t* source, uint8_t* destination, size_t pixelCount);
void ExpandThreeToFourSsse3(const uint8_t* source, uint8_t* destination, size_t pixelCount);
void ExpandThreeToFourAvx2(const uint8_t* source, uint8_t* destination, size_t pixelCount);

}  // namespace KST
