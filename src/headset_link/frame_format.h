#pragma once

// Wire layout of the headset link's frames: a 12-byte little-endian header
// (identifier, type, payload length) followed by the payload. The reading
// helpers go byte by byte, so they are safe on any alignment and any host
// byte order.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace KST {

constexpr uint32_t kFrameProtocolIdentifier = 0x5283A76Bu;
constexpr size_t kFrameHeaderSize = 12;
constexpr size_t kFrameTypeOffset = 4;
constexpr size_t kFrameLengthOffset = 8;

inline uint32_t ReadLittleEndianU32(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

inline int32_t ReadLittleEndianI32(const uint8_t* bytes) { return static_cast<int32_t>(ReadLittleEndianU32(bytes)); }

inline void AppendLittleEndianU32(std::vector<uint8_t>& out_bytes, uint32_t value) {
    out_bytes.push_back(static_cast<uint8_t>(value));
    out_bytes.push_back(static_cast<uint8_t>(value >> 8));
    out_bytes.push_back(static_cast<uint8_t>(value >> 16));
    out_bytes.push_back(static_cast<uint8_t>(value >> 24));
}

// Appends a header with an explicit identifier and length; the sending side
// (the headset service simulator, tests) uses it to write well-formed and
// deliberately broken frames alike.
inline void AppendFrameHeader(std::vector<uint8_t>& out_bytes, uint32_t identifier, int32_t type, int32_t length) {
    AppendLittleEndianU32(out_bytes, identifier);
    AppendLittleEndianU32(out_bytes, static_cast<uint32_t>(type));
    AppendLittleEndianU32(out_bytes, static_cast<uint32_t>(length));
}

// Appends one well-formed frame.
inline void AppendFrame(std::vector<uint8_t>& out_bytes, int32_t type, const void* payload, size_t length) {
    AppendFrameHeader(out_bytes, kFrameProtocolIdentifier, type, static_cast<int32_t>(length));
    const auto* first = static_cast<const uint8_t*>(payload);
    if (length > 0) {
        out_bytes.insert(out_bytes.end(), first, first + length);
    }
}

}  // namespace KST
