#pragma once

// Readers of the two texture file formats model files refer to: DDS (block
// compressed or 32-bit images with their mip levels) and uncompressed
// true-colour TGA. Decoding is separate from texture creation so that the
// file checks can be exercised without a device.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "render/render_device.h"

namespace KST::Render {

// Flags of the texture readers.
enum TextureLoadFlags : int32_t {
    TextureLoad_SRGB = 1,
    TextureLoad_Anisotropic = 2,
    TextureLoad_Premultiply = 4,  // TGA: colour multiplied by alpha
};

// An image in the layout CreateTexture takes.
struct TextureImage {
    int32_t formatFlags = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t mipCount = 1;
    int32_t sampleMode = Sample_Linear;
    std::vector<uint8_t> data;
};

// False with a reason in out_error when the bytes are not a readable DDS file:
// wrong magic, unknown FourCC, sizes out of range, or fewer pixel bytes than
// the header announces.
bool DecodeDDS(const uint8_t* bytes, size_t size, int32_t flags, TextureImage* out_image, std::string* out_error);

// False with a reason in out_error unless the bytes are an uncompressed
// true-colour TGA (type 2, 24 or 32 bits) holding all the pixels its header
// announces. The result is RGBA with its first row at the top. fileName
// decides clamped addressing ("_c." in the name).
bool DecodeTGA(const uint8_t* bytes, size_t size, int32_t flags, uint8_t alpha, const std::string& fileName,
               TextureImage* out_image, std::string* out_error);

// Read the whole file, decode and create the texture; null (with the reason
// logged) when the file cannot be read or decoded or the device refuses it.
Ptr<Texture> LoadTextureDDS(RenderDevice* device, const std::string& path, int32_t flags);
Ptr<Texture> LoadTextureTGA(RenderDevice* device, const std::string& path, int32_t flags, uint8_t alpha);

}  // namespace KST::Render
