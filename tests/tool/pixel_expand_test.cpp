/*
 * Checks the expansion of packed three-byte pixels into four-byte pixels whose fourth byte is 255.
 * Each implementation is checked, scalar and vector alike, along with the dispatched entry point.
 * Random sources are compared against the plain reference built by Expected. Sizes are chosen
 * around each path's step and tail, and destinations are shifted off a 32-byte boundary. A second
 * test puts the source's last byte against an inaccessible page, so any read past it faults. A
 * last test drives WriteFourByteRows over padded and mirrored rows and checks that the row padding
 * keeps its fill.
 */
#include "tool/pixel_expand.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <vector>

namespace KST {
namespace {

// Seeded by the caller, so a failing size reproduces the same bytes; each byte is the low eight
// bits of one generator output.
std::vector<uint8_t> RandomBytes(size_t count, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> bytes(count);
    for (uint8_t& b : bytes) {
        b = static_cast<uint8_t>(rng());
    }
    return bytes;
}

// Every pixel's three bytes in order, then 255.
std::vector<uint8_t> Expected(const std::vector<uint8_t>& source, size_t pixels) {
    std::vector<uint8_t> out(pixels * 4);
    // Pixel i reads source bytes 3i to 3i+2 and writes bytes 4i to 4i+2. For example, pixel 2
    // reads bytes 6 to 8, writes bytes 8 to 10, and puts 255 at byte 11.
    for (size_t i = 0; i < pixels; ++i) {
        std::memcpy(&out[i * 4], &source[i * 3], 3);
        out[i * 4 + 3] = 255;
    }
    return out;
}

using ExpandPath = void (*)(const uint8_t*, uint8_t*, size_t);

// One implementation under test. When available is false the CPU lacks its instructions, and the
// tests skip it rather than call it.
struct NamedPath {
    const char* name;
    ExpandPath expand;
    bool available;
};

// The dispatched entry point is listed beside the forced paths, so whichever path it picks at run
// time is checked too.
std::vector<NamedPath> Paths() {
    return {{"dispatched", &ExpandThreeToFour, true},
            {"scalar", &ExpandThreeToFourScalar, true},
            {"ssse3", &ExpandThreeToFourSsse3, CpuHasSsse3()},
            {"avx2", &ExpandThreeToFourAvx2, CpuHasAvx2()}};
}

// Sizes around every path's step and tail, a full frame (streaming stores), and
// destinations that start off the 32-byte grid.
TEST(PixelExpand, EveryPathGivesTheSamePicture) {
    const std::vector<std::pair<int, int>> sizes = {{1920, 1080}, {1279, 719}, {640, 480}, {17, 1}, {10, 1},
                                                    {9, 1},       {8, 1},      {5, 1},     {4, 1},  {1, 1}};
    // Each size gets its own seed, so the pictures differ from size to size.
    uint32_t seed = 1;
    for (const auto& [w, h] : sizes) {
        const size_t pixels = static_cast<size_t>(w) * static_cast<size_t>(h);
        const std::vector<uint8_t> source = RandomBytes(pixels * 3, seed++);
        const std::vector<uint8_t> expected = Expected(source, pixels);
        for (const NamedPath& path : Paths()) {
            if (!path.available) {
                continue;
            }
            for (size_t offset : {0u, 4u, 12u}) {
                // Fresh memory holds anything: the alpha bytes must be written too.
                std::vector<uint8_t> out(pixels * 4 + 32 + offset, 0);
                // Steps forward to the buffer's next 32-byte boundary, then adds offset. Data 8
                // bytes past a boundary moves 24 bytes forward; already-aligned data moves a full
                // 32 bytes, which the extra 32 bytes in the size leave room for.
                uint8_t* destination = out.data() + (32 - reinterpret_cast<uintptr_t>(out.data()) % 32) + offset;
                path.expand(source.data(), destination, pixels);
                // Only the image's bytes are compared; whatever follows them in the buffer is not
                // checked.
                EXPECT_EQ(0, std::memcmp(destination, expected.data(), expected.size()))
                    << path.name << " " << w << "x" << h << " at offset " << offset;
            }
        }
    }
}

// No path may read a byte past the image: place the image's last byte just
// before an inaccessible page.
TEST(PixelExpand, VectorPathsStopAtTheLastSourceByte) {
    // Two pages are mapped and the second is made inaccessible, so a read past the end of the
    // first page faults and ends the test.
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* region = mmap(nullptr, page * 2, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(region, MAP_FAILED);
    ASSERT_EQ(mprotect(static_cast<uint8_t*>(region) + page, page, PROT_NONE), 0);
    for (size_t pixels : {1024u, 1023u, 1021u, 18u, 13u, 11u, 10u, 9u, 6u, 5u, 2u}) {
        // The source ends exactly at the protected page. For example, 1024 pixels take 3072 bytes
        // and start 3072 bytes before that page.
        uint8_t* source = static_cast<uint8_t*>(region) + page - pixels * 3;
        // The pixel count doubles as the seed, so each count gets its own bytes.
        const std::vector<uint8_t> bytes = RandomBytes(pixels * 3, static_cast<uint32_t>(pixels));
        std::memcpy(source, bytes.data(), bytes.size());
        for (const NamedPath& path : Paths()) {
            if (!path.available) {
                continue;
            }
            std::vector<uint8_t> out(pixels * 4, 0);
            path.expand(source, out.data(), pixels);
            EXPECT_EQ(out, Expected(bytes, pixels)) << path.name << " " << pixels;
        }
    }
    munmap(region, page * 2);
}

// Whole images into upload rows: three- and four-byte pixels, widths around the
// vector steps and the mirrored path's runs, padded source and destination
// rows, straight and mirrored. The padding between rows is never written.
TEST(PixelExpand, ImagesGoIntoRowsStraightOrMirrored) {
    uint32_t seed = 40;
    for (int32_t channels : {3, 4}) {
        for (int32_t width : {1, 7, 8, 9, 511, 512, 513, 1030}) {
            for (bool padded : {false, true}) {
                for (bool mirrored : {false, true}) {
                    const int32_t height = 3;
                    // Padded source rows carry 5 extra bytes and padded destination rows 12. For
                    // example, width 9 with four-byte pixels gives a 41-byte stride and a 48-byte
                    // pitch.
                    const size_t stride = static_cast<size_t>(width * channels) + (padded ? 5 : 0);
                    const size_t pitch = static_cast<size_t>(width) * 4 + (padded ? 12 : 0);
                    const std::vector<uint8_t> source = RandomBytes(stride * height, seed++);
                    // Both buffers start filled with 0xCD, so any padding byte the function writes
                    // would differ from the expected copy.
                    std::vector<uint8_t> rows(pitch * height, 0xCD);
                    WriteFourByteRows(source.data(), stride, channels, width, height, mirrored, rows.data(), pitch);
                    std::vector<uint8_t> expected(pitch * height, 0xCD);
                    for (int32_t y = 0; y < height; ++y) {
                        for (int32_t x = 0; x < width; ++x) {
                            const uint8_t* in = &source[stride * y + static_cast<size_t>(x * channels)];
                            // Mirroring flips each row left to right while keeping the row order:
                            // with width 7, source pixel 0 lands in column 6.
                            const int32_t to = mirrored ? width - 1 - x : x;
                            uint8_t* out = &expected[pitch * y + static_cast<size_t>(to) * 4];
                            std::memcpy(out, in, 3);
                            // Four-byte sources keep their own fourth byte; three-byte sources get
                            // 255.
                            out[3] = channels == 4 ? in[3] : 255;
                        }
                    }
                    EXPECT_EQ(rows, expected) << channels << " bytes, width " << width << (padded ? " padded" : "")
                                              << (mirrored ? " mirrored" : "");
                }
            }
        }
    }
}

}  // namespace
}  // namespace KST
