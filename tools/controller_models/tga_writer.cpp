/*
 * Writes the controller texture as a 64×64 uncompressed 24-bit TGA: an 18-byte header, then pixels
 * row by row from the top in blue, green, red order. TexelAt picks each colour by the texture band
 * of the row.
 */
#include "tga_writer.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace KST::ControllerModels {
namespace {

struct Rgb {
    uint8_t r, g, b;
};

Rgb TexelAt(int x, int y) {
    // v is taken at the texel centre: row 31 gives 0.492 (grip) and row 32 gives 0.508 (ring). The
    // bands fall on rows 0–31, 32–47, 48–55 and 56–63.
    const float v = (static_cast<float>(y) + 0.5f) / kTextureSize;
    if (v < 0.5f) {
        // Grip: dark rubber with a ridge every eighth of the band.
        const bool ridge = (y % 8) < 2;
        return ridge ? Rgb{70, 72, 78} : Rgb{42, 44, 50};
    }
    if (v < 0.75f) return {205, 208, 214};                         // ring
    if (v < 0.875f) return {58, 60, 66};                           // head
    // The button band alternates shades every eight columns.
    return (x / 8) % 2 ? Rgb{150, 152, 160} : Rgb{120, 122, 130};  // buttons
}

}  // namespace

bool WriteControllerTexture(const std::string& path) {
    std::vector<uint8_t> bytes(18, 0);
    bytes[2] = 2;  // uncompressed true colour
    // Width and height are little-endian 16-bit fields; 64 fits in the low byte, and the zeroed
    // high bytes complete them.
    bytes[12] = kTextureSize;
    bytes[14] = kTextureSize;
    bytes[16] = 24;
    bytes[17] = 0x20;  // first row at the top
    for (int y = 0; y < kTextureSize; ++y)
        for (int x = 0; x < kTextureSize; ++x) {
            const Rgb c = TexelAt(x, y);
            // TGA stores each pixel as blue, green, red.
            bytes.insert(bytes.end(), {c.b, c.g, c.r});
        }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // The file is closed even after a short write, and a failing fclose also counts as failure,
    // since buffered bytes may only be written then.
    return std::fclose(file) == 0 && written;
}

}  // namespace KST::ControllerModels
