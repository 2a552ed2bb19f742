#pragma once

// Byte sizes of texture images in the layout CreateTexture expects: levels one
// after another, rows tightly packed, compressed formats in rows of 4x4 blocks.
// Every size is checked for overflow so that readers of texture files can
// compare it with the bytes they actually hold.

#include <cstddef>
#include <cstdint>

namespace KST::Render {

constexpr int32_t kMaxTextureSize = 16384;

bool IsCompressedFormat(int32_t formatFlags);
// Bytes per pixel (uncompressed) or per 4x4 block (compressed); 0 for unknown codes.
int32_t FormatUnitBytes(int32_t formatFlags);
// Number of levels of a full chain down to 1x1.
int32_t FullMipCount(int32_t width, int32_t height);
// Bytes of one level of a width x height image (the level's own size).
bool TextureLevelBytes(int32_t formatFlags, int32_t width, int32_t height, size_t* out_bytes);
// Bytes of mipCount levels starting at width x height. False for unknown
// formats, sizes outside 1..kMaxTextureSize or more levels than the chain has.
bool TextureDataBytes(int32_t formatFlags, int32_t width, int32_t height, int32_t mipCount, size_t* out_bytes);

}  // namespace KST::Render
