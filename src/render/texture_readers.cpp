/*
 * Turns DDS and TGA files into TextureImage records and then into device textures. Each Load
 * function reads the whole file into memory and passes the bytes to the matching decoder. The
 * decoder checks the header against the byte count and fills a TextureImage, which CreateFromImage
 * hands to the device. Decoders report a reason through Fail; the Load functions log it and return
 * null. DDS data is passed on as stored, while TGA pixels are converted to top-first RGBA.
 */
#include "render/texture_readers.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "render/render_log.h"
#include "render/texture_layout.h"

namespace KST::Render {
namespace {

constexpr size_t kDdsMagicBytes = 4;
constexpr size_t kDdsHeaderBytes = 124;
constexpr size_t kDdsDx10Bytes = 20;
constexpr uint32_t kDdsFourCCFlag = 4;
constexpr size_t kTgaHeaderBytes = 18;
// Texture files larger than this are refused rather than read into memory.
constexpr long kMaxTextureFileBytes = 512L * 1024 * 1024;

// Little-endian read: bytes 01 02 03 04 give 0x04030201. The caller must have checked that four
// bytes remain.
uint32_t ReadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Packs the four characters in the same byte order as ReadU32, so a tag read from the file
// compares equal to FourCC of the same text.
constexpr uint32_t FourCC(const char (&code)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(code[0])) |
           static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(code[3])) << 24;
}

// Maps the DX10 header's format code to a block format; any code not listed falls back to
// Texture_RGBA.
int32_t FormatOfDxgi(uint32_t dxgiFormat) {
    switch (dxgiFormat) {
        case 71:
        case 72:
            return Texture_BC1;
        case 74:
        case 75:
            return Texture_BC2;
        case 77:
        case 78:
            return Texture_BC3;
        case 95:
            return Texture_BC6U;
        case 96:
            return Texture_BC6S;
        case 98:
        case 99:
            return Texture_BC7;
        default:
            return Texture_RGBA;
    }
}

bool Fail(std::string* out_error, const char* reason) {
    if (out_error) *out_error = reason;
    return false;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* out_bytes) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) return false;
    if (std::fseek(file.get(), 0, SEEK_END) != 0) return false;
    const long size = std::ftell(file.get());
    // A negative ftell signals an error; files over kMaxTextureFileBytes are refused before any
    // allocation.
    if (size < 0 || size > kMaxTextureFileBytes || std::fseek(file.get(), 0, SEEK_SET) != 0) return false;
    out_bytes->resize(static_cast<size_t>(size));
    return std::fread(out_bytes->data(), 1, out_bytes->size(), file.get()) == out_bytes->size();
}

Ptr<Texture> CreateFromImage(RenderDevice* device, const TextureImage& image) {
    Ptr<Texture> texture =
        device->CreateTexture(image.formatFlags, image.width, image.height, image.data.data(), image.mipCount);
    if (texture) texture->SetSampleMode(image.sampleMode);
    return texture;
}

}  // namespace

