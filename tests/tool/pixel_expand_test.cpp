#include "tool/pixel_expand.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <vector>

namespace KST {
namespace {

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
    for (size_t i = 0; i < pixels; ++i) {
        std::memcpy(&out[i * 4], &source[i * 3], 3);
        out[i * 4 + 3] = 255;
    }
    return out;
}

TEST(PixelExpand, BothPathsGiveTheSamePicture) {
    const std::vector<std::pair<int, int>> sizes = {{1920, 1080}, {1279, 719}, {4, 1}, {3, 1}, {1, 1}, {640, 480}};
    uint32_t seed = 1;
    for (const auto& [w, h] : sizes) {
        const size_t pixels = static_cast<size_t>(w) * static_cast<size_t>(h);
        const std::vector<uint8_t> source = RandomBytes(pixels * 3, seed++);
        const std::vector<uint8_t> expected = Expected(source, pixels);

        std::vector<uint8_t> dispatched(pixels * 4, 255);
        ExpandThreeToFour(source.data(), dispatched.data(), pixels);
        EXPECT_EQ(dispatched, expected) << w << "x" << h;

        std::vector<uint8_t> scalar(pixels * 4, 255);
        ExpandThreeToFourScalar(source.data(), scalar.data(), pixels);
        EXPECT_EQ(scalar, expected) << w << "x" << h;

        if (CpuHasSsse3() && pixels % 4 == 0) {
            // The vector path writes the alpha byte itself.
            std::vector<uint8_t> vector(pixels * 4, 0);
            ExpandThreeToFourSsse3(source.data(), vector.data(), pixels);
            EXPECT_EQ(vector, expected) << w << "x" << h;
        }
    }
}

// The vector path must not read a byte past the image: place the image's last
// byte just before an inaccessible page.
TEST(PixelExpand, VectorPathStopsAtTheLastSourceByte) {
    if (!CpuHasSsse3()) {
        GTEST_SKIP() << "no SSSE3";
    }
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t pixels = 1024;  // 3072 bytes, a multiple of 4 pixels
    void* region = mmap(nullptr, page * 2, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(region, MAP_FAILED);
    ASSERT_EQ(mprotect(static_cast<uint8_t*>(region) + page, page, PROT_NONE), 0);
    uint8_t* source = static_cast<uint8_t*>(region) + page - pixels * 3;
    const std::vector<uint8_t> bytes = RandomBytes(pixels * 3, 99);
    std::memcpy(source, bytes.data(), bytes.size());
    std::vector<uint8_t> out(pixels * 4, 0);
    ExpandThreeToFourSsse3(source, out.data(), pixels);
    EXPECT_EQ(out, Expected(bytes, pixels));
    munmap(region, page * 2);
}

}  // namespace
}  // namespace KST
