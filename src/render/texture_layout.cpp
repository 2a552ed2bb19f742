/*
 * Computes the byte sizes of texture data from a format code and an image size. Format codes map
 * to bytes per pixel or per 4x4 block, and mip levels shrink by halving. TextureDataBytes sums the
 * levels after checking the size and the mip count against the full chain.
 */
#include "render/texture_layout.h"

#include <algorithm>

#include "render/render_types.h"

namespace KST::Render {

bool IsCompressedFormat(int32_t formatFlags) {
    // Masking drops option bits such as Texture_SRGB, so a flagged format still matches.
    switch (formatFlags & Texture_FormatMask) {
        case Texture_BC1:
        case Texture_BC2:
        case Texture_BC3:
        case Texture_BC6S:
        case Texture_BC6U:
        case Texture_BC7:
            return true;
        default:
            return false;
    }
}

int32_t FormatUnitBytes(int32_t formatFlags) {
    switch (formatFlags & Texture_FormatMask) {
        case Texture_RGBA:
        case Texture_BGRA:
        case Texture_BGRX:
        case Texture_Depth:
            return 4;
        case Texture_BC1:
            return 8;
        case Texture_BC2:
        case Texture_BC3:
        case Texture_BC6S:
        case Texture_BC6U:
        case Texture_BC7:
            return 16;
        default:
            return 0;
    }
}

int32_t FullMipCount(int32_t width, int32_t height) {
    int32_t levels = 1;
    // Counts halvings of the larger side: 300 goes 150, 75, 37, 18, 9, 4, 2, 1, giving 9 levels.
    for (int32_t size = std::max(width, height); size > 1; size /= 2) ++levels;
    return levels;
}

bool TextureLevelBytes(int32_t formatFlags, int32_t width, int32_t height, size_t* out_bytes) {
    const int32_t unit = FormatUnitBytes(formatFlags);
    if (unit == 0 || width < 1 || height < 1 || width > kMaxTextureSize || height > kMaxTextureSize) return false;
    size_t columns = static_cast<size_t>(width);
    size_t rows = static_cast<size_t>(height);
    if (IsCompressedFormat(formatFlags)) {
        // Partial blocks round up: a 10x6 BC1 image is 3x2 blocks of 8 bytes, which is 48 bytes.
        columns = (columns + 3) / 4;
        rows = (rows + 3) / 4;
    }
    // At most 16384^2 * 16 bytes: fits size_t on every 64-bit target.
    *out_bytes = columns * rows * static_cast<size_t>(unit);
    return true;
}

bool TextureDataBytes(int32_t formatFlags, int32_t width, int32_t height, int32_t mipCount, size_t* out_bytes) {
    if (mipCount < 1 || width < 1 || height < 1 || width > kMaxTextureSize || height > kMaxTextureSize ||
        mipCount > FullMipCount(width, height)) {
        return false;
    }
    size_t total = 0;
    for (int32_t level = 0; level < mipCount; ++level) {
        size_t bytes = 0;
        // Each level halves with rounding down but stops at 1: 8x2 RGBA over 4 levels is 64 + 16 +
        // 8 + 4 = 92 bytes.
        if (!TextureLevelBytes(formatFlags, std::max(1, width >> level), std::max(1, height >> level), &bytes)) {
            return false;
        }
        total += bytes;
    }
    *out_bytes = total;
    return true;
}

}  // namespace KST::Render