bool DecodeDDS(const uint8_t* bytes, size_t size, int32_t flags, TextureImage* out_image, std::string* out_error) {
    // 128 bytes are needed before any header field is read: the 4-byte magic plus the 124-byte
    // header.
    if (size < kDdsMagicBytes + kDdsHeaderBytes || std::memcmp(bytes, "DDS ", 4) != 0) {
        return Fail(out_error, "not a DDS file (no \"DDS \" magic or short header)");
    }
    const uint8_t* header = bytes + kDdsMagicBytes;
    const uint32_t height = ReadU32(header + 8);
    const uint32_t width = ReadU32(header + 12);
    const uint32_t mipCount = ReadU32(header + 24);
    const uint32_t pixelFlags = ReadU32(header + 76);
    const uint32_t fourCC = ReadU32(header + 80);
    size_t offset = kDdsMagicBytes + kDdsHeaderBytes;

    // Without the FourCC flag the image is taken as 32-bit RGBA.
    int32_t format = Texture_RGBA;
    if (pixelFlags & kDdsFourCCFlag) {
        if (fourCC == FourCC("DXT1")) {
            format = Texture_BC1;
        } else if (fourCC == FourCC("DXT2") || fourCC == FourCC("DXT3")) {
            format = Texture_BC2;
        } else if (fourCC == FourCC("DXT4") || fourCC == FourCC("DXT5")) {
            format = Texture_BC3;
        } else if (fourCC == FourCC("DX10")) {
            // The extended header is 20 bytes, and its first word is the format code.
            if (size < offset + kDdsDx10Bytes) return Fail(out_error, "DDS file ends inside its DX10 header");
            format = FormatOfDxgi(ReadU32(bytes + offset));
            offset += kDdsDx10Bytes;
        } else {
            return Fail(out_error, "DDS file has an unsupported FourCC");
        }
    }
    if (flags & TextureLoad_SRGB) format |= Texture_SRGB;

    // Checked on the unsigned values before the casts below, so a huge stored size cannot turn
    // negative.
    if (width < 1 || height < 1 || width > kMaxTextureSize || height > kMaxTextureSize) {
        return Fail(out_error, "DDS image size out of range");
    }
    const auto w = static_cast<int32_t>(width);
    const auto h = static_cast<int32_t>(height);
    // A stored count of 0 means one level. Counts above 32 become 33, which TextureDataBytes
    // always refuses because a 16384 side has only 15 levels.
    const int32_t levels = mipCount == 0 ? 1 : (mipCount > 32 ? 33 : static_cast<int32_t>(mipCount));
    size_t needed = 0;
    if (!TextureDataBytes(format, w, h, levels, &needed)) {
        return Fail(out_error, "DDS mip count exceeds the image's mip chain");
    }
    // offset is at most size here, so the subtraction cannot wrap; any bytes beyond needed are
    // copied along.
    if (size - offset < needed) return Fail(out_error, "DDS file is shorter than its header announces");

    out_image->formatFlags = format;
    out_image->width = w;
    out_image->height = h;
    out_image->mipCount = levels;
    out_image->sampleMode = Sample_Linear;
    out_image->data.assign(bytes + offset, bytes + size);
    return true;
}

