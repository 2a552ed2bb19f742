#pragma once

// Builders of small DDS and TGA files for reader tests.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace KST::Render::Testing {

inline void PutU32(std::vector<uint8_t>* bytes, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) (*bytes)[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// A DDS file: magic, 124-byte header, the optional DX10 header, then
// dataBytes bytes of pixel data (counting 0, 1, 2, ...).
inline std::vector<uint8_t> MakeDds(uint32_t width, uint32_t height, uint32_t mipCount, const char* fourCC,
                                    size_t dataBytes, uint32_t dxgiFormat = 0) {
    const bool dx10 = fourCC && std::strcmp(fourCC, "DX10") == 0;
    std::vector<uint8_t> bytes(4 + 124 + (dx10 ? 20 : 0), 0);
    std::memcpy(bytes.data(), "DDS ", 4);
    PutU32(&bytes, 4 + 0, 124);
    PutU32(&bytes, 4 + 8, height);
    PutU32(&bytes, 4 + 12, width);
    PutU32(&bytes, 4 + 24, mipCount);
    PutU32(&bytes, 4 + 72, 32);
    if (fourCC) {
        PutU32(&bytes, 4 + 76, 4);
        std::memcpy(bytes.data() + 4 + 80, fourCC, 4);
    } else {
        PutU32(&bytes, 4 + 76, 0x41);  // RGB with alpha
        PutU32(&bytes, 4 + 84, 32);
    }
    if (dx10) PutU32(&bytes, 128, dxgiFormat);
    for (size_t i = 0; i < dataBytes; ++i) bytes.push_back(static_cast<uint8_t>(i));
    return bytes;
}

// An uncompressed true-colour TGA; pixels are given in file order (B, G, R[, A]).
inline std::vector<uint8_t> MakeTga(uint16_t width, uint16_t height, uint8_t bitsPerPixel, bool topFirst,
                                    const std::vector<uint8_t>& pixels, uint8_t imageType = 2,
                                    const std::string& id = "") {
    std::vector<uint8_t> bytes(18, 0);
    bytes[0] = static_cast<uint8_t>(id.size());
    bytes[2] = imageType;
    bytes[12] = static_cast<uint8_t>(width);
    bytes[13] = static_cast<uint8_t>(width >> 8);
    bytes[14] = static_cast<uint8_t>(height);
    bytes[15] = static_cast<uint8_t>(height >> 8);
    bytes[16] = bitsPerPixel;
    bytes[17] = topFirst ? 0x20 : 0x00;
    for (char c : id) bytes.push_back(static_cast<uint8_t>(c));
    for (uint8_t b : pixels) bytes.push_back(b);
    return bytes;
}

}  // namespace KST::Render::Testing
