/*
 * Tests the DDS and TGA decoders on byte buffers built in memory by MakeDds and MakeTga. It then
 * tests the file loaders, which read such files from a temporary folder and pass the decoded image
 * to a FakeRenderDevice. DDS cases cover format mapping from FourCC codes and DX10 format numbers,
 * the sRGB flag, mip counts and the rejection of short or oversized files. TGA cases cover row
 * order, alpha replacement and premultiplication, format and sample mode, skipped header fields
 * and rejected variants. Every rejection must also leave a non-empty error message.
 */
#include "render/texture_readers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "fake_render_device.h"
#include "temp_folder.h"
#include "texture_file_builders.h"

namespace KST::Render::Testing {
namespace {

TEST(DecodeDDS, FourCCAndDx10FormatsMapToTextureFormats) {
    struct Case {
        const char* fourCC;
        uint32_t dxgi;
        int32_t format;
    };
    // Each case gives a FourCC, or DX10 with a DXGI format number, and the texture format the
    // decoder must report. A null FourCC builds an uncompressed 32-bit header.
    const Case cases[] = {
        {nullptr, 0, Texture_RGBA}, {"DXT1", 0, Texture_BC1},   {"DXT2", 0, Texture_BC2},  {"DXT3", 0, Texture_BC2},
        {"DXT4", 0, Texture_BC3},   {"DXT5", 0, Texture_BC3},   {"DX10", 71, Texture_BC1}, {"DX10", 72, Texture_BC1},
        {"DX10", 74, Texture_BC2},  {"DX10", 75, Texture_BC2},  {"DX10", 77, Texture_BC3}, {"DX10", 78, Texture_BC3},
        {"DX10", 95, Texture_BC6U}, {"DX10", 96, Texture_BC6S}, {"DX10", 98, Texture_BC7}, {"DX10", 99, Texture_BC7},
        {"DX10", 28, Texture_RGBA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fourCC ? c.fourCC : "none") + " " + std::to_string(c.dxgi));
        // 8 x 8 with a full chain of 4 levels; 64 * 16 bytes covers every format.
        const auto bytes = MakeDds(8, 8, 4, c.fourCC, 2048, c.dxgi);
        TextureImage image;
        std::string error;
        ASSERT_TRUE(DecodeDDS(bytes.data(), bytes.size(), 0, &image, &error)) << error;
        EXPECT_EQ(image.formatFlags, c.format);
        EXPECT_EQ(image.width, 8);
        EXPECT_EQ(image.height, 8);
        EXPECT_EQ(image.mipCount, 4);
        // The whole rest of the file is kept even where the format needs less. A BC1 chain from 8
        // x 8 down to 1 x 1 uses only 32 + 8 + 8 + 8 = 56 bytes.
        EXPECT_EQ(image.data.size(), 2048u);
        // MakeDds fills pixel data with 0, 1, 2, and so on. For DX10 files this also shows that
        // the extra 20-byte header was skipped.
        EXPECT_EQ(image.data[1], 1);  // pixel data starts right after the headers

        // The same image object is reused; the flag adds Texture_SRGB to every format, the
        // uncompressed one included.
        ASSERT_TRUE(DecodeDDS(bytes.data(), bytes.size(), TextureLoad_SRGB, &image, &error));
        EXPECT_EQ(image.formatFlags, c.format | Texture_SRGB);
    }
}

TEST(DecodeDDS, MipCountZeroMeansOneLevel) {
    // Eight bytes are one BC1 block, exactly one 4 x 4 level.
    const auto bytes = MakeDds(4, 4, 0, "DXT1", 8);
    TextureImage image;
    std::string error;
    ASSERT_TRUE(DecodeDDS(bytes.data(), bytes.size(), 0, &image, &error)) << error;
    EXPECT_EQ(image.mipCount, 1);
}

TEST(DecodeDDS, RejectsFilesItCannotReadSafely) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    auto wrongMagic = MakeDds(4, 4, 1, "DXT1", 8);
    wrongMagic[3] = 'X';
    auto truncatedHeader = MakeDds(4, 4, 1, "DXT1", 0);
    truncatedHeader.resize(100);
    auto truncatedDx10 = MakeDds(4, 4, 1, "DX10", 0, 71);
    truncatedDx10.resize(130);
    // The magic plus header take 128 bytes, so 100 is short, and DX10 needs 148, so 130 is short.
    // One 4 x 4 BC1 level needs 8 bytes. The 8 x 8 BC3 chain needs 64 + 16 + 16 + 16 = 112 bytes.
    // 16 x 16 RGBA needs 1024 bytes. A 4 x 4 chain has only 3 levels, so 7 fails even with 4096
    // bytes present.
    const Case cases[] = {
        {"wrong magic", wrongMagic},
        {"header cut short", truncatedHeader},
        {"DX10 header cut short", truncatedDx10},
        {"unknown FourCC", MakeDds(4, 4, 1, "ATI2", 16)},
        {"one byte of pixel data missing", MakeDds(4, 4, 1, "DXT1", 7)},
        {"mip levels missing", MakeDds(8, 8, 4, "DXT5", 64)},
        {"uncompressed data short", MakeDds(16, 16, 1, nullptr, 16 * 16 * 4 - 1)},
        {"zero width", MakeDds(0, 4, 1, "DXT1", 8)},
        {"width beyond any texture", MakeDds(0x80000000u, 0x80000000u, 1, "DXT1", 8)},
        {"more levels than the chain", MakeDds(4, 4, 7, "DXT1", 4096)},
        {"mip count overflow", MakeDds(4, 4, 0xFFFFFFFFu, "DXT1", 4096)},
        {"empty", {}},
    };
    // A fresh image and error per case, so one case's message cannot satisfy the next.
    for (const Case& c : cases) {
        TextureImage image;
        std::string error;
        EXPECT_FALSE(DecodeDDS(c.bytes.data(), c.bytes.size(), 0, &image, &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
}

// 2 x 2 pixels in file order: the first file row is blue, the second red.
std::vector<uint8_t> TwoRows(uint8_t bits, uint8_t alpha) {
    // 24-bit output is 12 bytes and 32-bit output is 16 bytes. The first file row has blue 200 and
    // the second red 200.
    std::vector<uint8_t> pixels;
    for (int row = 0; row < 2; ++row)
        for (int x = 0; x < 2; ++x) {
            const uint8_t bgr[3] = {static_cast<uint8_t>(row == 0 ? 200 : 0), 0,
                                    static_cast<uint8_t>(row == 0 ? 0 : 200)};
            pixels.insert(pixels.end(), bgr, bgr + 3);
            if (bits == 32) pixels.push_back(alpha);
        }
    return pixels;
}

TEST(DecodeTGA, DescriptorBitDecidesWhichFileRowIsTheTop) {
    for (bool topFirst : {true, false}) {
        const auto bytes = MakeTga(2, 2, 24, topFirst, TwoRows(24, 0));
        TextureImage image;
        std::string error;
        ASSERT_TRUE(DecodeTGA(bytes.data(), bytes.size(), 0, 255, "a.tga", &image, &error)) << error;
        ASSERT_EQ(image.data.size(), 16u);
        // Output rows go top to bottom in R, G, B, A order.
        const uint8_t topBlue = topFirst ? 200 : 0;
        EXPECT_EQ(image.data[0], 200 - topBlue) << "top row red channel, topFirst=" << topFirst;
        EXPECT_EQ(image.data[2], topBlue) << "top row blue channel, topFirst=" << topFirst;
        EXPECT_EQ(image.data[8 + 2], 200 - topBlue) << "bottom row blue channel, topFirst=" << topFirst;
    }
}

// data[8] and data[11] are the red and alpha of the bottom output row's first pixel. With topFirst
// that pixel is the red second file row.
TEST(DecodeTGA, AlphaRulesAndPremultiply) {
    struct Case {
        uint8_t bits;
        uint8_t fileAlpha;
        uint8_t alphaArgument;
        int32_t flags;
        uint8_t expectedRed;  // the red source value is 200 (second file row)
        uint8_t expectedAlpha;
    };
    const Case cases[] = {
        {24, 0, 77, 0, 200, 77},                            // 24-bit pixels get the alpha argument
        {24, 0, 77, TextureLoad_Premultiply, 200, 77},      // premultiplying applies to 32-bit pixels only
        {32, 128, 77, 0, 200, 128},                         // 32-bit alpha kept
        {32, 255, 77, 0, 200, 77},                          // except 255, replaced by the argument
        {32, 128, 255, TextureLoad_Premultiply, 100, 128},  // 200 * 128 / 255 = 100.39, truncated
        {32, 255, 51, TextureLoad_Premultiply, 40, 51},     // premultiplied by the replaced alpha
    };
    for (const Case& c : cases) {
        const auto bytes = MakeTga(2, 2, c.bits, true, TwoRows(c.bits, c.fileAlpha));
        TextureImage image;
        std::string error;
        ASSERT_TRUE(DecodeTGA(bytes.data(), bytes.size(), c.flags, c.alphaArgument, "a.tga", &image, &error));
        EXPECT_EQ(image.data[8], c.expectedRed) << int(c.bits) << "-bit, alpha " << int(c.fileAlpha);
        EXPECT_EQ(image.data[11], c.expectedAlpha) << int(c.bits) << "-bit, alpha " << int(c.fileAlpha);
    }
}

TEST(DecodeTGA, FormatAndSampleModeFollowFlagsAndName) {
    struct Case {
        const char* name;
        int32_t flags;
        int32_t format;
        int32_t sampleMode;
    };
    // Format is always RGBA with generated mips, plus SRGB when that flag is set. grip_c.tga gets
    // Sample_Clamp where grip.tga gets Sample_Linear, and the anisotropic flag replaces linear but
    // is added to clamp.
    const Case cases[] = {
        {"grip.tga", 0, Texture_RGBA | Texture_GenMipmaps, Sample_Linear},
        {"grip.tga", TextureLoad_SRGB, Texture_RGBA | Texture_GenMipmaps | Texture_SRGB, Sample_Linear},
        {"grip.tga", TextureLoad_Anisotropic, Texture_RGBA | Texture_GenMipmaps, Sample_Anisotropic},
        {"grip_c.tga", 0, Texture_RGBA | Texture_GenMipmaps, Sample_Clamp},
        {"grip_c.tga", TextureLoad_Anisotropic, Texture_RGBA | Texture_GenMipmaps, Sample_Clamp | Sample_Anisotropic},
    };
    const auto bytes = MakeTga(2, 2, 24, true, TwoRows(24, 0));
    for (const Case& c : cases) {
        TextureImage image;
        std::string error;
        ASSERT_TRUE(DecodeTGA(bytes.data(), bytes.size(), c.flags, 255, c.name, &image, &error));
        EXPECT_EQ(image.formatFlags, c.format) << c.name << " flags " << c.flags;
        EXPECT_EQ(image.sampleMode, c.sampleMode) << c.name << " flags " << c.flags;
    }
}

TEST(DecodeTGA, SkipsTheIdFieldAndColourMap) {
    // Header byte 0 holds the id length, 5, and the decoder must skip those bytes. The file pixel
    // B 1, G 2, R 3 comes out as R, G, B plus the alpha argument.
    auto bytes = MakeTga(1, 1, 24, true, {1, 2, 3}, 2, "hello");
    TextureImage image;
    std::string error;
    ASSERT_TRUE(DecodeTGA(bytes.data(), bytes.size(), 0, 255, "a.tga", &image, &error)) << error;
    EXPECT_EQ(image.data, (std::vector<uint8_t>{3, 2, 1, 255}));

    // A colour map of two 24-bit entries before the pixel.
    bytes = MakeTga(1, 1, 24, true, {9, 9, 9, 9, 9, 9, 1, 2, 3});
    // Byte 1 marks a colour map, bytes 5 and 6 give 2 entries, and byte 7 gives 24 bits each. That
    // is 6 bytes to skip; image type stays 2, so the map is never used.
    bytes[1] = 1;
    bytes[5] = 2;
    bytes[7] = 24;
    ASSERT_TRUE(DecodeTGA(bytes.data(), bytes.size(), 0, 255, "a.tga", &image, &error)) << error;
    EXPECT_EQ(image.data, (std::vector<uint8_t>{3, 2, 1, 255}));
}

TEST(DecodeTGA, RejectsFilesItCannotRead) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // 65535 entries of 32 bits would be 262140 bytes, against a file of 18 + 3 = 21 bytes.
    auto hugeColourMap = MakeTga(1, 1, 24, true, {1, 2, 3});
    hugeColourMap[1] = 1;
    hugeColourMap[5] = 0xFF;
    hugeColourMap[6] = 0xFF;
    hugeColourMap[7] = 32;
    // Type 10 and type 1 are refused, as are 16-bit pixels. 2 x 2 x 32 bits needs 16 bytes but has
    // 15, and the header needs 18 bytes. 65535 x 65535 x 4 bytes does not fit in 32 bits.
    const Case cases[] = {
        {"run-length compressed", MakeTga(1, 1, 24, true, {1, 2, 3}, 10)},
        {"colour mapped", MakeTga(1, 1, 8, true, {1}, 1)},
        {"16-bit", MakeTga(1, 1, 16, true, {1, 2}, 2)},
        {"pixels cut short", MakeTga(2, 2, 32, true, std::vector<uint8_t>(15, 0))},
        {"zero width", MakeTga(0, 2, 24, true, {})},
        {"header cut short", std::vector<uint8_t>(17, 0)},
        {"colour map beyond the file", hugeColourMap},
        {"largest size, no pixels", MakeTga(0xFFFF, 0xFFFF, 32, true, {})},
    };
    for (const Case& c : cases) {
        TextureImage image;
        std::string error;
        EXPECT_FALSE(DecodeTGA(c.bytes.data(), c.bytes.size(), 0, 255, "a.tga", &image, &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
}

// temp_ is declared before directory, so the folder exists when directory reads its path. Write
// returns the full path of the written file.
class TextureFileTest : public ::testing::Test {
  protected:
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        const auto path = directory / name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return path.string();
    }
    KST::testing::TempFolder temp_{"ct_render_textures"};
    std::filesystem::path directory = temp_.Path();
    FakeRenderDevice device;
};

// The _c name gives clamping, to which the anisotropic flag is added. mipGenerations of 1 shows
// the loader asked for mips once. 16 bytes is 2 x 2 RGBA.
TEST_F(TextureFileTest, LoadersCreateTexturesFromFiles) {
    auto tga = LoadTextureTGA(&device, Write("lcon_c.tga", MakeTga(2, 2, 24, true, TwoRows(24, 0))),
                              TextureLoad_Anisotropic, 255);
    ASSERT_TRUE(tga);
    auto* fakeTga = static_cast<FakeTexture*>(tga.Get());
    EXPECT_EQ(fakeTga->format, Texture_RGBA | Texture_GenMipmaps);
    EXPECT_EQ(fakeTga->sampleMode, Sample_Clamp | Sample_Anisotropic);
    EXPECT_EQ(fakeTga->mipGenerations, 1);
    EXPECT_EQ(fakeTga->data.size(), 16u);

    // 8 x 4 BC3 needs 2 blocks of 16 bytes for level 0 and 1 block for the 4 x 2 level, exactly
    // the 48 bytes given.
    auto dds = LoadTextureDDS(&device, Write("grip.dds", MakeDds(8, 4, 2, "DXT5", 48)), TextureLoad_SRGB);
    ASSERT_TRUE(dds);
    EXPECT_EQ(static_cast<FakeTexture*>(dds.Get())->format, Texture_BC3 | Texture_SRGB);
    EXPECT_EQ(static_cast<FakeTexture*>(dds.Get())->mips, 2);

    EXPECT_FALSE(LoadTextureDDS(&device, (directory / "missing.dds").string(), 0));
    // 4 x 4 at 24 bits needs 48 bytes of pixels, but only 3 are present.
    EXPECT_FALSE(LoadTextureTGA(&device, Write("short.tga", MakeTga(4, 4, 24, true, {1, 2, 3})), 0, 255));
}

}  // namespace
}  // namespace KST::Render::Testing