bool DecodeTGA(const uint8_t* bytes, size_t size, int32_t flags, uint8_t alpha, const std::string& fileName,
               TextureImage* out_image, std::string* out_error) {
    if (size < kTgaHeaderBytes) return Fail(out_error, "TGA file is shorter than its header");
    const uint8_t idLength = bytes[0];
    const uint8_t colorMapType = bytes[1];
    const uint8_t imageType = bytes[2];
    const uint16_t colorMapLength = ReadU16(bytes + 5);
    const uint8_t colorMapEntryBits = bytes[7];
    const int32_t width = ReadU16(bytes + 12);
    const int32_t height = ReadU16(bytes + 14);
    const uint8_t bitsPerPixel = bytes[16];
    const uint8_t descriptor = bytes[17];

    // Type 2 is uncompressed true colour; colour-mapped, grey and run-length images are refused.
    if (imageType != 2 || (bitsPerPixel != 24 && bitsPerPixel != 32)) {
        return Fail(out_error, "TGA file is not uncompressed 24- or 32-bit true colour");
    }
    if (width < 1 || height < 1) return Fail(out_error, "TGA image has no pixels");
    size_t offset = kTgaHeaderBytes + idLength;
    // A colour map, if present, is skipped: its entry count times the entry bits rounded up to
    // whole bytes.
    if (colorMapType != 0) offset += static_cast<size_t>(colorMapLength) * ((colorMapEntryBits + 7u) / 8u);
    const size_t pixelBytes = bitsPerPixel / 8u;
    const size_t rowBytes = static_cast<size_t>(width) * pixelBytes;
    // offset is compared first so that size - offset cannot wrap when the ID field and colour map
    // run past the end.
    if (offset > size || size - offset < rowBytes * static_cast<size_t>(height)) {
        return Fail(out_error, "TGA file is shorter than its header announces");
    }

    // Descriptor bit 0x20 set means rows are stored top first. Otherwise rows are flipped, so with
    // height 4, output row 0 reads file row 3.
    const bool topFirst = (descriptor & 0x20) != 0;
    // Premultiplying needs an alpha channel, so 24-bit files are never premultiplied.
    const bool premultiply = (flags & TextureLoad_Premultiply) != 0 && bitsPerPixel == 32;
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * static_cast<size_t>(height) * 4u);
    for (int32_t y = 0; y < height; ++y) {
        const int32_t fileRow = topFirst ? y : height - 1 - y;
        const uint8_t* src = bytes + offset + static_cast<size_t>(fileRow) * rowBytes;
        uint8_t* dst = rgba.data() + static_cast<size_t>(y) * static_cast<size_t>(width) * 4u;
        for (int32_t x = 0; x < width; ++x, src += pixelBytes, dst += 4) {
            uint8_t a = alpha;
            // A stored alpha of 255 is replaced by the caller's alpha, and any other stored value
            // is kept; 24-bit pixels always get the caller's alpha.
            if (bitsPerPixel == 32 && src[3] != 255) a = src[3];
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
            dst[3] = a;
            if (premultiply) {
                // Integer scaling rounds down: a channel of 200 with alpha 128 becomes 200 * 128 /
                // 255 = 100.
                for (int c = 0; c < 3; ++c) dst[c] = static_cast<uint8_t>(dst[c] * a / 255);
            }
        }
    }

    int32_t sampleMode = (flags & TextureLoad_Anisotropic) ? Sample_Anisotropic : Sample_Linear;
    // Any name containing "_c." (such as wood_c.tga) gets clamped addressing on top of the filter
    // mode.
    if (fileName.find("_c.") != std::string::npos) sampleMode |= Sample_Clamp;
    // Only level 0 is stored; the mip-generation bit plus GenerateMips in LoadTextureTGA supply
    // the other levels.
    out_image->formatFlags = Texture_RGBA | Texture_GenMipmaps | ((flags & TextureLoad_SRGB) ? Texture_SRGB : 0);
    out_image->width = width;
    out_image->height = height;
    out_image->mipCount = 1;
    out_image->sampleMode = sampleMode;
    out_image->data = std::move(rgba);
    return true;
}

Ptr<Texture> LoadTextureDDS(RenderDevice* device, const std::string& path, int32_t flags) {
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, &bytes)) {
        LogRenderError("[TextureLoader] Cannot read texture file %s", path.c_str());
        return nullptr;
    }
    TextureImage image;
    std::string error;
    if (!DecodeDDS(bytes.data(), bytes.size(), flags, &image, &error)) {
        LogRenderError("[TextureLoader] %s: %s", path.c_str(), error.c_str());
        return nullptr;
    }
    return CreateFromImage(device, image);
}

Ptr<Texture> LoadTextureTGA(RenderDevice* device, const std::string& path, int32_t flags, uint8_t alpha) {
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, &bytes)) {
        LogRenderError("[TextureLoader] Cannot read texture file %s", path.c_str());
        return nullptr;
    }
    TextureImage image;
    std::string error;
    const size_t separator = path.find_last_of("/\\");
    // Only the name after the last slash or backslash is passed on, so "_c." in a folder name does
    // not switch on clamping.
    const std::string fileName = separator == std::string::npos ? path : path.substr(separator + 1);
    if (!DecodeTGA(bytes.data(), bytes.size(), flags, alpha, fileName, &image, &error)) {
        LogRenderError("[TextureLoader] %s: %s", path.c_str(), error.c_str());
        return nullptr;
    }
    Ptr<Texture> texture = CreateFromImage(device, image);
    if (texture) texture->GenerateMips();
    return texture;
}

}  // namespace KST::Render
